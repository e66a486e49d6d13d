/*
 * Tests the choice between GPU and CPU painting. `software_renderer` decides from the facts
 * whether the GL renderer is software. `choose_painting` decides whether to set the CPU-rendering
 * variable and whether canvases stay on the CPU. A painting mode the user set is kept as it is,
 * whichever way it points.
 */
#include <gtest/gtest.h>

#include "shell/core/painting.h"

namespace kv::shell {
namespace {

TEST(Painting, PagesAndCanvasesStayOnTheCpuWhenGlIsASoftwareRendererUnlessTheUserChoseAMode) {
  using std::nullopt;
  struct Case {
    const char* what;
    // The facts are, in order: whether a render node exists, a force-software setting, a chosen
    // driver name, and the user's painting mode. An unset setting is `nullopt`.
    PaintingFacts facts;
    bool software;
    bool set_variable;
    bool canvas_on_cpu;
  };
  // GL counts as software when there is no render node, when the force setting is "1" or "true" in
  // any case, or when the driver is llvmpipe or softpipe. "0", "false" and an empty setting leave
  // it off.
  const Case cases[] = {
      {"a GPU", {true, nullopt, nullopt, nullopt}, false, false, false},
      {"no render node", {false, nullopt, nullopt, nullopt}, true, true, true},
      {"software forced", {true, "1", nullopt, nullopt}, true, true, true},
      {"software forced, in words", {true, "True", nullopt, nullopt}, true, true, true},
      {"software turned off", {true, "0", nullopt, nullopt}, false, false, false},
      {"software turned off, in words", {true, "FALSE", nullopt, nullopt}, false, false, false},
      {"software left empty", {true, "", nullopt, nullopt}, false, false, false},
      {"llvmpipe chosen", {true, nullopt, "llvmpipe", nullopt}, true, true, true},
      {"softpipe chosen", {true, nullopt, "softpipe", nullopt}, true, true, true},
      {"a hardware driver chosen", {true, nullopt, "radeonsi", nullopt}, false, false, false},
      // The user's own choice stands, either way.
      {"no render node, GPU painting asked for", {false, nullopt, nullopt, "0"}, true, false, false},
      {"no render node, CPU painting asked for", {false, nullopt, nullopt, "1"}, true, false, true},
      {"a GPU, CPU painting asked for", {true, nullopt, nullopt, "1"}, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(software_renderer(c.facts), c.software) << c.what;
    const PaintingChoice choice = choose_painting(c.facts);
    EXPECT_EQ(choice.set_cpu_rendering, c.set_variable) << c.what;
    EXPECT_EQ(choice.canvas_on_cpu, c.canvas_on_cpu) << c.what;
  }
}

} // namespace
} // namespace kv::shell
