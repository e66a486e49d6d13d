// Feeds arbitrary text to the report parser's three passes, as a load does after reading the
// report.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "results/report/metadata.h"
#include "results/report/report_parser.h"
#include "results/report/shared.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!kv::is_utf8(text)) return 0; // a load refuses such a report before parsing
  kv::results::ResultsMetadata record;
  std::vector<const kv::results::ReportIdentifier*> rows;
  for (const auto& row : kv::results::shared_identifiers())
    rows.push_back(&row);
  kv::results::probe_pass(text, record, rows);
  kv::results::defect_pass(text, record, rows);
  if (kv::results::identifier_pass(text, rows, record).ok()) (void)kv::results::metadata_json(record);
  return 0;
}
