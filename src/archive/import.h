#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "base/result.h"

namespace kv::archive {

struct ImportOptions {
  // The most the extracted files may take, besides the room left on the destination's file
  // system; an archive that declares more is refused before anything is written.
  std::uint64_t room_limit = std::numeric_limits<std::uint64_t>::max();
  // The cores that files are extracted and large bzip2 entries decoded on; 0: all of them.
  // Fewer let a measurement see what each core adds to the import's memory.
  unsigned threads = 0;
};

// Unpacks a project archive into `destination_folder`: the run folders that the project
// file's post-processor entries name, then the project file itself, unchanged. Takes no lock
// and writes nothing outside the destination folder; every file is written beside its target
// and renamed over it, so that nothing already at a target is written through, and an entry
// that fails its check never replaces a file that is there. Gives the
// written project file's path, or fails with what failed (naming the file) and its cause.
// `skipped` names every entry left out because its path is unsafe here, for the simulation
// log, whether or not the import succeeds.
Result<std::string> import_archive(const std::string& archive_file, const std::string& destination_folder,
                                   std::vector<std::string>& skipped, const ImportOptions& options = {});

// What an import into `destination_folder` would write over: the files already at its output
// paths, the project file's among them.
struct ReplaceCheck {
  std::uint64_t files = 0;
  std::string project_file; // the project file's name when it is one of them, else empty
};

// Reads the archive as the import does, and fails with the import's own texts where it would,
// but writes nothing (the destination folder is not made): tells what the import would
// replace, so that the user can be asked first.
Result<ReplaceCheck> check_replacing(const std::string& archive_file, const std::string& destination_folder);

} // namespace kv::archive
