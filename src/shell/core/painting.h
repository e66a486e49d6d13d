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

// Where the web view paints. With a software renderer, GPU painting runs every painting thread
// through that renderer's shader compiler and a GPU resource cache, both of which have taken the
// web process down under load, and it paints no faster than the CPU does; so there the program
// sets the CPU painting variable for its web processes, and draws 2D canvases on the CPU too,
// since an accelerated canvas goes through the same cache on the page's own thread. WebGL and
// the compositor keep using GL, so the 3D view is unaffected. A painting mode the user set
// stands, and canvases follow it.
struct PaintingChoice {
  bool set_cpu_rendering = false;
  bool canvas_on_cpu = false;
};
PaintingChoice choose_painting(const PaintingFacts& facts);

// Chooses from this process's facts and sets the CPU painting variable where the choice asks
// for it; called before any web process starts, since they take it from the environment.
PaintingChoice apply_painting();

} // namespace kv::shell
