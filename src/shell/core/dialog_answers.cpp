#include "shell/core/dialog_answers.h"

#include <fstream>
#include <sstream>

#include "base/native_path.h"

namespace kv::shell {

DialogAnswers::DialogAnswers(std::string answer_file) : answer_file_(std::move(answer_file)) {}

std::optional<std::string> DialogAnswers::take() {
  const auto file = native_path(answer_file_);
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string first;
  std::ostringstream rest;
  bool found = false;
  for (std::string line; std::getline(in, line);) {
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
  std::ofstream(file, std::ios::trunc) << rest.str();
  const auto value = nlohmann::json::parse(first, nullptr, false);
  return value.is_discarded() ? std::string("null") : value.dump();
}

void DialogAnswers::record(const nlohmann::json& entry) const {
  std::ofstream(native_path(answer_file_ + ".asked"), std::ios::app) << entry.dump() << '\n';
}

} // namespace kv::shell
