#include "archive/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/central_directory.h"
#include "archive/entry_reader.h"
#include "archive/paths.h"
#include "archive/project_summary.h"
#include "base/files.h"
#include "base/regular_file.h"
#include "base/text.h"
#include "base/workers.h"

namespace kv::archive {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t copy_buffer_size = 8192;
// The compression method that marks an AES-encrypted entry.
constexpr std::uint16_t aes_method = 99;
// A project file is a few kilobytes; anything near this is not one.
constexpr std::uint64_t project_entry_limit = 64ull << 20;

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};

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

bool is_symlink_entry(zip_t* archive, std::uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
  return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0170000u) == 0120000u;
}

using Fd = UniqueFd;

// The names joined by "/", as the archive separates them.
std::string joined(const std::vector<std::string>& names, std::size_t count) {
  std::string path;
  for (std::size_t k = 0; k < count; ++k)
    path += (k ? "/" : "") + names[k];
  return path;
}

// Opens the folder `names` below `root`, making the missing ones (with `make`; the first
// `count` names of each one made go to `made`). A name that is a link, or anything but a
// folder, fails with the cause: the import never follows a link that is already there.
Result<Fd> open_folder(int root, const std::vector<std::string>& names, std::size_t count,
                       std::vector<std::string>* made = nullptr) {
  Fd folder(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (folder.get() < 0) return Failure{os_error_text(errno)};
  for (std::size_t k = 0; k < count; ++k) {
    if (made) {
      if (::mkdirat(folder.get(), names[k].c_str(), 0777) == 0)
        made->push_back(joined(names, k + 1));
      else if (errno != EEXIST)
        return Failure{os_error_text(errno)};
    }
    Fd next(::openat(folder.get(), names[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0)
      return Failure{errno == ELOOP ? "a symbolic link is in the way" : os_error_text(errno)};
    folder = std::move(next);
  }
  return folder;
}

bool is_folder_at(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

std::uint64_t add_saturated(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// What the destination's file system can still take: bytes, in whole blocks of `block`
// bytes, and new files and folders (none known: `entries` is unset).
struct Room {
  std::uint64_t bytes = UINT64_MAX;
  std::uint64_t block = 1;
  std::optional<std::uint64_t> entries;

  // The bytes a file of `size` takes: whole blocks, at least one.
  std::uint64_t taken(std::uint64_t size) const {
    const std::uint64_t blocks = size / block + (size % block != 0 ? 1 : 0);
    return std::max<std::uint64_t>(blocks, 1) > UINT64_MAX / block
               ? UINT64_MAX
               : std::max<std::uint64_t>(blocks, 1) * block;
  }
};
Room room_at(int folder, std::uint64_t limit) {
  Room room;
  room.bytes = limit;
  struct statvfs vfs {};
  if (::fstatvfs(folder, &vfs) != 0) return room;
  room.block = vfs.f_frsize ? vfs.f_frsize : (vfs.f_bsize ? vfs.f_bsize : 1);
  room.bytes = std::min<std::uint64_t>(static_cast<std::uint64_t>(vfs.f_bavail) * room.block, limit);
  // A file system that keeps no count of its files (f_files 0) has no limit on them.
  if (vfs.f_files != 0) room.entries = vfs.f_favail;
  return room;
}

class Import {
public:
  Import(const std::string& archive_file, const std::string& destination, const ImportOptions& options,
         std::vector<std::string>& skipped)
      : archive_file_(archive_file), destination_(destination), options_(options), skipped_(skipped) {}

  // Only counts the files that an import would replace (into `replaced`), writing nothing.
  Result<std::string> check(ReplaceCheck& replaced) {
    check_ = &replaced;
    // A destination that is not there yet holds nothing to replace.
    if (!fs::exists(native_path(destination_))) return std::string();
    return run();
  }

  Result<std::string> run() {
    std::error_code ec;
    if (!check_) fs::create_directories(native_path(destination_), ec);
    if (ec || !fs::is_directory(native_path(destination_)))
      return failure("Failed to create destination folder " + quoted_path(destination_),
                     ec ? ec.message() : "not a folder");
    root_ = Fd(::open(native_path(destination_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root_.get() < 0)
      return failure("Failed to create destination folder " + quoted_path(destination_),
                     os_error_text(errno));

    auto opened = open_regular(archive_file_);
    if (!opened.ok())
      return failure("Failed to open archive file " + quoted_path(archive_file_), opened.error());
    const int fd = opened.value().release();
    const std::string unreadable = "Failed to read archive as zip " + quoted_path(archive_file_);
    // libzip takes the descriptor over and closes it; our own reads go through a copy.
    archive_fd_ = Fd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    int zip_error = 0;
    archive_.reset(zip_fdopen(fd, ZIP_RDONLY, &zip_error));
    if (!archive_) {
      ::close(fd);
      zip_error_t e;
      zip_error_init_with_code(&e, zip_error);
      std::string cause = zip_error_strerror(&e);
      zip_error_fini(&e);
      return failure(unreadable, cause);
    }
    const auto count = static_cast<std::uint64_t>(zip_get_num_entries(archive_.get(), 0));
    // Our own reading of the directory sees what libzip keeps to itself: where each entry
    // lies, and names with a NUL in them.
    if (archive_fd_.get() < 0) return failure(unreadable, os_error_text(errno));
    auto directory = read_central_directory(archive_fd_.get());
    if (!directory.ok()) return failure(unreadable, directory.error());
    directory_ = std::move(directory.value());
    if (auto cause = disagreement(count); !cause.empty()) return failure(unreadable, cause);
    if (auto checked = check_entries(archive_fd_.get(), directory_); !checked.ok())
      return failure(unreadable, checked.error());

    // Pass 1: the project entry.
    std::unique_ptr<EntryReader> project;
    std::string project_entry;
    for (std::uint64_t i = 0; i < count && !project; ++i) {
      auto entry = EntryReader::open(archive_.get(), i);
      if (!entry.ok()) return failure("Failed to access zip entry " + std::to_string(i), entry.error());
      const std::string name = entry_name(i);
      if (!has_nul(i) && is_project_name(name)) {
        project = std::move(entry.value());
        project_entry = name;
      }
    }
    if (!project) return failure("No .kvproj file found in archive", "");

    std::string project_name = "project.kvproj";
    if (auto last = last_component(project_entry); last && is_safe_relative(*last)) project_name = *last;

    auto whole = read_whole(*project);
    if (!whole.ok())
      return failure("Failed to read .kvproj from archive entry " + project_entry, whole.error());
    const std::string text = std::move(whole.value());
    project.reset();
    if (!is_utf8(text))
      return failure("Failed to read .kvproj from archive entry " + project_entry,
                     "the entry is not UTF-8 text");

    const auto read = read_project_summary(text);
    if (!read.ok()) return failure("Failed to parse project JSON from archive", read.error());
    const ProjectFile& summary = read.value();

    for (const auto& run : summary.postprocessor) {
      const auto key = last_component(run.dir);
      if (!key) return failure("Invalid dir in postprocessor entry: " + run.dir, "the dir names no folder");
      if (!is_safe_relative(run.dir)) {
        skipped_.push_back("Import skipped the run folder " + quoted_path(run.dir) +
                           " of the project file: it lies outside the destination folder");
        continue;
      }
      auto names = path_names(run.dir);
      runs_[*key] = Run{join_path(destination_, joined(names, names.size())), std::move(names)};
    }

    // Everything that will be written must fit, before a byte of it is: each file takes whole
    // blocks of the destination's file system (an empty one too), and each file and folder
    // one of its entries.
    if (check_) return count_replaced(count, project_name);
    const Room room = room_at(root_.get(), options_.room_limit);
    std::uint64_t needed = room.taken(text.size());
    std::uint64_t entries = 1;
    std::unordered_set<std::string> folders;
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto target = classify(i);
      if (target.kind != Target::extract) continue;
      needed = add_saturated(needed, room.taken(directory_.records[i].uncompressed_size));
      ++entries;
      for (std::size_t k = 1; k < target.names.size(); ++k)
        if (folders.insert(joined(target.names, k)).second) needed = add_saturated(needed, room.block);
    }
    entries += folders.size();
    folders.clear();
    const std::string no_room = "Not enough free space in " + quoted_path(destination_);
    if (needed > room.bytes)
      return failure(no_room + ": the archive's files take " + std::to_string(needed) + " bytes, " +
                         std::to_string(room.bytes) + " are free",
                     "");
    if (room.entries && entries > *room.entries)
      return failure(no_room + ": the archive's files and folders take " + std::to_string(entries) +
                         " entries of the file system, " + std::to_string(*room.entries) + " are free",
                     "");

    // Nothing takes its name until every file is written: a failure leaves every file that
    // was there as it was, and removes what this import wrote.
    auto written = write_files(count, project_name, text);
    if (!written.ok()) return Failure{written.error() + clean_up()};
    return written;
  }

private:
  // Pass 2, the run files, then the project file; gives the project file's path.
  Result<std::string> write_files(std::uint64_t count, const std::string& project_name,
                                  const std::string& text) {
    // Each entry is opened, tested and given its folder here, in order; the files are
    // decoded and written by worker threads, a batch at a time. A batch ends before an entry
    // whose file or folders would meet one of its own, so that such entries meet in archive
    // order, as one after the other.
    Batch batch;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (auto entry = EntryReader::open(archive_.get(), i); !entry.ok())
        return after(batch, failure("Failed to access zip entry " + std::to_string(i), entry.error()));
      const auto target = classify(i);
      if (target.kind == Target::unsafe) skipped_.push_back(target.warning);
      if (target.kind != Target::extract) continue;
      if (batch.meets(target) || batch.tasks.size() == batch_limit)
        if (auto done = run_batch(batch); !done.ok()) return Failure{done.error()};
      if (auto planned = plan(batch, i, target); !planned.ok()) return after(batch, Failure{planned.error()});
    }
    if (auto done = run_batch(batch); !done.ok()) return Failure{done.error()};

    const std::string project_path = join_path(destination_, project_name);
    const std::string project_failure = "Failed to write project file " + quoted_path(project_path);
    if (!is_utf8(project_path)) return failure("Resulting project path is not valid UTF-8", "");
    if (is_folder_at(root_.get(), project_name)) return failure(project_failure, "a folder is in the way");
    // Written whole and synced before any file takes its name, so that a project file that
    // cannot be written leaves the run files as they were.
    auto out = ReplacingFile::create_in(root_.get(), project_name);
    if (!out.ok()) return failure(project_failure, out.error());
    if (auto written = out.value().write(text); !written.ok())
      return failure(project_failure, written.error());
    if (auto finished = out.value().finish(); !finished.ok())
      return failure(project_failure, finished.error());

    // Every file complete: each takes its name, a folder's files in archive order (so that the
    // later of two entries of one name wins), the folders on all cores, each synced once after
    // its last.
    if (auto named = name_files(); !named.ok()) return Failure{named.error()};
    pending_.clear();
    made_.clear();
    if (auto committed = out.value().commit(); !committed.ok())
      return failure(project_failure, committed.error());
    return project_path;
  }

  // Gives every written file its target's name; answers the first failure.
  Result<> name_files() {
    if (pending_.empty()) return Done{};
    std::vector<std::vector<std::size_t>> by_folder(parent_names_.size());
    for (std::size_t k = 0; k < pending_.size(); ++k)
      by_folder[pending_[k].folder].push_back(k);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::string failure_text;
    const auto fail = [&](std::string text) {
      std::lock_guard guard(lock);
      if (!failed.exchange(true)) failure_text = std::move(text);
    };
    const auto work = [&] {
      for (;;) {
        const std::size_t folder = next++;
        if (folder >= by_folder.size() || failed) return;
        if (by_folder[folder].empty()) continue;
        const auto& names = parent_names_[folder];
        auto opened = open_folder(root_.get(), names, names.size());
        if (!opened.ok())
          return fail("Failed to create directory " + quoted_path(shown(names)) + ": " + opened.error());
        const int parent = opened.value().get();
        for (const std::size_t k : by_folder[folder]) {
          Pending& p = pending_[k];
          if (::renameat(parent, p.temp.c_str(), parent, p.name.c_str()) != 0) {
            auto file = names;
            file.push_back(p.name);
            return fail("Failed to create output file " + quoted_path(shown(file)) + ": " +
                        os_error_text(errno));
          }
          p.temp.clear();
        }
        if (auto synced = sync_folder(parent); !synced.ok())
          return fail("Failed to create directory " + quoted_path(shown(names)) + ": " + synced.error());
      }
    };
    const unsigned cores = options_.threads > 0 ? options_.threads : core_count();
    const unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(cores, by_folder.size())) - 1;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < helpers; ++t)
      threads.emplace_back(work);
    work();
    for (auto& t : threads)
      t.join();
    if (failed) return Failure{failure_text};
    return Done{};
  }

  // The text of a path below the destination, with the archive's "/" between its names.
  std::string shown(const std::vector<std::string>& names) const {
    return join_path(destination_, joined(names, names.size()));
  }

  // After a failure: removes the files this import wrote that have not taken their names, and
  // the folders it made inside the destination that are empty; says so when it removed
  // any. Files that were there stay as they were.
  std::string clean_up() {
    const bool wrote = !made_.empty() || std::any_of(pending_.begin(), pending_.end(),
                                                     [](const Pending& p) { return !p.temp.empty(); });
    Fd parent;
    std::size_t open_index = SIZE_MAX;
    for (const Pending& p : pending_) {
      if (p.temp.empty()) continue;
      if (p.folder != open_index) {
        auto opened = open_folder(root_.get(), parent_names_[p.folder], parent_names_[p.folder].size());
        parent = opened.ok() ? std::move(opened.value()) : Fd();
        open_index = p.folder;
      }
      if (parent.get() >= 0) ::unlinkat(parent.get(), p.temp.c_str(), 0);
    }
    pending_.clear();
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      const auto names = path_names(*it);
      auto opened = open_folder(root_.get(), names, names.size() - 1);
      if (opened.ok()) ::unlinkat(opened.value().get(), names.back().c_str(), AT_REMOVEDIR);
    }
    made_.clear();
    return wrote ? "; the files it had written were removed" : "";
  }

  // The files at the paths that the run files and the project file would be written to.
  Result<std::string> count_replaced(std::uint64_t count, const std::string& project_name) {
    std::unordered_set<std::string> seen;
    const auto present = [&](const std::vector<std::string>& names) {
      std::string path;
      for (const auto& n : names)
        path += (path.empty() ? "" : "/") + n;
      struct stat st {};
      return seen.insert(path).second &&
             ::fstatat(root_.get(), path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
    };
    for (std::uint64_t i = 0; i < count; ++i)
      if (auto target = classify(i); target.kind == Target::extract && present(target.names)) ++check_->files;
    if (present({project_name})) {
      ++check_->files;
      check_->project_file = project_name;
    }
    return std::string();
  }

  struct Run {
    std::string folder;             // the target folder as text, for messages and replies
    std::vector<std::string> names; // its names below the destination
  };
  struct Target {
    enum Kind { skip, unsafe, extract } kind = skip;
    std::string output;             // the output path as text
    std::vector<std::string> names; // its names below the destination, the file's last
    std::string entry;              // the entry's name
    std::string warning;            // why an unsafe entry is skipped
  };

  // The text the user is shown: what failed, naming the file, then its cause, which tells what
  // to do about it (an archive refused for room says how much it needs and how much is free).
  static Failure failure(std::string context, const std::string& cause) {
    if (!cause.empty()) context += ": " + cause;
    return Failure{std::move(context)};
  }

  // Whether the zip reader sees the entries that our own reading of the directory found:
  // every check judges our reading, and the reader must open what was judged.
  std::string disagreement(std::uint64_t count) {
    if (directory_.records.size() != count)
      return "the zip reader finds " + std::to_string(count) + " entries where the central directory holds " +
             std::to_string(directory_.records.size());
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto& r = directory_.records[i];
      zip_stat_t st;
      zip_stat_init(&st);
      // An AES-encrypted entry's directory record holds method 99, the reader the method
      // inside its AES field: such an entry is refused later as encrypted.
      const bool aes = (r.flags & 0x0001) != 0 && r.method == aes_method;
      if (zip_stat_index(archive_.get(), i, ZIP_FL_ENC_RAW, &st) != 0 || !same_name(i, r) ||
          st.size != r.uncompressed_size || st.comp_size != r.compressed_size || st.crc != r.crc ||
          (st.comp_method != r.method && !aes))
        return "the zip reader sees entry " + std::to_string(i) + " otherwise than the central directory";
    }
    return {};
  }

  // The reader's raw name of entry `index` against the stored one; the reader shows a NUL in
  // a name as another character, and takes a Unicode Path field's name instead.
  bool same_name(std::uint64_t index, const DirectoryRecord& record) {
    const char* raw = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
    if (raw && record.unicode_path) return true;
    const std::string& stored = record.raw_name;
    if (!raw || std::strlen(raw) != stored.size()) return false;
    for (std::size_t k = 0; k < stored.size(); ++k)
      if (stored[k] != '\0' && stored[k] != raw[k]) return false;
    return true;
  }

  std::string entry_name(std::uint64_t index) {
    // Names without the UTF-8 flag are read as UTF-8 when they are valid UTF-8 (as zip tools
    // on Linux write them), else as code page 437; a Unicode Path field whose CRC matches the
    // stored name gives the name instead.
    const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_GUESS);
    return name ? name : "";
  }
  bool has_nul(std::uint64_t index) const {
    return directory_.records[index].raw_name.find('\0') != std::string::npos;
  }

  // What pass 2 does with entry `index`.
  Target classify(std::uint64_t index) {
    Target t;
    t.entry = entry_name(index);
    const std::string& name = t.entry;
    if (is_project_name(name)) return t;
    if (!name.empty() && name.back() == '/') return t;
    const auto slash = name.find('/');
    if (slash == std::string::npos || runs_.empty()) return t;
    const auto run = runs_.find(name.substr(0, slash));
    if (run == runs_.end()) return t;
    const std::string rest = name.substr(slash + 1);
    t.kind = Target::unsafe;
    if (has_nul(index)) {
      t.warning = "Import skipped the archive entry " + quoted_name(directory_.records[index].raw_name) +
                  ": its name holds a NUL character";
      return t;
    }
    if (!is_safe_relative(rest)) {
      t.warning = "Import skipped the archive entry " + quoted_name(name) +
                  ": its path is absolute or leads out of its folder";
      return t;
    }
    if (is_symlink_entry(archive_.get(), index)) {
      t.warning = "Import skipped the archive entry " + quoted_name(name) + ": it is a symbolic link";
      return t;
    }
    t.kind = Target::extract;
    t.names = run->second.names;
    for (auto& n : path_names(rest))
      t.names.push_back(std::move(n));
    // Named in messages with "/" alone, the archive's separator, whatever the project file's
    // dir holds.
    t.output = shown(t.names);
    return t;
  }

  static Result<std::string> read_whole(EntryReader& entry) {
    if (entry.declared_size() > project_entry_limit)
      return Failure{"the project entry is larger than 64 MiB"};
    std::string out(static_cast<std::size_t>(entry.declared_size()) + 1, '\0');
    std::size_t used = 0;
    for (;;) {
      if (used == out.size()) return Failure{"the project entry is larger than its declared size"};
      const auto n = entry.read(out.data() + used, out.size() - used);
      if (!n.ok()) return Failure{n.error()};
      if (n.value() == 0) break;
      used += n.value();
    }
    out.resize(used);
    return out;
  }

  // One file to extract: the entry, where it goes, and its folder, opened.
  struct Task {
    std::uint64_t index;
    Target target;
    std::shared_ptr<Fd> parent;
    std::size_t folder; // its folder's index in parent_names_
  };
  // A file written whole under a name of its own, waiting to take its target's name.
  struct Pending {
    std::size_t folder; // index in parent_names_
    std::string temp;   // its name meanwhile; empty once it has its target's
    std::string name;   // the target's name in that folder
  };
  struct Batch {
    std::vector<Task> tasks;
    std::unordered_set<std::string> files, folders; // names below the destination, joined by "/"
    // Whether the target's file is a file or folder of the batch, or one of its folders is a file.
    bool meets(const Target& target) const {
      std::string path;
      for (std::size_t k = 0; k < target.names.size(); ++k) {
        path += (k ? "/" : "") + target.names[k];
        if (files.contains(path)) return true;
      }
      return folders.contains(path);
    }
    void clear() {
      tasks.clear();
      files.clear();
      folders.clear();
    }
  };
  // Open folders a batch may hold at once.
  static constexpr std::size_t batch_limit = 256;

  // Makes the target's folder and adds it to the batch.
  Result<> plan(Batch& batch, std::uint64_t index, const Target& target) {
    const std::string parent = parent_text(target.output);
    const std::size_t folders = target.names.size() - 1;
    // A file of an earlier entry that waits for its name stands where this one needs a folder.
    for (std::size_t k = 1; k <= folders; ++k)
      if (planned_files_.contains(joined(target.names, k)))
        return failure("Failed to create directory " + quoted_path(parent), os_error_text(ENOTDIR));
    planned_files_.insert(joined(target.names, target.names.size()));
    if (parent != parent_text_ || !parent_ || parent_->get() < 0) {
      auto opened = open_folder(root_.get(), target.names, folders, &made_);
      parent_ = std::make_shared<Fd>(opened.ok() ? std::move(opened.value()) : Fd());
      parent_text_ = parent;
      if (!opened.ok()) return failure("Failed to create directory " + quoted_path(parent), opened.error());
      const std::vector<std::string> names(target.names.begin(), target.names.end() - 1);
      const auto [at, added] = folder_index_.emplace(joined(names, names.size()), parent_names_.size());
      if (added) parent_names_.push_back(names);
      parent_folder_ = at->second;
    }
    std::string path;
    for (std::size_t k = 0; k < target.names.size(); ++k) {
      path += (k ? "/" : "") + target.names[k];
      (k + 1 < target.names.size() ? batch.folders : batch.files).insert(path);
    }
    batch.tasks.push_back(Task{index, target, parent_, parent_folder_});
    return Done{};
  }

  // A failure found while planning comes after the batch before it: an earlier entry's
  // failure goes first.
  Failure after(Batch& batch, Failure failed) {
    if (auto done = run_batch(batch); !done.ok()) return Failure{done.error()};
    return failed;
  }

  // Extracts the batch on worker threads, each reading the archive through its own reader;
  // answers the failure of its first failing entry, if any.
  Result<> run_batch(Batch& batch) {
    if (batch.tasks.empty()) return Done{};
    struct Outcome {
      std::string context, cause;
      std::string temp; // the written file's name meanwhile
    };
    std::vector<Outcome> outcomes(batch.tasks.size());
    std::atomic<std::size_t> next{0}, first_failed{batch.tasks.size()};
    const auto work = [&] {
      for (;;) {
        const std::size_t k = next++;
        if (k >= batch.tasks.size() || k > first_failed) return;
        const Task& task = batch.tasks[k];
        Outcome& outcome = outcomes[k];
        // The entry alone, as checked: its record from our reading of the directory, its bytes
        // read with pread, which needs no file position of its own.
        std::unique_ptr<zip_t, ArchiveCloser> archive;
        if (zip_source_t* source = single_entry_source(archive_fd_.get(), directory_, task.index)) {
          zip_error_t error;
          zip_error_init(&error);
          archive.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
          if (!archive) {
            outcome.cause = zip_error_strerror(&error);
            zip_source_free(source);
          }
          zip_error_fini(&error);
        } else {
          outcome.cause = "the entry's local header cannot be read";
        }
        std::unique_ptr<EntryReader> entry;
        if (archive) {
          if (auto opened = EntryReader::open(archive.get(), 0, options_.threads); opened.ok())
            entry = std::move(opened.value());
          else
            outcome.cause = opened.error();
        }
        if (!entry)
          outcome.context = "Failed to access zip entry " + std::to_string(task.index);
        else
          extract(*entry, task.target, task.parent->get(), outcome.context, outcome.cause, outcome.temp);
        if (!outcome.context.empty()) {
          std::size_t seen = first_failed;
          while (k < seen && !first_failed.compare_exchange_weak(seen, k)) {
          }
        }
      }
    };
    const unsigned cores = options_.threads > 0 ? options_.threads : core_count();
    const unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(cores, batch.tasks.size())) - 1;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < helpers; ++t)
      threads.emplace_back(work);
    work();
    for (auto& t : threads)
      t.join();
    // Every file written, also after the first failure, waits for its name; a failed
    // import removes them all (clean_up).
    for (std::size_t k = 0; k < batch.tasks.size(); ++k)
      if (!outcomes[k].temp.empty())
        pending_.push_back(
            Pending{batch.tasks[k].folder, std::move(outcomes[k].temp), batch.tasks[k].target.names.back()});
    const std::size_t failed = first_failed;
    batch.clear();
    if (failed < outcomes.size()) return failure(outcomes[failed].context, outcomes[failed].cause);
    return Done{};
  }

  // Writes one entry's file into `parent`; on failure sets the context and cause. Runs on a
  // worker thread: it touches nothing of the import but its arguments.
  static void extract(EntryReader& entry, const Target& target, int parent, std::string& context,
                      std::string& failure_cause, std::string& temp) {
    const std::string& file_name = target.names.back();
    const std::string create_failure = "Failed to create output file " + quoted_path(target.output);
    const auto fail = [&](std::string text, std::string why) {
      context = std::move(text);
      failure_cause = std::move(why);
    };
    if (is_folder_at(parent, file_name)) return fail(create_failure, "a folder is in the way");
    auto made = ReplacingFile::create_in(parent, file_name);
    if (!made.ok()) return fail(create_failure, made.error());
    ReplacingFile& out = made.value();

    std::string cause;
    char buffer[copy_buffer_size];
    for (;;) {
      const auto n = entry.read(buffer, sizeof buffer);
      if (!n.ok()) {
        cause = n.error();
        break;
      }
      if (n.value() == 0) break;
      if (auto written = out.write(std::string_view(buffer, n.value())); !written.ok()) {
        cause = written.error();
        break;
      }
    }
    // An entry that failed its check is dropped with the file it began: nothing of it stays.
    if (!cause.empty())
      return fail("Failed to extract " + target.entry + " to " + quoted_path(target.output), cause);
    // Synced and kept under its own name until every file of the import is complete.
    auto kept = out.keep_aside();
    if (!kept.ok())
      return fail("Failed to extract " + target.entry + " to " + quoted_path(target.output), kept.error());
    temp = std::move(kept.value());
  }

  const std::string& archive_file_;
  const std::string& destination_;
  const ImportOptions& options_;
  Fd root_;
  Fd archive_fd_;
  std::unique_ptr<zip_t, ArchiveCloser> archive_;
  CentralDirectory directory_;
  std::unordered_map<std::string, Run> runs_;
  std::vector<std::string>& skipped_;
  std::string parent_text_;
  std::shared_ptr<Fd> parent_;
  std::size_t parent_folder_ = 0;
  // The folders files were written to, each once, by their names below the destination.
  std::vector<std::vector<std::string>> parent_names_;
  std::unordered_map<std::string, std::size_t> folder_index_;
  std::vector<Pending> pending_;
  std::unordered_set<std::string> planned_files_; // "/"-joined below the destination
  std::vector<std::string> made_; // folders this import made, "/"-joined below the destination
  ReplaceCheck* check_ = nullptr;
};

} // namespace

Result<ReplaceCheck> check_replacing(const std::string& archive_file, const std::string& destination_folder) {
  std::vector<std::string> skipped;
  const ImportOptions options;
  ReplaceCheck replaced;
  try {
    if (auto checked = Import(archive_file, destination_folder, options, skipped).check(replaced);
        !checked.ok())
      return Failure{checked.error()};
  } catch (const std::exception& e) {
    std::string text = "Failed to read archive as zip " + quoted_path(archive_file);
    if (*e.what()) text += std::string(": ") + e.what();
    return Failure{std::move(text)};
  }
  return replaced;
}

Result<std::string> import_archive(const std::string& archive_file, const std::string& destination_folder,
                                   std::vector<std::string>& skipped, const ImportOptions& options) {
  skipped.clear();
  try {
    return Import(archive_file, destination_folder, options, skipped).run();
  } catch (const std::exception& e) {
    // Allocation failures and the like: the call still answers with a text of its own, and
    // nothing is named as left out of an import that did not run to its end.
    skipped.clear();
    std::string text = "Failed to read archive as zip " + quoted_path(archive_file);
    if (*e.what()) text += std::string(": ") + e.what();
    return Failure{std::move(text)};
  }
}

} // namespace kv::archive
