#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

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
  bool unicode_path = false;       // a Unicode Path extra field may give another name
  // The record's own bytes in CentralDirectory::bytes, and where in them the local header
  // offset is stored (4 bytes at 42, or 8 in the Zip64 field).
  std::size_t record_at = 0, record_size = 0, offset_at = 0, offset_width = 4;
};

struct CentralDirectory {
  std::vector<DirectoryRecord> records;
  std::uint64_t offset = 0; // where the central directory starts
  std::string bytes;        // the central directory as read
};

// Reads the end record (Zip64 ones included) and every central directory record of the
// archive open on `fd`. An archive with more than one end record that describes a readable
// directory is refused: readers that pick another of them would see other entries. Fails
// with what is wrong.
Result<CentralDirectory> read_central_directory(int fd);

// Checks that every local header that can be read agrees with its directory record (name,
// method, flags, CRC-32 and sizes; with a data descriptor the header may hold zeros instead),
// that no two entries share bytes of the file (local header and data) and that no entry
// reaches into the central directory: an archive whose entries overlap can make a few stored
// bytes come out as many files, and one whose headers disagree is read as one thing by one
// reader and as another by the next. Entries whose local header cannot be read are left to
// the reader, which refuses them when they are opened. Fails with the cause.
Result<> check_entries(int fd, const CentralDirectory& directory);

// The archive of entry `index` alone: its local header and data as they lie in the archive on
// `fd`, behind a directory of its one record, as a source for the zip reader. Workers open
// their entries through it, so that they read exactly the entry that was checked, at the
// offset that was checked, without reading the whole directory again. Null when it cannot
// be made.
zip_source_t* single_entry_source(int fd, const CentralDirectory& directory, std::size_t index);

} // namespace kv::archive
