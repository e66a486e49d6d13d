#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "results/report/identifier.h"
#include "results/report/metadata.h"

namespace kv::results {

// Reads the engine's report at `report_path` (a path text) into `record`, which should start
// as the empty record: a probe pass and a defect pass choose the identifier rows and mark the
// probe and defect parts present, then the identifier pass stores every value. The report is
// read anew for each pass. Fails with the error text of the first failure; `record` is then
// half-built and must be discarded.
Result<> parse_report(std::string_view report_path, ResultsMetadata& record);

// The error of a report that cannot be read (missing, unreadable or not UTF-8).
inline constexpr std::string_view unreadable_report_text = "Failed to find file, or file is invalid";

// The most bytes a report may hold: the engine writes a few kilobytes, and the report is read
// whole for each pass. A larger one is refused with the error above and the reason.
inline constexpr std::uint64_t max_report_bytes = 16 * 1024 * 1024;

// The three passes on a report already read, for callers that hold the text.
void probe_pass(std::string_view report, ResultsMetadata& record, std::vector<const ReportIdentifier*>& rows);
void defect_pass(std::string_view report, ResultsMetadata& record,
                 std::vector<const ReportIdentifier*>& rows);
Result<> identifier_pass(std::string_view report, std::span<const ReportIdentifier* const> rows,
                         ResultsMetadata& record);

// The pattern as the regular-expression engine takes it: a counted repetition applied to a
// "+" repetition ("\d+{1,4}") is dropped, since with a lower bound of at least 1 it matches
// exactly what the "+" alone matches.
std::string engine_pattern(std::string_view stored);

} // namespace kv::results
