/*
 * Checks that the splash leaves once and that the flag holds the last value set.
 */
#include "app/internal/main_window_state.h"

#include <gtest/gtest.h>

#include "platform/shell/fake_shell.h"

namespace folivant::app::internal {
namespace {

TEST(MainWindowState, TheSplashIsHandedOutOnceAndTheFlagFollowsTheLastSet) {
  auto splash = std::make_shared<platform::shell::FakeSplash>(nullptr);
  const auto shownAt = std::chrono::steady_clock::time_point(std::chrono::seconds(7));
  MainWindowState s(splash, shownAt);
  EXPECT_EQ(s.takeSplash(), splash);
  EXPECT_EQ(s.takeSplash(), nullptr);
  EXPECT_EQ(s.splashShownAt(), shownAt);

  EXPECT_FALSE(s.unsaved());
  // Set twice but cleared once below: the flag is a plain value, not a count of setters.
  s.setUnsaved(true);
  s.setUnsaved(true);
  EXPECT_TRUE(s.unsaved());
  s.setUnsaved(false);
  EXPECT_FALSE(s.unsaved());

  // With no splash to begin with, the first call already answers null.
  MainWindowState none(nullptr, {});
  EXPECT_EQ(none.takeSplash(), nullptr);
}

}  // namespace
}  // namespace folivant::app::internal
