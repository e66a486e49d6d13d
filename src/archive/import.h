#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace kv::archive {

// The outcome of an import: the written project file's path, or a failure made of a context
// (what failed, naming the file) and its underlying cause. `skipped` names every
// entry that was left out because its path is unsafe here, for the simulation log.
struct ImportResult {
  bool ok = false;
  std::string path;
  std::string context;
  std::string cause;
  std::vector<std::string> skipped;

  // The text the user is shown: the context, then its cause, which tells what to do about it
  // (an archive refused for room says how much it needs and how much is free).
  std::string message() const { return cause.empty() ? context : context + ": " + cause; }
};

struct ImportOptions {
  // The most the extracted files may take, besides the room left on the destination's file
  // system; an archive that declares more is refused before anything is written.
  std::uint64_t room_limit = std::numeric_limits<std::uint64_t>::max();
};

// Unpacks a project archive into `destination_folder`: the run folders that the project
// file's post-processor entries name, then the project file itself, unchanged. Takes no lock
// and writes nothing outside the destination folder; every file is written beside its target
// and renamed over it, so that nothing already at a target is written through.
ImportResult import_archive(const std::string& archive_file, const std::string& destination_folder,
                            const ImportOptions& options = {});

} // namespace kv::archive
