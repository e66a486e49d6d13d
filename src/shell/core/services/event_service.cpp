// The "event" service: which window's page listens for which event, and events sent by the
// pages to every listening window or to one.

#include <memory>

#include "shell/core/services/service.h"
#include "shell/core/services/services.h"

namespace kv::shell {

namespace {

// Checks each operation's arguments before it reaches the event bus; a bad argument rejects the
// call but still returns true, so only unknown operations come back unhandled.
class EventService final : public Service {
public:
  EventService() : Service("event") {}
  bool handle(PluginCall& call) override {
    auto& bus = app_->events();
    const auto& a = call.args;
    if (call.operation == "listen") {
      if (!a.contains("event") || !a["event"].is_string())
        return call.responder.reject("event name missing"), true;
      // The listener id from the bus is answered as its decimal text, the number unlisten later
      // expects.
      call.responder.resolve(
          std::to_string(bus.listen(call.origin.window_label, a["event"].get<std::string>())));
    } else if (call.operation == "unlisten") {
      // Only an unsigned JSON integer is taken as an id, so a negative or fractional one is
      // refused.
      if (!a.contains("id") || !a["id"].is_number_unsigned())
        return call.responder.reject("listener id missing"), true;
      bus.unlisten(call.origin.window_label, a["id"].get<std::uint64_t>());
      call.responder.resolve("null");
    } else if (call.operation == "emit" || call.operation == "emit_to") {
      if (!a.contains("event") || !a["event"].is_string())
        return call.responder.reject("event name missing"), true;
      const auto event = a["event"].get<std::string>();
      // The payload travels as its serialized JSON text; an absent payload becomes the text null.
      const auto payload = a.contains("payload") ? a["payload"].dump() : std::string("null");
      // Only emit_to needs a target, checked after the event, so a call missing both reports the
      // missing event.
      if (call.operation == "emit_to" && (!a.contains("target") || !a["target"].is_string()))
        return call.responder.reject("target missing"), true;
      const auto sent = call.operation == "emit"
                            ? bus.emit(event, payload)
                            : bus.emit_to(a["target"].get<std::string>(), event, payload);
      if (sent.ok())
        call.responder.resolve("null");
      else
        call.responder.reject(sent.error());
    } else {
      return false;
    }
    return true;
  }
};

} // namespace

std::unique_ptr<Plugin> make_event_service() {
  return std::make_unique<EventService>();
}

} // namespace kv::shell
