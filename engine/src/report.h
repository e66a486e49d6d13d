// The engine's text report utPelmin.txt: English phrases, each followed by its values inside
// a fixed number of bytes, lines ending in CR LF.
#pragma once

#include <string>
#include <vector>

#include "physics.h"
#include "quordat.h"

namespace quorsix {

// Values written blank-separated with as many decimals (at most max_decimals, at least one)
// as fit into width bytes, padded with blanks to exactly width. `values` are replaced by what
// the text reads back as, so that the model computes with what the report states.
// Throws InputError when even one decimal does not fit.
std::string fit_values(std::vector<double>& values, std::size_t width, int max_decimals, const char* what,
                       int min_decimals = 1);

// A value as mantissa and decimal exponent, as 0.1234E+02.
std::string exponent_text(double value);

struct ReportValues {
  std::vector<double> x_axis, y_axis; // start, end, increment as the report states them
  std::vector<double> time;           // start, end, increment as the report states them
  int frequencies = 0;
};

class Report {
public:
  // Writes every line that the input decides; axis and time values are fitted and read back.
  Report(const Input& input, const Model& model, ReportValues& values);
  // The closing lines, once the largest signal is known.
  std::string finish(double max_signal, double amplitude_db, bool calibrated) const;

  const std::string& head() const { return text_; }

private:
  void line(const std::string& text);
  void phrase(const std::string& text, std::vector<double> values, std::size_t width, int decimals = 4);
  std::string text_;
};

} // namespace quorsix
