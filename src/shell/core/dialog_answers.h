#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kv::shell {

// Scripted answers for the native dialogs, for end-to-end runs only: the shell uses them when
// started with --automation and given an answer file, never otherwise. The answer file holds
// one JSON value per line (a path text, a list of them, or null for a cancelled dialog); each
// dialog takes the first line and the file keeps the rest. With no line left, the real dialog
// is shown. Every dialog asked for, answered or not, is appended to the record file beside
// it ("<answer file>.asked") as one JSON line, so a test can see what was asked.
class DialogAnswers {
public:
  explicit DialogAnswers(std::string answer_file);

  // The next scripted answer as JSON text, taken off the file; none when the file is missing
  // or empty. A line that is not JSON answers as a cancelled dialog.
  std::optional<std::string> take();

  // Appends one request ({"op", "options"}) or message to the record file.
  void record(const nlohmann::json& entry) const;

private:
  std::string answer_file_;
};

} // namespace kv::shell
