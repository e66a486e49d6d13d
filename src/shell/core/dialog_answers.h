#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kv::shell {

// Scripted answers for the native dialogs, for end-to-end runs only: the shell uses them when
// started with --automation and given an answer file, never otherwise. The answer file holds
// one JSON value per line (a path text, a list of them, or null for a cancelled dialog); each
// dialog takes the first line and the file keeps the rest. A question with buttons of its own
// takes only a line {"button": <label>} ({"button": null} for a box closed without a choice),
// so that a path queued for the dialog after it stays for that dialog. With no line left (for
// a question: no button line first), the real dialog is shown. Every dialog asked for, answered or not, is
// appended to the record file beside it ("<answer file>.asked") as one JSON line, so a test can see what was
// asked.
class DialogAnswers {
public:
  explicit DialogAnswers(std::string answer_file);

  // The next scripted answer as JSON text, taken off the file; none when the file is missing
  // or empty. A line that is not JSON answers as a cancelled dialog.
  std::optional<std::string> take();

  // The answer of a question with these buttons as JSON text (the chosen label, or null for a
  // box closed without a choice or a label that is none of the buttons), taken off the file;
  // none, and the file left as it is, when its first line is not a button line.
  std::optional<std::string> take_button(const std::vector<std::string>& buttons);

  // Appends one request ({"op", "options"}) or message to the record file.
  void record(const nlohmann::json& entry) const;

private:
  // Takes the first line off the file when `answer` gives its answer for it.
  std::optional<std::string>
  take_first(const std::function<std::optional<std::string>(const std::string& line)>& answer);

  std::string answer_file_;
};

} // namespace kv::shell
