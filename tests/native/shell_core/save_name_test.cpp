#include <gtest/gtest.h>

#include "shell/core/save_name.h"

namespace kv::shell {
namespace {

TEST(SaveName, TheActiveFiltersOneExtensionIsAddedToANameThatLacksIt) {
  const std::vector<std::string> project{"kvproj"};
  const std::vector<std::string> archive{"bzip2"};
  struct Case {
    const char* typed;
    const std::vector<std::string>& filter;
    const char* answered;
  };
  const std::vector<std::string> none;
  const std::vector<std::string> several{"kvproj", "json"};
  const std::vector<std::string> any{"*"};
  const Case cases[] = {
      {"/docs/MyProj", project, "/docs/MyProj.kvproj"},
      {"/docs/MyProj.kvproj", project, "/docs/MyProj.kvproj"},
      // Another extension is part of the name: the file must still open as a project.
      {"/docs/a.b", project, "/docs/a.b.kvproj"},
      {"/docs/x.bzip2", project, "/docs/x.bzip2.kvproj"},
      {"/docs/Weld.kvproj", archive, "/docs/Weld.kvproj.bzip2"},
      {"/docs/sdh45-archive", archive, "/docs/sdh45-archive.bzip2"},
      // The program opens only the exact extension.
      {"/docs/MyProj.KVPROJ", project, "/docs/MyProj.KVPROJ.kvproj"},
      // A leading dot hides the file; it does not start an extension.
      {"/docs/.hidden", project, "/docs/.hidden.kvproj"},
      {"/docs/.kvproj", project, "/docs/.kvproj.kvproj"},
      // Trailing dots are dropped rather than doubled.
      {"/docs/name.", project, "/docs/name.kvproj"},
      {"/docs/name.kvproj..", project, "/docs/name.kvproj"},
      // Only the file's own name counts, not a dotted folder above it.
      {"/docs/v1.kvproj/plan", project, "/docs/v1.kvproj/plan.kvproj"},
      {"MyProj", project, "MyProj.kvproj"},
      // Nothing to add to.
      {"/docs/", project, "/docs/"},
      {"/docs/..", project, "/docs/.."},
      {"", project, ""},
      // No single extension to add.
      {"/docs/MyProj", none, "/docs/MyProj"},
      {"/docs/MyProj", several, "/docs/MyProj"},
      {"/docs/MyProj", any, "/docs/MyProj"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(with_filter_extension(c.typed, c.filter), c.answered) << c.typed;
}

} // namespace
} // namespace kv::shell
