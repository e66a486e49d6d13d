/*
 * Tests the scripted answers for file and message dialogs. Each line of an answers file is taken
 * from the front as one dialog's answer, and the rest of the file is rewritten. An empty or
 * missing queue means the real dialog is shown, while each request is appended to a side file.
 * Question boxes take only lines that hold a button choice and leave any other line queued.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/core/dialog_answers.h"
#include "support/temp_folder.h"

namespace kv::shell {
namespace {

// Reads a whole file as text. A missing file gives an empty string.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The queue holds a JSON string, an empty line, `null`, an array and a non-JSON line. The empty
// line is skipped rather than taken as an answer. The broken line is turned into "null", which
// acts as a cancel. Each take removes only one line from the file.
TEST(DialogAnswers, AnswersFromTheFrontOfTheQueueUntilItIsEmpty) {
  test::TempFolder dir;
  const auto file = dir.path() / "answers";
  std::ofstream(file) << "\"/docs/a.kvproj\"\n\nnull\n[\"/x\",\"/y\"]\nnot json\n";
  DialogAnswers answers(file.string());
  EXPECT_EQ(answers.take(), std::optional<std::string>(R"("/docs/a.kvproj")"));
  EXPECT_EQ(read(file), "null\n[\"/x\",\"/y\"]\nnot json\n") << "the rest stays queued";
  EXPECT_EQ(answers.take(), std::optional<std::string>("null"));
  EXPECT_EQ(answers.take(), std::optional<std::string>(R"(["/x","/y"])"));
  EXPECT_EQ(answers.take(), std::optional<std::string>("null")) << "a broken line cancels";
  EXPECT_EQ(answers.take(), std::nullopt) << "then the real dialog is shown";
}

// With no answers file, `take` gives nothing and the real dialog is used. Every `record` appends
// one compact JSON line to the file with ".asked" added to its name. Keys come out in sorted
// order, as the "message" line shows.
TEST(DialogAnswers, WithoutAFileShowsTheRealDialogAndRecordsEveryRequest) {
  test::TempFolder dir;
  DialogAnswers answers((dir.path() / "answers").string());
  EXPECT_EQ(answers.take(), std::nullopt);
  answers.record({{"op", "save"}, {"options", {{"defaultPath", "/docs"}}}});
  answers.record({{"op", "message"}, {"message", "Export project failed"}});
  EXPECT_EQ(read(dir.path() / "answers.asked"),
            "{\"op\":\"save\",\"options\":{\"defaultPath\":\"/docs\"}}\n"
            "{\"message\":\"Export project failed\",\"op\":\"message\"}\n");
}

// `take_button` looks only at the front line. A line that is not a button object is left in place
// for the next `take`. A null button, or one not among the given labels, gives "null". A known
// label gives its JSON-quoted text.
TEST(DialogAnswers, AQuestionTakesOnlyAButtonLineAndLeavesAPathForTheDialogAfterIt) {
  test::TempFolder dir;
  const auto file = dir.path() / "answers";
  const std::vector<std::string> buttons{"Save", "Don't save", "Cancel"};
  std::ofstream(file) << "\"/docs/b.kvproj\"\n{\"button\": \"Don't save\"}\n{\"button\": null}\n"
                         "{\"button\": \"Maybe\"}\n{\"button\": \"Save\"}\n";
  DialogAnswers answers(file.string());
  EXPECT_EQ(answers.take_button(buttons), std::nullopt) << "a path is no answer to a question";
  EXPECT_EQ(answers.take(), std::optional<std::string>(R"("/docs/b.kvproj")")) << "it waits for its dialog";
  EXPECT_EQ(answers.take_button(buttons), std::optional<std::string>(R"("Don't save")"));
  EXPECT_EQ(answers.take_button(buttons), std::optional<std::string>("null")) << "closed without a choice";
  EXPECT_EQ(answers.take_button(buttons), std::optional<std::string>("null")) << "no such button";
  EXPECT_EQ(read(file), "{\"button\": \"Save\"}\n");
  EXPECT_EQ(answers.take_button(buttons), std::optional<std::string>(R"("Save")"));
  EXPECT_EQ(answers.take_button(buttons), std::nullopt) << "then the real box is shown";
}

} // namespace
} // namespace kv::shell
