/*
 * Tests the capability rules that gate what pages may do. Glob matching works by path component.
 * File scopes fold separators and dot segments before checking their allow and deny lists.
 * Permissions require both a granted operation and a calling page in a listed window. A sidecar
 * must be scoped, configured as external and given no arguments. Opened URLs must match a pattern.
 * Configuration parsing throws on broken input and fills defaults for fields left out.
 */
#include <gtest/gtest.h>

#include "shell/core/capability.h"
#include "shell/core/context.h"

namespace kv::shell {
namespace {

// A capability with two windows and three permissions. The file scope allows everything except
// what lies under "/secret". The shell scope has two sidecar entries and one plain program, which
// is scoped but not a sidecar.
Capability sample() {
  return parse_capability(nlohmann::json::parse(R"({
    "windows": ["main", "console"],
    "permissions": ["fs:exists", "shell:spawn", "window:close"],
    "scopes": {
      "fs": {"allow": ["**/*"], "deny": ["/secret/**"]},
      "shell": {"allow": [{"name": "binaries/Quorsix", "sidecar": true},
                          {"name": "binaries/Quorwick", "sidecar": true},
                          {"name": "notepad", "sidecar": false}]}
    }})"));
}

TEST(Glob, MatchesByComponents) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"**/*", "/home/u/p/.kvcache", true},
      {"**/*", "/x", true},
      {"**/*", "relative", true},
      {"/a/*", "/a/b", true},
      {"/a/*", "/a/b/c", false},
      {"/a/**", "/a/b/c", true},
      {"/a/?.txt", "/a/b.txt", true},
      {"/a/?.txt", "/a/bc.txt", false},
      {"/a/*.txt", "/a/b/c.txt", false},
      {"/secret/**", "/secret/key", true},
      {"/secret/**", "/secrets/key", false},
      {"", "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
}

// `scope_path` turns backslashes into "/", drops "." segments, resolves ".." against the segment
// before it and removes a trailing slash. For example, "C:\p\.\sim\..\run" becomes "C:/p/run". A
// ".." at the root stays there, so "/a/../../b/" gives "/b".
TEST(Scopes, PathsAreComparedAfterFoldingSeparatorsAndDots) {
  EXPECT_EQ(scope_path("C:\\p\\.\\sim\\..\\run"), "C:/p/run");
  EXPECT_EQ(scope_path("/a/../../b/"), "/b");
  const auto cap = sample();
  EXPECT_TRUE(check_path(cap.fs, "/home/u/.kvcache").ok());
  EXPECT_FALSE(check_path(cap.fs, "/secret/key").ok());
  // The deny list is checked on the folded path, so "/public/../secret/key" is judged as
  // "/secret/key".
  EXPECT_FALSE(check_path(cap.fs, "/public/../secret/key").ok()) << "dots cannot leave the denial behind";
  EXPECT_FALSE(check_path(cap.fs, "\\secret\\key").ok());
  // A default `PathScope` has no allow entries, and with nothing allowed every path is refused.
  EXPECT_FALSE(check_path(PathScope{}, "/x").ok()) << "an empty scope allows nothing";
}

// A call is allowed only when three things hold: its origin's window label is in the capability's
// window list, the origin is one of the application's own pages (the second field of
// `CallOrigin`), and "service:op" is among the granted permissions. The refusal carries an error
// text, printed on a mismatch.
TEST(Permissions, OnlyGrantedOperationsFromOwnPagesOfTheCapabilityWindows) {
  const auto cap = sample();
  struct Case {
    CallOrigin origin;
    const char* service;
    const char* op;
    bool allowed;
  };
  const Case cases[] = {
      {{"main", true}, "fs", "exists", true},         {{"console", true}, "window", "close", true},
      {{"main", true}, "fs", "remove", false},        // not granted
      {{"main", true}, "window", "set_title", false}, // not granted
      {{"other", true}, "fs", "exists", false},       // window outside the capability
      {{"main", false}, "fs", "exists", false},       // a page the application does not serve
  };
  for (const auto& c : cases) {
    const auto granted = check_permission(cap, c.origin, c.service, c.op);
    EXPECT_EQ(granted.ok(), c.allowed) << c.origin.window_label << " " << c.service << ":" << c.op << " "
                                       << (granted.ok() ? "" : granted.error());
  }
}

// A sidecar starts only if its exact name is a sidecar entry in the shell scope and also in the
// external-binary list. Its arguments must be null or an empty array, and on success the resolved
// value is the name unchanged.
TEST(Sidecars, OnlyTheConfiguredEnginesStartAndWithoutArguments) {
  const auto cap = sample();
  const std::vector<std::string> external = {"binaries/Quorsix", "binaries/Quorwick"};
  struct Case {
    const char* name;
    nlohmann::json args;
    bool allowed;
  };
  const Case cases[] = {
      {"binaries/Quorsix", nullptr, true},
      {"binaries/Quorwick", nlohmann::json::array(), true},
      {"binaries/Quorsix", {"--x"}, false},
      {"notepad", {"file.txt"}, false}, // in the scope, but not shipped beside the program
      {"binaries/../../bin/sh", nullptr, false},
      {"/bin/sh", nullptr, false},
      {"Quorsix", nullptr, false},
  };
  for (const auto& c : cases) {
    const auto file = resolve_sidecar(cap, external, c.name, c.args);
    EXPECT_EQ(file.ok(), c.allowed) << c.name << " " << (file.ok() ? "" : file.error());
    if (c.allowed && file.ok()) {
      EXPECT_EQ(file.value(), c.name);
    }
  }
  // Being scoped is not enough: with an external list that lacks the second engine, resolving it
  // fails.
  EXPECT_FALSE(resolve_sidecar(cap, {"binaries/Quorsix"}, "binaries/Quorwick", nullptr).ok())
      << "scoped but not configured";
}

// The built-in pattern admits http and https with a host, mailto and tel. Other schemes, a scheme
// with nothing after it, and a URL with leading blanks are refused, so the match is anchored at
// the start.
TEST(OpenUrl, TheDefaultPatternAllowsWebMailAndPhoneOnly) {
  const std::string pattern(default_open_url_pattern);
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/issues", true},
      {"http://example.org", true},
      {"mailto:someone@example.org", true},
      {"tel:0123456", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {" https://example.org", false},
      {"ftp://example.org", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(url_allowed(pattern, c.url), c.allowed) << c.url;
}

// Malformed JSON throws, and so does a configuration with an empty window list. A permission
// without a "service:op" colon also throws. A window given only a label and width parses, and a
// configuration without its own URL pattern takes the built-in one.
TEST(Configuration, RefusesBrokenFiles) {
  EXPECT_THROW(parse_app_config("{"), std::exception);
  EXPECT_THROW(
      parse_app_config(R"({"productName":"K","version":"0.0","identifier":"i","app":{"windows":[]}})"),
      std::runtime_error);
  EXPECT_THROW(parse_capability(nlohmann::json::parse(R"({"permissions":["nocolon"]})")), std::runtime_error);
  const auto config = parse_app_config(
      R"({"productName":"K","version":"1.2.3","identifier":"i","app":{"windows":[{"label":"w","width":10}]}})");
  ASSERT_EQ(config.windows.size(), 1u);
  EXPECT_EQ(config.windows[0].width, 10);
  EXPECT_EQ(config.open_url_pattern, default_open_url_pattern);
}

} // namespace
} // namespace kv::shell
