#pragma once

#include <optional>
#include <string>

namespace kv::shell {

// What decides where the web view paints: whether the machine has a GPU render node, and the
// variables that force Mesa onto its software renderer or set the painting mode outright.
struct PaintingFacts {
  bool has_render_node = false;
  std::optional<std::string> libgl_always_software; // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> gallium_driver;        // GALLIUM_DRIVER
  std::optional<std::string> cpu_rendering;         // WEBKIT_SKIA_ENABLE_CPU_RENDERING
};

// The variable that keeps the web view's painting on the CPU.
inline constexpr const char* cpu_rendering_variable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// The facts of this process and machine: its environment and /dev/dri.
PaintingFacts read_painting_facts();

// Whether GL here is a software renderer: no render node, or Mesa told to render in software.
bool software_renderer(const PaintingFacts& facts);

// Whether to set the CPU painting variable for the web processes: with a software renderer,
// GPU painting runs every painting thread through that renderer's shader compiler, which has
// taken the web process down under load and paints no faster than the CPU does. WebGL and the
// compositor keep using GL either way, so the 3D view is unaffected. A mode the user set is kept.
bool paint_on_cpu(const PaintingFacts& facts);

} // namespace kv::shell
