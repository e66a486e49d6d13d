#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

// The path a save dialog answers for the name the user typed, under the filter that was
// active: a filter of exactly one extension (not "*") gets that extension added unless the
// name ends with it already, compared exactly, since the program opens only files whose
// extension is exactly its own. Any other extension the name carries counts as part of the
// name ("a.b" becomes "a.b.kvproj"): under the project filter the user asked for a project
// file, and one without its extension could not be opened again. A leading dot starts a
// hidden name, not an extension; trailing dots are dropped. Only the last component of the
// path is looked at. Other filters, an empty name, "." and ".." leave the path as it is.
std::string with_filter_extension(std::string_view path, const std::vector<std::string>& extensions);

} // namespace kv::shell
