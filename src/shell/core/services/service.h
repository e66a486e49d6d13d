#pragma once

// What the services of this folder share: their base, and the reading of their arguments.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/core/desktop.h"
#include "shell/core/shell.h"

namespace kv::shell {

// The text argument `key` of a call, or nothing when it is missing or not a text.
std::optional<std::string> text_arg(const nlohmann::json& args, std::string_view key);

// A failure of the platform that may come without words gets the service's own.
std::string failure_text(const std::string& error, std::string_view fallback);

// The base of the services: the name, and the application whose context holds the scopes.
class Service : public Plugin {
public:
  explicit Service(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  Result<> init(App& app) override {
    app_ = &app;
    return Done{};
  }

protected:
  std::string_view name_;
  App* app_ = nullptr;
};

// A service that makes platform calls through `desktop`.
class DesktopService : public Service {
public:
  DesktopService(std::string_view name, Desktop& desktop) : Service(name), desktop_(desktop) {}

protected:
  Desktop& desktop_;
};

} // namespace kv::shell
