#include "archive/export.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "archive/paths.h"
#include "archive/zip_writer.h"
#include "base/files.h"
#include "base/regular_file.h"
#include "base/text.h"
#include "base/workers.h"

namespace kv::archive {

namespace {

// Files are read and compressed piece by piece: memory stays bounded whatever their size.
constexpr std::size_t read_piece = 1 << 20;

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};

using Fd = UniqueFd;

struct Export {
  ZipWriter& writer;
  EntryOptions options;
  std::vector<char>& buffer;
  FileId archive; // the archive being written is never read into itself

  Result<> add_file(const std::string& source_text, const std::string& native, const std::string& entry_name);
  Result<> add_folder_root(const std::string& root_text, const std::string& native,
                           const std::string& root_name);
  Result<> walk(const std::string& root_text, const std::string& folder_native, const std::string& relative,
                const std::string& root_name);
};

// A failed write to the archive names the system's reason: a full disk must say so.
std::string with_cause(std::string text, const ZipWriter& writer) {
  if (!writer.io_error().empty()) text += ": " + writer.io_error();
  return text;
}

bool is_archive_itself(const struct stat& st, const FileId& archive) {
  return st.st_dev == archive.dev && st.st_ino == archive.ino;
}

Result<> Export::add_file(const std::string& source_text, const std::string& native,
                          const std::string& entry_name) {
  std::string line = "adding file " + quoted_path(source_text) + " as " + quoted_name(entry_name) + " ...\n";
  std::fwrite(line.data(), 1, line.size(), stdout);

  // The size as it stands now tells the writer whether the entry may need Zip64 sizes.
  struct stat before {};
  const std::uint64_t expected =
      ::stat(native.c_str(), &before) == 0 ? static_cast<std::uint64_t>(before.st_size) : 0;
  if (auto started = writer.start_file(entry_name, options, expected); !started.ok())
    return Failure{with_cause(started.error(), writer)};
  const auto write_error = [&] {
    return Failure{with_cause("Failed to write file " + quoted_name(entry_name) + " into zip", writer)};
  };

  auto opened = open_regular(native);
  if (!opened.ok()) return Failure{"Failed to open file " + quoted_path(source_text) + " for reading"};
  const Fd in = std::move(opened.value());
  struct stat st {};
  if (::fstat(in.get(), &st) != 0)
    return Failure{"Failed to open file " + quoted_path(source_text) + " for reading"};
  // Known too large before a byte is read: nothing is pulled into memory for it.
  if (static_cast<std::uint64_t>(st.st_size) > ZipWriter::max_entry_size) {
    writer.abort_file();
    return write_error();
  }

  buffer.resize(read_piece);
  for (;;) {
    const auto n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // What was read of it is dropped: the entry stays in the archive, empty, as when the
      // file could not be read at all.
      writer.abort_file();
      (void)writer.start_file(entry_name, options, expected);
      return Failure{"Failed to read file " + quoted_path(source_text)};
    }
    if (n == 0) break;
    if (!writer.write(buffer.data(), static_cast<std::size_t>(n)).ok()) return write_error();
  }
  return Done{};
}

Result<> Export::walk(const std::string& root_text, const std::string& folder_native,
                      const std::string& relative, const std::string& root_name) {
  DIR* dir = ::opendir(folder_native.c_str());
  if (!dir) return Done{}; // an unreadable folder is skipped with its contents
  struct Closer {
    DIR* d;
    ~Closer() { ::closedir(d); }
  } closer{dir};

  while (const dirent* item = ::readdir(dir)) {
    const std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    const std::string item_native = folder_native + "/" + name;
    struct stat own {};
    if (::lstat(item_native.c_str(), &own) != 0) continue;

    const std::string rel = relative.empty() ? name : relative + "/" + name;
    if (!is_utf8(rel)) return Failure{quoted_path(rel) + " is a non UTF-8 path"};
    std::string entry_rel = rel;
    for (auto& c : entry_rel)
      if (c == '\\') c = '/';
    const std::string entry_name = root_name + "/" + entry_rel;
    const std::string item_text = join_path(root_text, rel);

    struct stat target {};
    const bool found = ::stat(item_native.c_str(), &target) == 0;
    if (found && S_ISREG(target.st_mode)) {
      if (!is_archive_itself(target, archive))
        if (auto added = add_file(item_text, item_native, entry_name); !added.ok()) return added;
    } else if (auto added = writer.add_folder(entry_name, options); !added.ok()) {
      return added;
    }
    if (S_ISDIR(own.st_mode))
      if (auto walked = walk(root_text, item_native, rel, root_name); !walked.ok()) return walked;
  }
  return Done{};
}

Result<> Export::add_folder_root(const std::string& root_text, const std::string& native,
                                 const std::string& root_name) {
  if (auto added = writer.add_folder(root_name + "/", options); !added.ok()) return added;
  return walk(root_text, native, "", root_name);
}

} // namespace

Result<> export_archive(const std::vector<std::string>& roots, const std::string& destination_file,
                        CompressionMethod method, const ExportTuning& tuning) {
  std::vector<std::string> native_roots;
  native_roots.reserve(roots.size());
  for (const auto& root : roots)
    native_roots.push_back(native_path(root));

  // The archive is written beside the destination and takes its place only once complete: a
  // failed export (a full disk, a missing run folder) leaves an earlier archive there as it was.
  auto created = ReplacingFile::create(native_path(destination_file));
  if (!created.ok()) return Failure{"Failed to create archive file: " + quoted_path(destination_file)};
  ReplacingFile out = std::move(created.value());
  struct stat archive_stat {};
  if (::fstat(out.fd(), &archive_stat) != 0)
    return Failure{"Failed to create archive file: " + quoted_path(destination_file)};

  std::vector<char> buffer;
  Result<> outcome = Done{};
  {
    ZipWriter writer(out.fd(), 0, tuning.workers ? tuning.workers : core_count());
    EntryOptions options;
    options.method = static_cast<std::uint16_t>(method);
    options.mode = 0755;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    dos_date_time(tuning.clock.value_or(now.count()), options.dos_date, options.dos_time);
    Export job{writer, options, buffer, {archive_stat.st_dev, archive_stat.st_ino}};

    for (std::size_t i = 0; i < roots.size() && outcome.ok(); ++i) {
      const auto& text = roots[i];
      const auto& native = native_roots[i];
      struct stat st {};
      if (::stat(native.c_str(), &st) != 0) {
        outcome = Failure{"Path does not exist: " + quoted_path(text)};
        break;
      }
      if (::stat(native.c_str(), &st) != 0) {
        outcome = Failure{"Failed to read metadata for " + quoted_path(text)};
        break;
      }
      const auto name = last_component(text);
      if (S_ISDIR(st.st_mode)) {
        if (!name)
          outcome = Failure{quoted_path(text) + " is a non UTF-8 path"};
        else
          outcome = job.add_folder_root(text, native, *name);
      } else if (S_ISREG(st.st_mode)) {
        if (!name)
          outcome = Failure{quoted_path(text) + " is a non UTF-8 path"};
        else if (!is_archive_itself(st, job.archive))
          outcome = job.add_file(text, native, *name);
      }
      // Anything else (a pipe, a device, a socket) is not read: reading it could block the
      // command for ever or pull in endless data.
    }
    if (!outcome.ok()) return outcome; // the new file goes with `out`
    if (!writer.finish().ok()) return Failure{with_cause("Failed to finalize zip archive", writer)};
  }
  if (auto committed = out.commit(); !committed.ok())
    return Failure{"Failed to finalize zip archive: " + committed.error()};
  std::fflush(stdout);
  return Done{};
}

} // namespace kv::archive
