#include "results/report/report_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <re2/re2.h>

#include "base/regular_file.h"
#include "base/text.h"
#include "results/data_files.h"
#include "results/report/defect_identifiers.h"
#include "results/report/probes/immersion.h"
#include "results/report/probes/swl.h"
#include "results/report/shared.h"

namespace kv::results {

namespace {

// One defect kind: the report's phrase that names it, the part it makes present, its rows.
struct DefectKind {
  std::string_view phrase;
  void (*mark_present)(DefectInfo&);
  std::span<const ReportIdentifier> (*rows)();
};

constexpr std::array defect_kinds{
    DefectKind{"Defect is a spherical cavity", [](DefectInfo& d) { d.spherical_cavity.emplace(); },
               sc_identifiers},
    DefectKind{"Defect is an elastic sphere", [](DefectInfo& d) { d.spherical_inclusion.emplace(); },
               esi_identifiers},
    DefectKind{"Defect is a penny-shaped crack", [](DefectInfo& d) { d.circular_crack.emplace(); },
               cc_identifiers},
    DefectKind{"Defect is a spheroidal cavity", [](DefectInfo& d) { d.spheroidal_cavity.emplace(); },
               sphc_identifiers},
    DefectKind{"Defect is a rectangular open crack", [](DefectInfo& d) { d.rectangular_crack.emplace(); },
               rc_identifiers},
    DefectKind{"Defect is a strip-like open crack", [](DefectInfo& d) { d.strip_like_crack.emplace(); },
               slc_identifiers},
    DefectKind{"Defect is a side-drilled hole", [](DefectInfo& d) { d.side_drilled_hole.emplace(); },
               sdh_identifiers},
    DefectKind{"Defect is a surface-breaking strip-like open crack",
               [](DefectInfo& d) { d.surface_breaking_strip_like_crack.emplace(); }, sbsl_identifiers},
};

RE2::Options pattern_options() {
  RE2::Options options; // UTF-8, case-sensitive, leftmost-first, "." stops at a line feed
  options.set_log_errors(false);
  return options;
}

// The first match of `pattern` in `text`, or nullopt (also for a pattern that does not
// compile, which the fixed tables never hold).
std::optional<std::string_view> first_match(std::string_view pattern, std::string_view text) {
  const RE2 re(engine_pattern(pattern), pattern_options());
  if (!re.ok()) return std::nullopt;
  re2::StringPiece match;
  if (!re.Match(text, 0, text.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
  return std::string_view(match.data(), match.size());
}

bool contains(std::string_view pattern, std::string_view text) {
  return first_match(pattern, text).has_value();
}

void append(std::vector<const ReportIdentifier*>& list, std::span<const ReportIdentifier> rows) {
  for (const auto& row : rows)
    list.push_back(&row);
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim(std::string_view text) {
  std::uint32_t c = 0;
  while (!text.empty()) {
    const std::size_t n = decode_utf8(text, 0, c);
    if (n == 0 || !is_white_space(c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    const std::size_t start = character_start(text, text.size() - 1);
    if (decode_utf8(text, start, c) == 0 || !is_white_space(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The part of the report that a row's values are searched in: from the start of the phrase
// match to `window` bytes past its end, cut back to the end of the text and to the start of a
// character so that the search always sees whole characters.
std::string_view search_window(std::string_view report, std::string_view phrase, std::uint64_t window) {
  const std::size_t begin = static_cast<std::size_t>(phrase.data() - report.data());
  const std::size_t phrase_end = begin + phrase.size();
  std::size_t end = report.size();
  if (window < report.size() - phrase_end) end = phrase_end + static_cast<std::size_t>(window);
  if (end < report.size()) end = std::max(phrase_end, character_start(report, end));
  return report.substr(begin, end - begin);
}

// Every non-overlapping match of `re` in `window`, leftmost first; at most `limit` of them
// (enough to tell "exactly the count" from "more").
std::vector<std::string> value_matches(const RE2& re, std::string_view window, std::size_t limit) {
  std::vector<std::string> found;
  std::size_t pos = 0;
  re2::StringPiece piece;
  while (found.size() < limit && pos <= window.size() &&
         re.Match(window, pos, window.size(), RE2::UNANCHORED, &piece, 1)) {
    const std::string_view match(piece.data(), piece.size());
    found.emplace_back(trim(match));
    const std::size_t match_end = static_cast<std::size_t>(match.data() - window.data()) + match.size();
    if (match.empty()) {
      // An empty match moves on by one character so that the search ends.
      if (match_end >= window.size()) break;
      std::uint32_t c = 0;
      pos = match_end + std::max<std::size_t>(1, decode_utf8(window, match_end, c));
    } else {
      pos = match_end;
    }
  }
  return found;
}

Result<> read_report(std::string_view report_path, std::string& text) {
  auto read = read_regular_file(report_path, max_report_bytes);
  if (!read.ok()) {
    // Too large: say so, since the file is there and a user would look for it in vain.
    if (read.error().starts_with("the file holds more than"))
      return Failure{std::string(unreadable_report_text) + " (" + read.error() + ")"};
    return Failure{std::string(unreadable_report_text)};
  }
  text = std::move(read.value());
  if (!is_utf8(text)) return Failure{std::string(unreadable_report_text)};
  return Done{};
}

} // namespace

std::string engine_pattern(std::string_view stored) {
  std::string out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    out += c;
    if (c == '\\' && i + 1 < stored.size()) {
      out += stored[++i];
      continue;
    }
    if (c != '+' || i + 1 >= stored.size() || stored[i + 1] != '{') continue;
    // "+{m}" or "+{m,n}" with m >= 1: skip the braces.
    const std::size_t close = stored.find('}', i + 1);
    if (close == std::string_view::npos) continue;
    const std::string_view inner = stored.substr(i + 2, close - i - 2);
    const std::string_view lower = inner.substr(0, inner.find(','));
    const bool counted = !inner.empty() && inner.find_first_not_of("0123456789,") == std::string_view::npos &&
                         !lower.empty() && lower.find_first_not_of('0') != std::string_view::npos;
    if (counted) i = close;
  }
  return out;
}

void probe_pass(std::string_view report, ResultsMetadata& record,
                std::vector<const ReportIdentifier*>& rows) {
  if (contains(probe_type_phrase, report)) {
    record.probe.waveProperties.emplace();
    append(rows, swl_identifiers());
  }
  if (contains(immersion_phrase, report)) {
    record.probe.immersionProperties.emplace();
    append(rows, immersion_identifiers());
  }
}

void defect_pass(std::string_view report, ResultsMetadata& record,
                 std::vector<const ReportIdentifier*>& rows) {
  std::array<bool, defect_kinds.size()> named{};
  for (std::size_t k = 0; k < defect_kinds.size(); ++k)
    named[k] = contains(defect_kinds[k].phrase, report);
  for (std::size_t k = 0; k < defect_kinds.size(); ++k) {
    if (!named[k]) continue;
    defect_kinds[k].mark_present(record.defect);
    append(rows, defect_kinds[k].rows());
  }
}

Result<> identifier_pass(std::string_view report, std::span<const ReportIdentifier* const> rows,
                         ResultsMetadata& record) {
  for (const ReportIdentifier* row : rows) {
    const auto phrase = first_match(row->phrase_pattern, report);
    if (!phrase) {
      if (row->may_be_absent) continue;
      return Failure{"Failed to find identifier '" + std::string(row->phrase_pattern) +
                     "' in the provided path"};
    }
    const RE2 value_re(engine_pattern(row->value_pattern), pattern_options());
    std::vector<std::string> values;
    if (value_re.ok())
      values = value_matches(value_re, search_window(report, *phrase, row->search_window),
                             static_cast<std::size_t>(row->value_count) + 1);
    if (values.size() != row->value_count) {
      if (row->may_be_absent) continue;
      return Failure{"Failed to match " + std::to_string(row->value_count) + " fields at '" +
                     std::string(row->phrase_pattern) + "' with pattern '" + std::string(row->value_pattern) +
                     "'"};
    }
    row->value_setter(record, values);
  }
  return Done{};
}

Result<> parse_report(std::string_view report_path, ResultsMetadata& record) {
  std::vector<const ReportIdentifier*> rows;
  append(rows, shared_identifiers());
  {
    std::string text;
    if (auto read = read_report(report_path, text); !read.ok()) return read;
    probe_pass(text, record, rows);
  }
  {
    std::string text;
    if (auto read = read_report(report_path, text); !read.ok()) return read;
    defect_pass(text, record, rows);
  }
  std::string text;
  if (auto read = read_report(report_path, text); !read.ok()) return read;
  return identifier_pass(text, rows, record);
}

} // namespace kv::results
