#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/native_path.h"

namespace kv::archive {

// Path texts from the pages and from project files are Windows texts: "/" and "\" both
// separate, and a leading drive ("C:"), root or share prefix ("\\server\share") is not a name.

inline bool is_separator(char c) {
  return c == '/' || c == '\\';
}
// A letter followed by ":" at the start of the text.
bool starts_with_drive(std::string_view text);

// Whether the text names its place from a root rather than from the folder it is joined to:
// it starts with a separator (a root, or a share "\\server\share") or with a drive ("C:\",
// and "C:x", which Windows reads from that drive's current folder).
bool is_rooted(std::string_view text);

// The names of the text in order, without its drive, root or share prefix; empty and "."
// names are left out, ".." is kept as a name.
std::vector<std::string> path_names(std::string_view text);

using kv::native_path;

// The final name component ("." components and trailing separators ignored); none when the
// text is empty, ends in "..", or holds only a drive, root or share prefix.
std::optional<std::string> last_component(std::string_view text);

// `folder` + "/" + `part`, with no separator added when the folder text is empty, already
// ends with a separator, or is a bare drive. `part` is appended unchanged.
std::string join_path(std::string_view folder, std::string_view part);

// The text before the last separator (trailing separators of the text ignored); empty when
// there is none.
std::string parent_text(std::string_view text);

// A relative path that can only name something below the folder it is joined to: it has at
// least one name, is not rooted, has no ".." component and no NUL.
// Names that only Windows reserves (con.txt, "12:30 scan.txt", a tab) are ordinary here.
bool is_safe_relative(std::string_view text);

// The quoted forms used in messages: the text between double quotes with backslash, double
// quote (and, for paths, single quote) escaped, \t \r \n \0 by name, other control and
// non-printing characters as \u{hex}, and bytes that are not UTF-8 as \xHH.
std::string quoted_path(std::string_view text);
std::string quoted_name(std::string_view text);

} // namespace kv::archive
