/*
 * Tests the desktop launcher entry update built for an application identifier and a progress
 * value. The progress is kept to the range 0 to 1 and shown only for a finite number. The
 * identifier gives both the ".desktop" application URI and the object path.
 */
#include <gtest/gtest.h>

#include <limits>

#include "shell/core/launcher_entry.h"

namespace kv::shell {
namespace {

// Numbers outside the range are clamped, so 1.7 and 1e308 show as 1 and -0.2 as 0. Anything that
// is not a JSON number, including a numeric string, hides the progress and leaves it at 0.
TEST(LauncherEntry, TheProgressIsTheFractionHeldToItsRangeAndNoneHidesIt) {
  struct Case {
    const char* fraction; // JSON
    double progress;
    bool visible;
  };
  const Case cases[] = {
      {"0", 0, true},        {"0.04", 0.04, true}, {"0.95", 0.95, true}, {"1", 1, true},
      {"1.7", 1, true},      {"-0.2", 0, true},    {"1e308", 1, true},   {"null", 0, false},
      {"\"0.5\"", 0, false}, {"true", 0, false},   {"[0.5]", 0, false},
  };
  for (const auto& c : cases) {
    const auto update = launcher_update("org.kelvara.simulator", nlohmann::json::parse(c.fraction));
    EXPECT_EQ(update.progress, c.progress) << c.fraction;
    EXPECT_EQ(update.progress_visible, c.visible) << c.fraction;
  }
  // A missing argument reads as JSON's null; an overflowing number as infinity, never shown.
  EXPECT_FALSE(launcher_update("a.b", nlohmann::json()).progress_visible);
  EXPECT_FALSE(launcher_update("a.b", std::numeric_limits<double>::infinity()).progress_visible);
  EXPECT_FALSE(launcher_update("a.b", std::numeric_limits<double>::quiet_NaN()).progress_visible);
}

TEST(LauncherEntry, TheEntryIsTheDesktopFileOfTheIdentifier) {
  struct Case {
    const char* identifier;
    const char* app_uri;
    const char* object_path;
  };
  const Case cases[] = {
      {"org.kelvara.simulator", "application://org.kelvara.simulator.desktop",
       "/org/kelvara/simulator/LauncherEntry"},
      {"org.my-app.x", "application://org.my-app.x.desktop", "/org/my_app/x/LauncherEntry"},
      {"a..b.", "application://a..b..desktop", "/a/b/LauncherEntry"},
      {"", "application://.desktop", "/LauncherEntry"},
  };
  for (const auto& c : cases) {
    const auto update = launcher_update(c.identifier, 0.5);
    EXPECT_EQ(update.app_uri, c.app_uri) << c.identifier;
    EXPECT_EQ(update.object_path, c.object_path) << c.identifier;
  }
  EXPECT_EQ(desktop_entry_id("org.kelvara.simulator"), "org.kelvara.simulator.desktop");
}

} // namespace
} // namespace kv::shell
