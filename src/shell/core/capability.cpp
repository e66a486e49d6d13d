/*
 * Reads a capability object into window labels, permission names, path scopes and sidecar entries,
 * and checks calls against it. Parsing throws std::runtime_error on malformed lists, while the
 * checks return a Failure with a message. Every permission check first requires an accepted
 * origin. A path is normalized and then glob-matched, with deny patterns tried before allow
 * patterns. A sidecar must appear both in the configured list and in a sidecar scope entry. A URL
 * passes when an RE2 pattern matches part of it.
 */
#include "shell/core/capability.h"

#include "base/native_path.h"

#include <algorithm>
#include <re2/re2.h>
#include <stdexcept>

namespace kv::shell {

namespace {

// A null value, which is what `value` yields for a missing key, gives an empty list; any other
// non-list, or any non-text item, throws with `what` in the message.
std::vector<std::string> string_list(const nlohmann::json& value, std::string_view what) {
  std::vector<std::string> out;
  if (value.is_null()) return out;
  if (!value.is_array()) throw std::runtime_error(std::string(what) + " must be a list of texts");
  for (const auto& item : value) {
    if (!item.is_string()) throw std::runtime_error(std::string(what) + " must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

PathScope path_scope(const nlohmann::json& scopes, const char* key) {
  PathScope scope;
  // An absent scope leaves both lists empty, so `check_path` refuses every path under it.
  if (!scopes.contains(key)) return scope;
  const auto& entry = scopes.at(key);
  scope.allow = string_list(entry.value("allow", nlohmann::json()), std::string("scope ") + key + " allow");
  scope.deny = string_list(entry.value("deny", nlohmann::json()), std::string("scope ") + key + " deny");
  return scope;
}

} // namespace

Capability parse_capability(const nlohmann::json& file) {
  if (!file.is_object()) throw std::runtime_error("the capability must be an object");
  Capability cap;
  cap.identifier = file.value("identifier", "");
  cap.windows = string_list(file.value("windows", nlohmann::json()), "windows");
  for (auto& p : string_list(file.value("permissions", nlohmann::json()), "permissions")) {
    // The colon is required because `check_permission` looks names up as "service:operation".
    if (p.find(':') == std::string::npos) throw std::runtime_error("permission without a service: " + p);
    cap.permissions.insert(std::move(p));
  }
  const auto scopes = file.value("scopes", nlohmann::json::object());
  cap.fs = path_scope(scopes, "fs");
  cap.fs_remove = path_scope(scopes, "fs:remove");
  cap.opener = path_scope(scopes, "opener");
  if (scopes.contains("shell")) {
    for (const auto& entry : scopes.at("shell").value("allow", nlohmann::json::array())) {
      ShellScopeEntry e;
      // A shell entry without a text "name" makes parsing throw.
      e.name = entry.at("name").get<std::string>();
      e.sidecar = entry.value("sidecar", false);
      cap.shell.push_back(std::move(e));
    }
  }
  return cap;
}

Result<> check_origin(const Capability& capability, const CallOrigin& origin) {
  if (!origin.own_page) return Failure{"Calls are accepted only from the application's own pages"};
  if (std::find(capability.windows.begin(), capability.windows.end(), origin.window_label) ==
      capability.windows.end())
    return Failure{"Window \"" + origin.window_label + "\" holds no permissions"};
  return Done{};
}

Result<> check_permission(const Capability& capability, const CallOrigin& origin, std::string_view service,
                          std::string_view operation) {
  // An origin failure is returned as is, so the permission message only ever reaches accepted
  // windows.
  if (auto accepted = check_origin(capability, origin); !accepted.ok()) return accepted;
  std::string name(service);
  name += ':';
  name += operation;
  if (!capability.permissions.contains(name)) return Failure{name + " not allowed"};
  return Done{};
}

namespace {

bool match_from(std::string_view p, std::string_view s) {
  while (!p.empty()) {
    // "**" may span '/' and tries every suffix of `s`, including the empty one.
    if (p.starts_with("**")) {
      std::string_view rest = p.substr(2);
      // "**/" also matches no component at all.
      if (rest.starts_with("/") && match_from(rest.substr(1), s)) return true;
      for (std::size_t i = 0; i <= s.size(); ++i)
        if (match_from(rest, s.substr(i))) return true;
      return false;
    }
    if (p.front() == '*') {
      std::string_view rest = p.substr(1);
      for (std::size_t i = 0; i <= s.size(); ++i) {
        if (match_from(rest, s.substr(i))) return true;
        // A single '*' never consumes a '/': "*.txt" fails on "d/x.txt".
        if (i < s.size() && s[i] == '/') return false;
      }
      return false;
    }
    if (s.empty()) return false;
    // '?' matches exactly one character other than '/'.
    if (p.front() == '?') {
      if (s.front() == '/') return false;
    } else if (p.front() != s.front()) {
      return false;
    }
    p.remove_prefix(1);
    s.remove_prefix(1);
  }
  return s.empty();
}

} // namespace

bool glob_match(std::string_view pattern, std::string_view path) {
  return match_from(pattern, path);
}

std::string scope_path(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  const bool absolute = !text.empty() && text.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Using `<=` also visits the empty part after a trailing slash. Empty and "." parts are dropped.
  while (start <= text.size()) {
    const auto end = std::min(text.find('/', start), text.size());
    std::string part = text.substr(start, end - start);
    // ".." removes the part before it. In a relative path with nothing to pop it is kept
    // ("a/../../b" becomes "../b"); at an absolute root it is dropped ("/../b" becomes "/b").
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

Result<> check_path(const PathScope& scope, std::string_view path) {
  // The platform would take the path only up to the NUL: another file than the scope saw.
  if (holds_nul(path)) return Failure{"Path not allowed: " + std::string(path)};
  // Patterns see the normalized text, so "/ok/../other" is checked as "/other".
  const std::string normal = scope_path(path);
  const auto matches = [&](const std::string& pattern) { return glob_match(pattern, normal); };
  // Deny wins over allow, and an empty allow list refuses everything.
  if (std::any_of(scope.deny.begin(), scope.deny.end(), matches) ||
      !std::any_of(scope.allow.begin(), scope.allow.end(), matches))
    return Failure{"Path not allowed: " + std::string(path)};
  return Done{};
}

Result<std::string> resolve_sidecar(const Capability& capability,
                                    const std::vector<std::string>& external_bin, std::string_view name,
                                    const nlohmann::json& args) {
  const Failure refused{"Program not allowed: " + std::string(name)};
  const bool configured = std::find(external_bin.begin(), external_bin.end(), name) != external_bin.end();
  const bool scoped = std::any_of(capability.shell.begin(), capability.shell.end(),
                                  [&](const ShellScopeEntry& e) { return e.sidecar && e.name == name; });
  // Both the configured list and a sidecar scope entry must name the program.
  if (!configured || !scoped) return refused;
  // No scope entry takes arguments: the engine is started with none.
  if (!args.is_null() && !(args.is_array() && args.empty()))
    return Failure{"Arguments not allowed for " + std::string(name)};
  return std::string(name);
}

bool url_allowed(std::string_view pattern, std::string_view url) {
  // The pattern is compiled on every call, and a pattern RE2 rejects refuses the URL. A partial
  // match succeeds anywhere in the URL unless the pattern anchors itself.
  RE2 re{re2::StringPiece(pattern.data(), pattern.size())};
  if (!re.ok()) return false;
  return RE2::PartialMatch(re2::StringPiece(url.data(), url.size()), re);
}

} // namespace kv::shell
