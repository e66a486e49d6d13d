/*
 * Reads scripted dialog answers from a line-based file and records what was asked. take and
 * take_button both go through take_first, which reads the whole file, lets a callback judge the
 * first non-blank line, and rewrites the file without that line only when the callback answers.
 * Each answer is given as JSON text.
 */
#include "shell/core/dialog_answers.h"

#include <fstream>
#include <sstream>

#include "base/native_path.h"

namespace kv::shell {

DialogAnswers::DialogAnswers(std::string answer_file) : answer_file_(std::move(answer_file)) {}

std::optional<std::string>
DialogAnswers::take_first(const std::function<std::optional<std::string>(const std::string& line)>& answer) {
  const auto file = native_path(answer_file_);
  std::ifstream in(file);
  // A missing or unreadable file gives no answer, and the real dialog is shown.
  if (!in) return std::nullopt;
  std::string first;
  std::ostringstream rest;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
    // Blank lines are skipped, and they are also left out when the rest is written back.
    if (line.empty()) continue;
    if (found) {
      rest << line << '\n';
    } else {
      first = line;
      found = true;
    }
  }
  in.close();
  if (!found) return std::nullopt;
  auto answered = answer(first);
  // The file is rewritten only when the line is taken, so a declined line stays first for the next
  // dialog.
  if (answered) std::ofstream(file, std::ios::trunc) << rest.str();
  return answered;
}

std::optional<std::string> DialogAnswers::take() {
  return take_first([](const std::string& line) -> std::optional<std::string> {
    // This parse does not throw. Unparsable text becomes "null", a cancelled dialog, and dump
    // normalises spacing, so ` [ "a" ]` gives `["a"]`.
    const auto value = nlohmann::json::parse(line, nullptr, false);
    return value.is_discarded() ? std::string("null") : value.dump();
  });
}

std::optional<std::string> DialogAnswers::take_button(const std::vector<std::string>& buttons) {
  return take_first([&buttons](const std::string& line) -> std::optional<std::string> {
    const auto value = nlohmann::json::parse(line, nullptr, false);
    // A first line that is not a button object is declined, and the file is left unchanged.
    if (!value.is_object() || !value.contains("button")) return std::nullopt;
    const auto& label = value["button"];
    for (const auto& button : buttons)
      if (label.is_string() && label.get<std::string>() == button) return label.dump();
    return std::string("null");
  });
}

void DialogAnswers::record(const nlohmann::json& entry) const {
  // The record file is opened in append mode and is created on the first record.
  std::ofstream(native_path(answer_file_ + ".asked"), std::ios::app) << entry.dump() << '\n';
}

} // namespace kv::shell
