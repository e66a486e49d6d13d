#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How texts from pages, files and programs are shown in messages: every byte of them reaches
// the message, and what cannot be shown as it is (a NUL, a control character, a byte that is
// not UTF-8) is written as an escape, never dropped nor allowed to cut the text short.

namespace kv {

// The text between double quotes with backslash and double quote (and, with
// `escape_single_quote`, single quote) escaped, \t \r \n \0 by name, other control and
// non-printing characters as \u{hex}, and bytes that are not UTF-8 as \xHH.
std::string quoted_text(std::string_view text, bool escape_single_quote = false);

// The text without quotes and with quotes and backslashes as they are, only what cannot be
// shown escaped as `quoted_text` does; with `keep_layout` line breaks and tabs stay as they are.
std::string shown_text(std::string_view text, bool keep_layout = false);

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when the bytes there are not
// well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp);

// Whether the bytes are well-formed UTF-8.
bool is_utf8(std::string_view bytes);

// Where the character that holds byte `at` starts: `at` moved back over continuation bytes
// (never before 0), so that a text cut there keeps whole characters.
std::size_t character_start(std::string_view text, std::size_t at);

} // namespace kv
