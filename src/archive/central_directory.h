#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kv::archive {

// One record of an archive's central directory, as stored: the raw name bytes (a name may
// hold a NUL, which text-based readers hide) and where the entry lies in the file.
struct DirectoryRecord {
  std::string raw_name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t header_offset = 0; // of the local header
};

struct CentralDirectory {
  std::vector<DirectoryRecord> records;
  std::uint64_t offset = 0; // where the central directory starts
};

// Reads the end records (Zip64 ones included) and every central directory record of the
// archive open on `fd`. Returns an empty text on success, else what is wrong.
std::string read_central_directory(int fd, CentralDirectory& out);

// Checks that no two entries share bytes of the file (local header and data) and that no
// entry reaches into the central directory: an archive whose entries overlap can make a few
// stored bytes come out as many files. Entries whose local header cannot be read are left to
// the reader, which refuses them when they are opened. Returns an empty text, else the cause.
std::string check_entries_apart(int fd, const CentralDirectory& directory);

} // namespace kv::archive
