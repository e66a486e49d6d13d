/*
 * Decides whether the web view paints on the CPU. Facts are read from /dev/dri and the
 * environment, the software-renderer test judges them, and apply_painting sets the painting
 * variable before any web process starts. A painting variable the user already set overrides the
 * detection.
 */
#include "shell/core/painting.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace kv::shell {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Mesa reads a boolean variable as true for anything but an empty value, "0", "n", "no", "f",
// "false" and "off".
bool mesa_true(const std::optional<std::string>& value) {
  if (!value || value->empty()) return false;
  std::string lower = *value;
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view no : {"0", "n", "no", "f", "false", "off"})
    if (lower == no) return false;
  return true;
}

} // namespace

PaintingFacts read_painting_facts() {
  PaintingFacts facts;
  std::error_code error;
  // A missing or unreadable /dev/dri sets the error code and yields no entries, so has_render_node
  // stays false and the machine counts as rendering in software.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) facts.has_render_node = true;
  facts.libgl_always_software = variable("LIBGL_ALWAYS_SOFTWARE");
  facts.gallium_driver = variable("GALLIUM_DRIVER");
  facts.cpu_rendering = variable(cpu_rendering_variable);
  return facts;
}

bool software_renderer(const PaintingFacts& facts) {
  if (!facts.has_render_node || mesa_true(facts.libgl_always_software)) return true;
  const std::string& driver = facts.gallium_driver.value_or("");
  return driver == "llvmpipe" || driver == "softpipe" || driver == "swrast";
}

PaintingChoice choose_painting(const PaintingFacts& facts) {
  // A value set by the user stands: "0" keeps canvases on the GPU, any other value puts them on
  // the CPU, and the variable is not touched.
  if (facts.cpu_rendering) return {false, *facts.cpu_rendering != "0"};
  const bool cpu = software_renderer(facts);
  return {cpu, cpu};
}

PaintingChoice apply_painting() {
  const PaintingChoice choice = choose_painting(read_painting_facts());
  // The choice asks for this only when the variable was unset, so the 0 (no overwrite) never meets
  // an existing value.
  if (choice.set_cpu_rendering) setenv(cpu_rendering_variable, "1", 0);
  return choice;
}

} // namespace kv::shell
