#include "archive/import.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "archive/entry_reader.h"
#include "archive/paths.h"
#include "archive/project_summary.h"

namespace kv::archive {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t copy_buffer_size = 8192;
// A project file is a few kilobytes; anything near this is not one.
constexpr std::uint64_t project_entry_limit = 64ull << 20;

struct ArchiveCloser {
  void operator()(zip_t *z) const { zip_discard(z); }
};

ImportResult failure(std::string context, std::string cause) {
  ImportResult r;
  r.context = std::move(context);
  r.cause = std::move(cause);
  return r;
}

std::string os_error(int err) {
  return std::strerror(err);
}

// The project-entry test: the name, lower-cased, ends with ".kvproj". Besides ASCII only the
// Kelvin sign (U+212A) lower-cases into one of those letters.
bool is_project_name(std::string_view name) {
  std::string lower;
  lower.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.substr(i, 3) == "\xE2\x84\xAA") {
      lower += 'k';
      i += 2;
      continue;
    }
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    lower += c;
  }
  return lower.ends_with(".kvproj");
}

bool write_all(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const auto n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Opens for writing without following a link at the last component, so that a link planted
// in the destination cannot redirect a file elsewhere.
int create_file(const std::string &text) {
  return ::open(native_path(text).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
}

bool is_symlink_entry(zip_t *archive, std::uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0170000u) == 0120000u;
}

// Whether `path` (possibly not existing yet) resolves, links included, to a place below
// `root` (an already canonical folder).
bool stays_under(const fs::path &root, const fs::path &path) {
  std::error_code ec;
  const auto resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto r = root.begin();
  auto p = resolved.begin();
  for (; r != root.end(); ++r, ++p) {
    if (r->empty()) continue; // a trailing separator of the root
    if (p == resolved.end() || *p != *r) return false;
  }
  return true;
}

class Import {
public:
  Import(const std::string &archive_file, const std::string &destination)
      : archive_file_(archive_file), destination_(destination) {}

  ImportResult run() {
    std::error_code ec;
    fs::create_directories(native_path(destination_), ec);
    if (ec || !fs::is_directory(native_path(destination_)))
      return failure("Failed to create destination folder " + quoted_path(destination_),
                     ec ? ec.message() : "not a folder");
    root_ = fs::canonical(native_path(destination_), ec);
    if (ec) return failure("Failed to create destination folder " + quoted_path(destination_), ec.message());

    const int fd = ::open(native_path(archive_file_).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure("Failed to open archive file " + quoted_path(archive_file_), os_error(errno));
    int zip_error = 0;
    archive_.reset(zip_fdopen(fd, ZIP_RDONLY, &zip_error));
    if (!archive_) {
      ::close(fd);
      zip_error_t e;
      zip_error_init_with_code(&e, zip_error);
      std::string cause = zip_error_strerror(&e);
      zip_error_fini(&e);
      return failure("Failed to read archive as zip " + quoted_path(archive_file_), cause);
    }
    const auto count = static_cast<std::uint64_t>(zip_get_num_entries(archive_.get(), 0));

    // Pass 1: the project entry.
    std::unique_ptr<EntryReader> project;
    std::string project_entry;
    for (std::uint64_t i = 0; i < count && !project; ++i) {
      std::string cause;
      auto entry = EntryReader::open(archive_.get(), i, cause);
      if (!entry) return failure("Failed to access zip entry " + std::to_string(i), cause);
      const std::string name = entry_name(i);
      if (is_project_name(name)) {
        project = std::move(entry);
        project_entry = name;
      }
    }
    if (!project) return failure("No .kvproj file found in archive", "no entry name ends with .kvproj");

    std::string project_name = "project.kvproj";
    if (auto last = last_component(project_entry); last && is_safe_relative(*last)) project_name = *last;

    std::string text;
    if (auto cause = read_whole(*project, text); !cause.empty())
      return failure("Failed to read .kvproj from archive entry " + project_entry, cause);
    project.reset();
    if (!is_utf8(text))
      return failure("Failed to read .kvproj from archive entry " + project_entry,
                     "the entry is not UTF-8 text");

    ProjectFile summary;
    std::string parse_error;
    if (!read_project_summary(text, summary, parse_error))
      return failure("Failed to parse project JSON from archive", parse_error);

    for (const auto &run : summary.postprocessor) {
      const auto key = last_component(run.dir);
      if (!key) return failure("Invalid dir in postprocessor entry: " + run.dir, "the dir names no folder");
      if (!is_safe_relative(run.dir)) continue;
      runs_[*key] = join_path(destination_, run.dir);
    }

    // Pass 2: the run files.
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string cause;
      auto entry = EntryReader::open(archive_.get(), i, cause);
      if (!entry) return failure("Failed to access zip entry " + std::to_string(i), cause);
      const std::string name = entry_name(i);
      if (is_project_name(name)) continue;
      if (!name.empty() && name.back() == '/') continue;
      const auto slash = name.find('/');
      if (slash == std::string::npos || runs_.empty()) continue;
      const auto run = runs_.find(name.substr(0, slash));
      if (run == runs_.end()) continue;
      const std::string rest = name.substr(slash + 1);
      if (!is_safe_relative(rest) || is_symlink_entry(archive_.get(), i)) continue;
      if (auto result = extract(*entry, name, join_path(run->second, rest)); !result.context.empty())
        return result;
    }

    const std::string project_path = join_path(destination_, project_name);
    const int out = create_file(project_path);
    if (out < 0) return failure("Failed to write project file " + quoted_path(project_path), os_error(errno));
    const bool written = write_all(out, text.data(), text.size());
    const int err = errno;
    if (::close(out) != 0 || !written)
      return failure("Failed to write project file " + quoted_path(project_path), os_error(err));
    if (!is_utf8(project_path)) return failure("Resulting project path is not valid UTF-8", project_path);

    ImportResult ok;
    ok.ok = true;
    ok.path = project_path;
    return ok;
  }

private:
  std::string entry_name(std::uint64_t index) {
    const char *name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_STRICT);
    return name ? name : "";
  }

  static std::string read_whole(EntryReader &entry, std::string &out) {
    if (entry.declared_size() > project_entry_limit) return "the project entry is larger than 64 MiB";
    out.resize(static_cast<std::size_t>(entry.declared_size()) + 1);
    std::size_t used = 0;
    std::string cause;
    for (;;) {
      if (used == out.size()) return "the project entry is larger than its declared size";
      const auto n = entry.read(out.data() + used, out.size() - used, cause);
      if (n < 0) return cause;
      if (n == 0) break;
      used += static_cast<std::size_t>(n);
    }
    out.resize(used);
    return {};
  }

  ImportResult extract(EntryReader &entry, const std::string &name, const std::string &output) {
    const std::string parent = parent_text(output);
    if (parent != checked_parent_) {
      // Links already in the destination must not lead the files out of it.
      if (!stays_under(root_, native_path(parent))) return {};
      std::error_code ec;
      fs::create_directories(native_path(parent), ec);
      if (ec) return failure("Failed to create directory " + quoted_path(parent), ec.message());
      checked_parent_ = parent;
    }
    const int fd = create_file(output);
    if (fd < 0) return failure("Failed to create output file " + quoted_path(output), os_error(errno));
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{fd};

    char buffer[copy_buffer_size];
    std::string cause;
    for (;;) {
      const auto n = entry.read(buffer, sizeof buffer, cause);
      if (n < 0) return failure("Failed to extract " + name + " to " + quoted_path(output), cause);
      if (n == 0) break;
      if (!write_all(fd, buffer, static_cast<std::size_t>(n)))
        return failure("Failed to extract " + name + " to " + quoted_path(output), os_error(errno));
    }
    return {};
  }

  const std::string &archive_file_;
  const std::string &destination_;
  fs::path root_;
  std::unique_ptr<zip_t, ArchiveCloser> archive_;
  std::unordered_map<std::string, std::string> runs_;
  std::string checked_parent_;
};

} // namespace

ImportResult import_archive(const std::string &archive_file, const std::string &destination_folder) {
  try {
    return Import(archive_file, destination_folder).run();
  } catch (const std::exception &e) {
    // Allocation failures and the like: the call still answers with a text of its own.
    return failure("Failed to read archive as zip " + quoted_path(archive_file), e.what());
  }
}

} // namespace kv::archive
