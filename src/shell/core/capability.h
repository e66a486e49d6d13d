#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kv::shell {

// Who made a call: the label of the calling window and whether the page in it is one the
// application serves itself (its own scheme). Pages from anywhere else get nothing.
struct CallOrigin {
  std::string window_label;
  bool own_page = false;
};

// One program that the child-process service may start. A sidecar ships beside the program's
// executable; no entry accepts arguments.
struct ShellScopeEntry {
  std::string name;
  bool sidecar = false;
};

struct PathScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// The permissions the application's pages hold: for which windows, which operations
// ("<service>:<operation>") and within which scopes.
struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::set<std::string, std::less<>> permissions;
  PathScope fs;
  PathScope fs_remove;
  PathScope opener;
  std::vector<ShellScopeEntry> shell;
};

// Reads a capability file; throws std::runtime_error naming what is wrong.
Capability parse_capability(const nlohmann::json& file);

// Whether calls from `origin` are accepted at all: own page, window named by the capability.
// A failure is the refusal.
Result<> check_origin(const Capability& capability, const CallOrigin& origin);

// The whole check of one service call: the origin, then the operation's grant.
Result<> check_permission(const Capability& capability, const CallOrigin& origin, std::string_view service,
                          std::string_view operation);

// Glob match on "/"-separated paths: "*" and "?" stay within one component, "**" spans any
// number of components ("**/" also none).
bool glob_match(std::string_view pattern, std::string_view path);

// A path text with "\" read as "/" and "." and ".." components folded, as scopes compare it.
std::string scope_path(std::string_view path);

// Whether `path` lies in the scope (allowed by a pattern, denied by none).
Result<> check_path(const PathScope& scope, std::string_view path);

// Finds the program a page asks to start. Only a sidecar that is both configured as an
// external executable and named by the shell scope is accepted, and only without arguments.
// Gives the file to start, relative to the program's executable.
Result<std::string> resolve_sidecar(const Capability& capability,
                                    const std::vector<std::string>& external_bin, std::string_view name,
                                    const nlohmann::json& args);

// Whether the shell may hand `url` to the system browser: it must match `pattern` (RE2 syntax,
// searched from the start as the pattern anchors itself).
bool url_allowed(std::string_view pattern, std::string_view url);

} // namespace kv::shell
