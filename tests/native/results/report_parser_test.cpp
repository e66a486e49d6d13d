/*
 * Checks the report identifier tables and the parser passes built on them. It verifies each
 * table's row count and that every stored pattern compiles in RE2 once engine_pattern has
 * rewritten it. It then checks that probe and defect setters leave a record alone while their part
 * is absent, and how value texts and the mantissa-and-exponent maximum output become floats. The
 * last tests run probe_pass and identifier_pass over short texts: a phrase is anchored at its
 * first occurrence, its values are read only within a byte window cut back to whole characters,
 * and each failure is answered with a fixed text naming the phrase and pattern.
 */
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <re2/re2.h>
#include <string>
#include <vector>

#include "results/report/defect_identifiers.h"
#include "results/report/probes/immersion.h"
#include "results/report/probes/swl.h"
#include "results/report/report_parser.h"
#include "results/report/shared.h"
#include "support/result_text.h"

namespace kv::test {
namespace {

using results::ReportIdentifier;
using results::ResultsMetadata;

// Pairs a name for SCOPED_TRACE with one table's rows and the row count the test expects of it.
struct Table {
  const char* name;
  std::span<const ReportIdentifier> rows;
  std::size_t count;
};

std::vector<Table> all_tables() {
  // The expected counts add up to the 49 checked below: 11+6+4+3+3+4+4+3+3+3+5.
  return {{"shared", results::shared_identifiers(), 11},
          {"swl", results::swl_identifiers(), 6},
          {"immersion", results::immersion_identifiers(), 4},
          {"sc", results::sc_identifiers(), 3},
          {"esi", results::esi_identifiers(), 3},
          {"cc", results::cc_identifiers(), 4},
          {"sphc", results::sphc_identifiers(), 4},
          {"rc", results::rc_identifiers(), 3},
          {"slc", results::slc_identifiers(), 3},
          {"sdh", results::sdh_identifiers(), 3},
          {"sbsl", results::sbsl_identifiers(), 5}};
}

TEST(IdentifierTable, FortyNineRowsWhosePatternsCompile) {
  std::size_t total = 0;
  for (const auto& table : all_tables()) {
    SCOPED_TRACE(table.name);
    EXPECT_EQ(table.rows.size(), table.count);
    total += table.rows.size();
    for (const auto& row : table.rows) {
      // Patterns are compiled in the form engine_pattern gives them, because a stored pattern may
      // stack a count on another repetition, which the next test shows being dropped.
      EXPECT_TRUE(RE2(results::engine_pattern(row.phrase_pattern)).ok()) << row.phrase_pattern;
      EXPECT_TRUE(RE2(results::engine_pattern(row.value_pattern)).ok()) << row.value_pattern;
      // Every row must read at least one value, or its setter would have nothing to take.
      EXPECT_GE(row.value_count, 1u);
    }
  }
  EXPECT_EQ(total, 49u);
}

// A setter of a probe or defect table writes nothing while its part is absent.
TEST(IdentifierTable, PartSettersLeaveAnAbsentPartAlone) {
  for (const auto& table : all_tables()) {
    // The shared rows set fields every record has, so only the probe and defect tables are checked
    // here.
    if (std::string_view(table.name) == "shared") continue;
    SCOPED_TRACE(table.name);
    for (const auto& row : table.rows) {
      ResultsMetadata record;
      // "7.5" is a valid float for every row, so no setter fails on its input, and only the
      // absence of its part can keep the record unchanged.
      const std::vector<std::string> values(row.value_count, "7.5");
      row.value_setter(record, values);
      // Comparing the whole JSON of the record against a default record catches a write to any
      // field, not only the ones the row names.
      EXPECT_EQ(results::metadata_json(record), results::metadata_json(ResultsMetadata{}))
          << row.phrase_pattern;
    }
  }
}

TEST(IdentifierTable, EnginePatternDropsOnlyRepeatedRepetitions) {
  struct Case {
    const char* stored;
    const char* engine;
  };
  // "{1,4}" and "{1}" after "\\d+" go, while "{3}" on a single atom, "{2}" after an escaped plus
  // and "{0,2}" after "a+" all stay as stored.
  for (const Case& c : std::vector<Case>{{"\\d+{1,4}", "\\d+"},
                                         {"\\d+{1}", "\\d+"},
                                         {"\\d{3}", "\\d{3}"},
                                         {"-?\\d+\\.\\d+", "-?\\d+\\.\\d+"},
                                         {"a\\+{2}", "a\\+{2}"},
                                         {"a+{0,2}", "a+{0,2}"}})
    EXPECT_EQ(results::engine_pattern(c.stored), c.engine) << c.stored;
}

TEST(IdentifierTable, ValueTextsConvertCorrectlyRounded) {
  struct Case {
    std::string text;
    float value;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Results must be the nearest float: "0.1" must equal 0.1f exactly, a 1 followed by 60 zeros
  // exceeds the float range and gives an infinity with its sign, and 1e-81 is below the smallest
  // float and gives zero.
  for (const Case& c : std::vector<Case>{{"5.9", 5.9f},
                                         {"-2.5", -2.5f},
                                         {"02", 2.0f},
                                         {".5", 0.5f},
                                         {"0.1", 0.1f},
                                         {"1" + std::string(60, '0') + ".0", inf},
                                         {"-1" + std::string(60, '0') + ".0", -inf},
                                         {"0." + std::string(80, '0') + "1", 0.0f}})
    EXPECT_EQ(results::value_float(c.text), c.value) << c.text;
}

TEST(IdentifierTable, MaximumOutputIsMantissaTimesPowerOfTen) {
  // The assertion pins index 10 to the maximum output row, so a reordered table fails here rather
  // than testing the wrong setter.
  const auto& row = results::shared_identifiers()[10];
  ASSERT_EQ(row.phrase_pattern, "Uncalibrated maximum output signal in dB:");
  struct Case {
    std::vector<std::string> values;
    float expected;
  };
  // The two values are mantissa and exponent: {"0.5000","-01"} gives 0.5 × 10^-1 = 0.05, and 0.5 ×
  // 10^99 exceeds the float range, giving infinity.
  for (const Case& c : std::vector<Case>{{{"0.5000", "-01"}, std::pow(10.0f, -1.0f) * 0.5f},
                                         {{"0.1234", "02"}, std::pow(10.0f, 2.0f) * 0.1234f},
                                         {{"0.5", "99"}, std::numeric_limits<float>::infinity()}}) {
    ResultsMetadata record;
    row.value_setter(record, c.values);
    EXPECT_EQ(record.maxOutput, c.expected) << c.values[0] << "E" << c.values[1];
  }
  ResultsMetadata zero;
  // With exponent 99 the power of ten is already infinite in float, and 0 × infinity gives NaN
  // rather than zero.
  row.value_setter(zero, std::vector<std::string>{"0.0", "99"});
  EXPECT_TRUE(std::isnan(zero.maxOutput));
}

// The identifier pass over a text with the probe rows selected.
std::optional<std::string> probe_rows_on(const std::string& text, ResultsMetadata& record) {
  // probe_pass fills rows with the identifier rows for the probe the text names; identifier_pass
  // then reads their values into record.
  std::vector<const ReportIdentifier*> rows;
  results::probe_pass(text, record, rows);
  return error_of(results::identifier_pass(text, rows, record));
}

TEST(ReportParser, ProbeTypeComesFromTheFirstPhrase) {
  ResultsMetadata record;
  const std::string text =
      "SH type with beam angle: 45.0\r\nRectangular probe with sides in x and y dirs: 8.0 9.0\r\n"
      "SV type with beam angle: 30.0\r\n";
  // The first phrase is SH, so type 2 and angle 45.0 are kept; the SV line after the rectangle
  // sizes does not change them.
  ASSERT_EQ(probe_rows_on(text, record), std::nullopt);
  ASSERT_TRUE(record.probe.waveProperties);
  EXPECT_EQ(record.probe.waveProperties->typeOfProbe, 2u);
  EXPECT_EQ(record.probe.waveProperties->angle, 45.0f);
  EXPECT_EQ(record.probe.waveProperties->size.y, 9.0f);
}

TEST(ReportParser, ASecondProbeTypeInTheWindowFails) {
  ResultsMetadata record;
  // The "L" straight after the SH phrase lies inside that phrase's value window, where the pattern
  // (SV|SH|L) sees a second probe type, so the single field is reported as unmatched.
  const std::string text =
      "SH type with beam angle:L 5.0\r\nRectangular probe with sides in x and y dirs: 8.0 9.0\r\n";
  EXPECT_EQ(probe_rows_on(text, record), "Failed to match 1 fields at '(SV type with beam angle:|SH type "
                                         "with beam angle:|L type with beam angle:)' "
                                         "with pattern '(SV|SH|L)'");
}

// Windows that run past the end of the text or end inside a multi-byte character are cut
// back to whole characters within the text.
TEST(ReportParser, WindowsAreClampedToTheText) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> error;
    // frequency and bandwidth are the expected values, checked only when no error is expected.
    float frequency, bandwidth;
  };
  // The window covers the 15 bytes after the phrase: " 2.0 0.5  " is 10 bytes, two "é" add 4, and
  // the 15th is the first byte of the third "é". The last case has 13 spaces, so "2.0" runs to
  // byte 16, past the window.
  const std::vector<Case> cases{
      {"ends right after the values", "Frequency and bandwidth: 2.0 0.5", std::nullopt, 2.0f, 0.5f},
      {"ends inside the window", "Frequency and bandwidth: 2.0", "Failed to match 2 fields", 0, 0},
      // The window's 15 bytes end in the middle of the third "é".
      {"ends inside a character", "Frequency and bandwidth: 2.0 0.5  \xc3\xa9\xc3\xa9\xc3\xa9 9.0",
       std::nullopt, 2.0f, 0.5f},
      {"values past the window", "Frequency and bandwidth:             2.0 0.5", "Failed to match 2 fields",
       0, 0},
  };
  // Shared row 3 is the frequency and bandwidth row, with two values.
  const std::vector<const ReportIdentifier*> rows{&results::shared_identifiers()[3]};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResultsMetadata record;
    const auto error = error_of(results::identifier_pass(c.text, rows, record));
    if (c.error) {
      ASSERT_TRUE(error);
      // Only the start of the error is compared, because the rest names the phrase and pattern,
      // which these cases do not pin down.
      EXPECT_EQ(error->substr(0, c.error->size()), *c.error);
    } else {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(record.probe.frequency, c.frequency);
      EXPECT_EQ(record.probe.bandwidth, c.bandwidth);
    }
  }
}

TEST(ReportParser, PhrasePatternsReadAcrossCrLfAndAnchorAtTheFirstOccurrence) {
  const std::string text =
      "Scan along x axis, start, end and increment\r\n in mm (0 is above the defect): 1.0 9.0 2.0\r\n"
      "Scan along x axis, start, end and increment\r\n in mm (0 is above the defect): 5.0 6.0 7.0\r\n";
  // Shared row 1 is the x scan row, whose phrase spans a "\r\n" line break.
  const std::vector<const ReportIdentifier*> rows{&results::shared_identifiers()[1]};
  ResultsMetadata record;
  ASSERT_EQ(error_of(results::identifier_pass(text, rows, record)), std::nullopt);
  // The values come from the first of the two occurrences (1.0, 9.0, 2.0), not the second (5.0,
  // 6.0, 7.0).
  EXPECT_EQ(record.coordinates.x.start, 1.0f);
  EXPECT_EQ(record.coordinates.x.increment, 2.0f);
  // A bare line feed is no "\r\n": the phrase is not found.
  ResultsMetadata other;
  // The error quotes the phrase pattern with its escaped "\r\n" and parentheses, as the table
  // stores it.
  EXPECT_EQ(error_of(results::identifier_pass(
                "Scan along x axis, start, end and increment\n in mm (0 is above the defect): 1.0 9.0 2.0",
                rows, other)),
            "Failed to find identifier 'Scan along x axis, start, end and increment\\r\\n.+\\(0 is above the "
            "defect\\):' "
            "in the provided path");
}

} // namespace
} // namespace kv::test
