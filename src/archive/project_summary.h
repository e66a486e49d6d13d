#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kv::archive {

// One finished run of a project: "dir" is its folder, relative to the project file's folder.
struct PostprocessorEntry {
  std::string group;
  std::string name;
  std::string dir;
};

// What the import needs of a project file: its name and its finished runs. Everything else
// in the file is stepped over unread.
struct ProjectFile {
  std::string name;
  std::vector<PostprocessorEntry> postprocessor;
};

// Reads the whole text of a project file (strict JSON; each record as an object or as an
// array of its fields in order). Fails with a description of the first problem and its line
// and column.
Result<ProjectFile> read_project_summary(std::string_view text);

} // namespace kv::archive
