/*
 * Tests the JSON writers for floats, byte lists and strings, and the functions that say what a
 * reader makes of the written floats. Each float becomes the shortest text that reads back to the
 * same bits, in plain decimal for middling magnitudes and exponent form otherwise, with null for
 * non-finite values. Lists and rows join these texts compactly. The read-back functions are
 * checked against strtod on the same text. nlohmann::json parses or accepts the outputs to confirm
 * they are valid JSON.
 */
#include "base/json_writer.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

namespace kv {
namespace {

// Collects write_json_float's appended text into a fresh string, so each check sees one value's
// text alone.
std::string float_text(float v) {
  std::string out;
  write_json_float(out, v);
  return out;
}

struct FloatCase {
  float value;
  const char* text;
};

// The cases pin where the notation switches: 1e-6 is still "0.000001" and 1e12 still a plain
// decimal ending in ".0", while 9.9e-7 and 1e13 take exponent form with no "+" and no leading
// zeros. NaN and both infinities become null, since JSON has no token for them.
TEST(JsonFloat, WritesTheShortestTextInTheReplyNotation) {
  const FloatCase cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {1.0f, "1.0"},
      {-4.0f, "-4.0"},
      {100.0f, "100.0"},
      {12.5f, "12.5"},
      {5.9f, "5.9"},
      {0.1f, "0.1"},
      {0.25f, "0.25"},
      {0.000125f, "0.000125"},
      {1e-6f, "0.000001"},
      {0.000025f, "0.000025"},
      {9.9e-7f, "9.9e-7"},
      {1e-7f, "1e-7"},
      {2.5e-7f, "2.5e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {1.5e13f, "1.5e13"},
      {16777216.0f, "16777216.0"},
      {FLT_MAX, "3.4028235e38"},
      {-FLT_MAX, "-3.4028235e38"},
      {FLT_MIN, "1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::nanf(""), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(float_text(c.value), c.text) << "for bits " << std::bit_cast<std::uint32_t>(c.value);
}

TEST(JsonFloat, EveryFiniteFloatReadsBackBitIdentical) {
  std::mt19937 rng(20261215);
  std::uniform_int_distribution<std::uint32_t> bits;
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    const float v = std::bit_cast<float>(bits(rng));
    if (!std::isfinite(v)) continue;
    const std::string text = float_text(v);
    // The text must be a JSON number, and must parse back to the same bits.
    const auto parsed = nlohmann::json::parse(text);
    // A text such as "1e-7" or "1.0" must parse as a float rather than an integer, which is why
    // whole numbers keep their ".0".
    ASSERT_TRUE(parsed.is_number_float()) << text;
    const float back = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(v)) << text;
    ++checked;
  }
  EXPECT_GT(checked, 190000);
}

TEST(JsonFloat, ListsAreCompact) {
  const float samples[] = {0.5f, -0.25f, 0.0f};
  EXPECT_EQ(json_float_list(samples), "[0.5,-0.25,0.0]");
  EXPECT_EQ(json_float_list({}), "[]");
  // Width 3 gives one nested array per three values; an empty value vector gives "[]", not "[[]]".
  EXPECT_EQ(json_float_rows({3, {-4, 6, 0.25f, -3, 6, 1.5f}}), "[[-4.0,6.0,0.25],[-3.0,6.0,1.5]]");
  EXPECT_EQ(json_float_rows({3, {}}), "[]");
}

TEST(JsonBytes, AreTheListOfTheirValuesAsAJsonReaderReadsIt) {
  EXPECT_EQ(json_byte_list(""), "[]");
  EXPECT_EQ(json_byte_list(std::string("\0", 1)), "[0]");
  EXPECT_EQ(json_byte_list("\xff"), "[255]");
  // Bytes are written as unsigned values, so "\xff" is 255 even where char is signed.
  EXPECT_EQ(json_byte_list(std::string("\x01\xff\0\x0a\x63", 5)), "[1,255,0,10,99]");
  // Every value, each at the end of the text too (where its digits are nearest the end of the
  // room), and a long random file.
  std::string all;
  for (int v = 0; v < 256; ++v) {
    all += static_cast<char>(v);
    const std::string one(1, static_cast<char>(v));
    ASSERT_EQ(json_byte_list(one), "[" + std::to_string(v) + "]");
  }
  std::mt19937 random(7);
  std::string file(1 << 20, '\0');
  for (auto& c : file)
    c = static_cast<char>(random());
  // The inputs are every byte value, a 1 MiB random file, and an odd-length slice ending in a
  // one-digit value, so the list ends at different offsets of its output.
  for (const std::string& bytes : {all, file, file.substr(0, 12345) + "\x05"}) {
    const auto parsed = nlohmann::json::parse(json_byte_list(bytes));
    ASSERT_EQ(parsed.size(), bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
      ASSERT_EQ(parsed[i].get<int>(), static_cast<unsigned char>(bytes[i])) << i;
  }
}

// Every seventh value is -1.1754944e-38, among the longest float texts, so item lengths vary along
// the list; each item parsed back must equal its float.
TEST(JsonFloat, LongListsSurviveTheirBufferBoundaries) {
  std::vector<float> values;
  for (int i = 0; i < 50000; ++i)
    values.push_back(i % 7 == 0 ? -1.1754944e-38f : static_cast<float>(i) * 0.37f);
  const auto parsed = nlohmann::json::parse(json_float_list(values));
  ASSERT_EQ(parsed.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i)
    ASSERT_EQ(parsed[i].get<float>(), values[i]) << i;

  FloatRows points{3, {}};
  for (int i = 0; i < 20000; ++i)
    points.values.insert(points.values.end(), {static_cast<float>(i - 10000), static_cast<float>(i % 2000),
                                               1.0f / static_cast<float>(i + 1)});
  const auto triples = nlohmann::json::parse(json_float_rows(points));
  ASSERT_EQ(triples.size(), 20000u);
  for (std::size_t i = 0; i < triples.size(); ++i) {
    ASSERT_EQ(triples[i][0].get<float>(), points.values[3 * i]);
    ASSERT_EQ(triples[i][1].get<float>(), points.values[3 * i + 1]);
    ASSERT_EQ(triples[i][2].get<float>(), points.values[3 * i + 2]);
  }
}

TEST(JsonString, EscapesAndStaysValidJson) {
  struct Case {
    std::string in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nbreak\r\t\b\f", R"("line\nbreak\r\t\b\f")"},
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
      {"\x1f\x7f", "\"\\u001f\x7f\""},
      {"Grüße ✓ 𝄞", "\"Grüße ✓ 𝄞\""},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},                           // a lone invalid byte
      {"cut\xE2\x9C", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},           // a truncated sequence
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                 // an overlong slash
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""}, // a surrogate
  };
  for (const auto& c : cases) {
    std::string out;
    write_json_string(out, c.in);
    EXPECT_EQ(out, c.out);
    EXPECT_TRUE(nlohmann::json::accept(out)) << out;
  }
}

// The empty string is included, and quotes and backslashes must survive the round trip through a
// real parser.
TEST(JsonString, ValidTextsReadBackUnchanged) {
  const std::string texts[] = {"", "\"quoted\" \\ path\\to\\file", "multi\nline\r\n", "ünïcödé ✓"};
  for (const auto& t : texts) {
    std::string out;
    write_json_string(out, t);
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), t);
  }
}

// What a JSON reader makes of the float's text: the correctly rounded double of its digits
// (strtod), NaN for null.
double read_text(float v) {
  const std::string text = float_text(v);
  if (text == "null") return std::numeric_limits<double>::quiet_NaN();
  return std::strtod(text.c_str(), nullptr);
}

// json_float_read_back returns a double and must equal the double strtod makes of the text, not
// the float itself. For example, 0.1f is written "0.1", so the expected value is the double 0.1,
// not the 0.100000001490116 the float holds.
void expect_reads_back(float v) {
  const double want = read_text(v);
  const double got = json_float_read_back(v);
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << float_text(v);
    return;
  }
  // Bit for bit, so that -0.0 stays negative.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
      << float_text(v) << " read back as " << got;
}

// The cases sit around 2^24 = 16777216, where floats stop holding every integer, and at the
// notation thresholds near 1e-6 and 1e13. Others sit at the extremes of the range, including the
// largest subnormal and denorm_min.
TEST(JsonFloatReadBack, IsWhatAReaderMakesOfTheText) {
  const float cases[] = {0.0f,
                         -0.0f,
                         0.1f,
                         -0.1f,
                         1.0f / 3.0f,
                         2.5f,
                         16777215.0f,
                         16777216.0f,
                         16777218.0f,
                         -16777217.0f,
                         8388607.5f,
                         1e13f,
                         1e22f,
                         1e23f,
                         3.4028235e38f,
                         -3.4028235e38f,
                         FLT_MIN,
                         1e-6f,
                         9.999999e-7f,
                         1.17549421e-38f, // largest subnormal
                         std::numeric_limits<float>::denorm_min(),
                         1e-30f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
  for (float v : cases)
    expect_reads_back(v);
  // Every kind of float: random bit patterns over the whole range, and ordinary samples.
  std::mt19937 random(20261215);
  // Each pass checks one random bit pattern, which may be NaN or infinite, and one ordinary value
  // in [-2, 2).
  for (int i = 0; i < 200000; ++i) {
    expect_reads_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
    expect_reads_back(std::uniform_real_distribution<float>(-2.0f, 2.0f)(random));
  }
}

TEST(JsonFloatReadBack, ALongListReadsBackItemForItem) {
  std::vector<float> values(5 * kJsonListPiece + 7);
  std::mt19937 random(7);
  for (auto& v : values)
    v = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
  // The output is pre-filled with -1.0 so that a slot the batch call skips fails the compare. The
  // length 5 * kJsonListPiece + 7 leaves a short last piece. NaN is compared with isnan, since NaN
  // never equals itself.
  std::vector<double> read(values.size(), -1.0);
  json_floats_read_back(values, read.data());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double want = json_float_read_back(values[i]);
    ASSERT_TRUE(std::isnan(want) ? std::isnan(read[i]) : read[i] == want) << i;
  }
}

TEST(JsonFloatRows, TextIsTheListOfItsRows) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Width 1 gives a flat list rather than one-item arrays.
  EXPECT_EQ(json_float_rows({1, {}}), "[]");
  EXPECT_EQ(json_float_rows({3, {}}), "[]");
  EXPECT_EQ(json_float_rows({1, {1.0f, 0.1f, nan}}), "[1.0,0.1,null]");
  EXPECT_EQ(json_float_rows({3, {-4.0f, 6.0f, 0.25f, -3.0f, 6.0f, 1.5f}}),
            "[[-4.0,6.0,0.25],[-3.0,6.0,1.5]]");
  EXPECT_EQ(json_float_rows({2, {1e-7f, -0.0f}}), "[[1e-7,-0.0]]");
}

// No exponent is ever used: 2^64 prints as 18446744073709552000.0, the shortest digits padded with
// zeros, and 2.5e-7 as 0.00000025.
TEST(PlainDoubleText, WholeNumbersKeepAPointAndNothingIsExponential) {
  EXPECT_EQ(plain_double_text(20.0), "20.0");
  EXPECT_EQ(plain_double_text(2.5), "2.5");
  EXPECT_EQ(plain_double_text(-0.5), "-0.5");
  EXPECT_EQ(plain_double_text(1e21), "1000000000000000000000.0");
  EXPECT_EQ(plain_double_text(2.5e-7), "0.00000025");
  EXPECT_EQ(plain_double_text(18446744073709551616.0), "18446744073709552000.0");
}

} // namespace
} // namespace kv
