#include <gtest/gtest.h>

#include "shell/core/painting.h"

namespace kv::shell {
namespace {

TEST(Painting, StaysOnTheCpuExactlyWhenGlIsASoftwareRendererAndTheUserSetNoMode) {
  using std::nullopt;
  struct Case {
    const char* what;
    PaintingFacts facts;
    bool software;
    bool cpu;
  };
  const Case cases[] = {
      {"a GPU", {true, nullopt, nullopt, nullopt}, false, false},
      {"no render node", {false, nullopt, nullopt, nullopt}, true, true},
      {"software forced", {true, "1", nullopt, nullopt}, true, true},
      {"software forced, in words", {true, "True", nullopt, nullopt}, true, true},
      {"software turned off", {true, "0", nullopt, nullopt}, false, false},
      {"software turned off, in words", {true, "FALSE", nullopt, nullopt}, false, false},
      {"software left empty", {true, "", nullopt, nullopt}, false, false},
      {"llvmpipe chosen", {true, nullopt, "llvmpipe", nullopt}, true, true},
      {"softpipe chosen", {true, nullopt, "softpipe", nullopt}, true, true},
      {"a hardware driver chosen", {true, nullopt, "radeonsi", nullopt}, false, false},
      // The user's own choice stands, either way.
      {"no render node, GPU painting asked for", {false, nullopt, nullopt, "0"}, true, false},
      {"no render node, CPU painting asked for", {false, nullopt, nullopt, "1"}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(software_renderer(c.facts), c.software) << c.what;
    EXPECT_EQ(paint_on_cpu(c.facts), c.cpu) << c.what;
  }
}

} // namespace
} // namespace kv::shell
