// Long replies are written in pieces on several threads; the text must be the one a plain
// writer makes, item for item, wherever the piece borders fall.
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/replies.h"
#include "base/json_writer.h"

namespace kv {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The value of item i: ordinary samples with a non-finite one now and then.
float sample(std::size_t i) {
  if (i % 997 == 13) return kNaN;
  if (i % 1999 == 7) return -kInf;
  return std::sin(0.01f * static_cast<float>(i)) * 1e-3f * static_cast<float>(i % 113);
}

// A plain one-item-at-a-time writer of the same form, to compare against.
std::string plain_floats(const std::vector<float>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    write_json_float(out, values[i]);
  }
  return out + "]";
}

// The same for rows of three, [[a,b,c],...].
std::string plain_triples(const std::vector<float>& values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); i += 3) {
    if (i) out += ',';
    out += '[';
    write_json_float(out, values[i]);
    out += ',';
    write_json_float(out, values[i + 1]);
    out += ',';
    write_json_float(out, values[i + 2]);
    out += ']';
  }
  return out + "]";
}

const std::size_t kSizes[] = {0,
                              1,
                              kJsonListPiece - 1,
                              kJsonListPiece,
                              kJsonListPiece + 1,
                              2 * kJsonListPiece,
                              7 * kJsonListPiece + 5,
                              23 * kJsonListPiece + kJsonListPiece / 2};

TEST(LongReplies, FloatListIsThePlainTextAtEverySize) {
  for (const std::size_t n : kSizes) {
    std::vector<float> values(n);
    for (std::size_t i = 0; i < n; ++i)
      values[i] = sample(i);
    const std::string text = json_float_list(values);
    ASSERT_EQ(text, plain_floats(values)) << n << " values";
    ASSERT_TRUE(nlohmann::json::accept(text)) << n << " values";
  }
}

TEST(LongReplies, RowsOfThreeAreThePlainTextAtEverySize) {
  for (const std::size_t n : kSizes) {
    FloatRows rows{3, {}};
    for (std::size_t i = 0; i < n; ++i)
      rows.values.insert(rows.values.end(),
                         {static_cast<float>(i / 301) - 150.0f, static_cast<float>(i % 301), sample(i)});
    const std::string text = json_float_rows(rows);
    ASSERT_EQ(text, plain_triples(rows.values)) << n << " points";
  }
}

// Scans of uneven lengths, empty ones among them, so that pieces begin inside a scan, at its
// first sample, and after empty scans.
TEST(LongReplies, SectionViewReplyIsThePlainTextOfItsPoints) {
  struct Case {
    const char* name;
    std::vector<std::size_t> lengths;
  };
  const Case cases[] = {
      {"no scans", {}},
      {"only empty scans", {0, 0, 0}},
      {"one short scan", {5}},
      {"one scan over several pieces", {3 * kJsonListPiece + 17}},
      {"scans ending on piece borders", {kJsonListPiece, kJsonListPiece, 0, kJsonListPiece}},
      {"uneven scans with empty ones", {1200, 0, 0, 40000, 7, 0, 16383, 16385, 1, 25000, 0}},
      {"a side view of 101 positions", std::vector<std::size_t>(101, 1200)},
  };
  for (const auto& c : cases) {
    // The scans side by side in one buffer, as a load keeps them, and the view's points.
    std::size_t n = 0;
    for (const auto length : c.lengths)
      n += length;
    std::shared_ptr<float[]> buffer(new float[std::max<std::size_t>(n, 1)]);
    std::vector<float> points;
    SectionView view;
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      const float position = static_cast<float>(i) * 0.5f - 3.0f;
      for (std::size_t k = 0; k < c.lengths[i]; ++k) {
        buffer[at + k] = sample(at + k);
        points.insert(points.end(), {position, static_cast<float>(k), buffer[at + k]});
      }
      view.append(position, SignalView(buffer, buffer.get() + at, c.lengths[i]));
      at += c.lengths[i];
    }
    ASSERT_EQ(view.size(), n) << c.name;
    const std::string text = json_float_rows(section_view_rows(view));
    ASSERT_EQ(text, plain_triples(points)) << c.name;
    ASSERT_TRUE(nlohmann::json::accept(text)) << c.name;
  }
}

// The view replies as rows: the numbers a reader takes from their text, one by one.
TEST(LongReplies, ViewRowsReadBackAsTheirText) {
  std::shared_ptr<float[]> buffer(new float[6 * 5000]);
  for (std::size_t i = 0; i < 6 * 5000; ++i)
    buffer[i] = sample(i);
  SectionView view;
  std::size_t n = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    const std::size_t length = i == 3 ? 0 : 5000;
    view.append(static_cast<float>(i) - 3.5f, SignalView(buffer, buffer.get() + n, length));
    n += length;
  }
  const FloatRows rows = section_view_rows(view);
  ASSERT_EQ(rows.width, 3u);
  ASSERT_EQ(rows.values.size(), 3 * n);
  std::vector<double> read(rows.values.size());
  json_floats_read_back(rows.values, read.data());
  const auto parsed = nlohmann::json::parse(json_float_rows(rows));
  ASSERT_EQ(parsed.size(), n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t k = 0; k < 3; ++k) {
      const auto& item = parsed[i][k];
      const double got = read[3 * i + k];
      if (item.is_null())
        ASSERT_TRUE(std::isnan(got)) << i;
      else
        ASSERT_EQ(got, item.get<double>()) << i << " " << item.dump();
    }
}

} // namespace
} // namespace kv
