#pragma once

#include <string>

namespace kv::archive {

// The outcome of an import: the written project file's path, or a failure made of the text
// the page sees and the underlying cause, kept for diagnosis only.
struct ImportResult {
  bool ok = false;
  std::string path;
  std::string context;
  std::string cause;
};

// Unpacks a project archive into `destination_folder`: the run folders that the project
// file's post-processor entries name, then the project file itself, unchanged. Takes no lock
// and writes nothing outside the destination folder.
ImportResult import_archive(const std::string &archive_file, const std::string &destination_folder);

} // namespace kv::archive
