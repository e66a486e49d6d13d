// The "dialog" service: file choosers, messages and questions over the calling window; in a run
// with scripted answers, those answers instead.

#include <cstdlib>
#include <memory>
#include <optional>

#include "base/json_writer.h"
#include "base/native_path.h"
#include "base/text.h"
#include "shell/core/dialog_answers.h"
#include "shell/core/process.h"
#include "shell/core/save_name.h"
#include "shell/core/services/service.h"
#include "shell/core/services/services.h"

namespace kv::shell {

namespace {

std::vector<Desktop::FileFilter> read_filters(const nlohmann::json& filters) {
  std::vector<Desktop::FileFilter> out;
  if (!filters.is_array()) return out;
  for (const auto& f : filters) {
    Desktop::FileFilter filter{f.value("name", std::string()), {}};
    for (const auto& ext : f.value("extensions", nlohmann::json::array()))
      if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

// Scripted dialog answers exist only in a run with --automation that names an answer file.
DialogAnswers* scripted_answers() {
  static std::optional<DialogAnswers> answers = []() -> std::optional<DialogAnswers> {
    const char* file = std::getenv("KELVARA_DIALOG_ANSWERS");
    if (!has_argument("--automation") || !file || !*file) return std::nullopt;
    return DialogAnswers(file);
  }();
  return answers ? &*answers : nullptr;
}

class DialogService final : public DesktopService {
public:
  explicit DialogService(Desktop& desktop) : DesktopService("dialog", desktop) {}
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    if (op == "open" || op == "save") {
      const bool save = op == "save";
      auto filters = read_filters(call.args.value("filters", nlohmann::json()));
      if (DialogAnswers* answers = scripted_answers()) {
        answers->record({{"op", op}, {"options", call.args}});
        if (auto answer = answers->take()) {
          // A scripted name gets what the real dialog would give it under its first filter.
          const auto value = nlohmann::json::parse(*answer);
          if (save && value.is_string() && !filters.empty())
            *answer = json_text(with_filter_extension(value.get<std::string>(), filters.front().extensions));
          return call.responder.resolve(*answer), true;
        }
      }
      const bool directory = !save && call.args.value("directory", false);
      Desktop::FileChooser chooser;
      chooser.kind = save ? Desktop::ChooserKind::Save
                          : (directory ? Desktop::ChooserKind::OpenFolder : Desktop::ChooserKind::Open);
      chooser.title = call.args.value("title", std::string(save ? "Save" : "Open"));
      chooser.filters = std::move(filters);
      // A picker keeps its own filter first and can still show every file.
      if (chooser.kind == Desktop::ChooserKind::Open && !chooser.filters.empty())
        chooser.filters.push_back({"All files", {"*"}});
      if (auto path = text_arg(call.args, "defaultPath"); path && !path->empty()) {
        if (holds_nul(*path)) return call.responder.reject("Path not allowed: " + *path), true;
        chooser.default_path = native_path(*path);
      }
      chooser.multiple = !save && call.args.value("multiple", false);
      desktop_.choose_files_impl(
          call.origin, chooser,
          [responder = std::make_shared<Responder>(std::move(call.responder)),
           multiple = chooser.multiple](std::optional<std::vector<std::string>> chosen) {
            // A chosen name with a "\" in it cannot be handed on as a path text.
            if (chosen)
              for (const auto& path : *chosen)
                if (auto refusal = backslash_name_refusal(path); !refusal.empty())
                  return responder->reject(std::move(refusal));
            if (!chosen)
              responder->resolve("null");
            else if (multiple)
              responder->resolve(nlohmann::json(*chosen).dump());
            else
              responder->resolve(chosen->empty() ? "null" : json_text(chosen->front()));
          });
      return true;
    }
    if (op == "withdraw") {
      auto tag = text_arg(call.args, "tag");
      if (!tag || tag->empty()) return call.responder.reject("tag missing"), true;
      desktop_.withdraw_question_impl(*tag);
      call.responder.resolve("null");
      return true;
    }
    if (op == "message" || op == "ask" || op == "confirm") {
      auto text = text_arg(call.args, "message");
      if (!text) return call.responder.reject("message missing"), true;
      const std::string kind = call.args.value("kind", std::string("info"));
      if (op == "ask" && call.args.contains("buttons")) return ask(call, std::move(*text), kind), true;
      if (DialogAnswers* answers = scripted_answers()) answers->record({{"op", op}, {"message", *text}});
      Desktop::Message message;
      // Shown whole: a NUL would end the text early, a byte that is not UTF-8 would lose it.
      message.text = shown_text(*text, /*keep_layout=*/true);
      message.kind = kind == "error"     ? Desktop::MessageKind::Error
                     : kind == "warning" ? Desktop::MessageKind::Warning
                     : op == "message"   ? Desktop::MessageKind::Info
                                         : Desktop::MessageKind::Question;
      message.buttons = op == "message" ? Desktop::MessageButtons::Ok
                        : op == "ask"   ? Desktop::MessageButtons::YesNo
                                        : Desktop::MessageButtons::OkCancel;
      message.title = shown_text(text_arg(call.args, "title").value_or("Kelvara"));
      if (op == "message") {
        // Stands in for a page's alert: shown, and the page does not wait for it.
        desktop_.show_message_impl(call.origin, message, nullptr);
        call.responder.resolve("null");
        return true;
      }
      desktop_.show_message_impl(call.origin, message,
                                 [responder = std::make_shared<Responder>(std::move(call.responder))](
                                     bool agreed) { responder->resolve(agreed ? "true" : "false"); });
      return true;
    }
    return false;
  }

private:
  // A question with buttons of its own: answers the chosen label, or null for a box closed
  // without a choice.
  void ask(PluginCall& call, std::string text, const std::string& kind) {
    Desktop::Question question;
    const auto& buttons = call.args["buttons"];
    if (!buttons.is_array() || buttons.empty()) return call.responder.reject("buttons missing");
    for (const auto& b : buttons) {
      if (!b.is_string() || b.get<std::string>().empty())
        return call.responder.reject("a button needs a label");
      question.buttons.push_back(b.get<std::string>());
    }
    // Shown whole, as a message is: a NUL would end the text early, a byte that is not UTF-8
    // would lose it.
    question.text = shown_text(text, /*keep_layout=*/true);
    question.title = shown_text(call.args.value("title", std::string("Kelvara")));
    question.tag = call.args.value("tag", std::string());
    question.kind = kind == "error"     ? Desktop::MessageKind::Error
                    : kind == "warning" ? Desktop::MessageKind::Warning
                    : kind == "info"    ? Desktop::MessageKind::Info
                                        : Desktop::MessageKind::Question;
    if (DialogAnswers* answers = scripted_answers()) {
      answers->record({{"op", "ask"}, {"message", text}, {"buttons", question.buttons}});
      if (auto answer = answers->take_button(question.buttons)) return call.responder.resolve(*answer);
    }
    desktop_.ask_impl(call.origin, question,
                      [responder = std::make_shared<Responder>(std::move(call.responder)),
                       labels = question.buttons](std::optional<std::size_t> chosen) {
                        responder->resolve(chosen && *chosen < labels.size() ? json_text(labels[*chosen])
                                                                             : std::string("null"));
                      });
  }
};

} // namespace

std::unique_ptr<Plugin> make_dialog_service(Desktop& desktop) {
  return std::make_unique<DialogService>(desktop);
}

void report_page_stopped(Desktop& desktop, const std::string& label) {
  Desktop::Message message;
  message.kind = Desktop::MessageKind::Error;
  message.title = "Kelvara";
  message.text = page_stopped_text;
  if (DialogAnswers* answers = scripted_answers())
    answers->record({{"op", "message"}, {"message", message.text}});
  desktop.show_message_impl(CallOrigin{label, true}, message, nullptr);
}

} // namespace kv::shell
