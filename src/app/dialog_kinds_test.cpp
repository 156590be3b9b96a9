/*
 * Checks the dialog kind table through its public functions: sizes and minimum heights for a
 * sample of kinds, exact name matching, and the rounding and limits of content-sized heights.
 */
#include "app/dialog_kinds.h"

#include <gtest/gtest.h>

#include <limits>

namespace folivant::app {
namespace {

TEST(DialogKinds, SizesAndContentSizing) {
  struct Case {
    const char* kind;
    int width, height;
    bool contentSized;
  };
  const Case cases[] = {
      {"confirm", 460, 260, true},      {"settings", 1040, 760, false}, {"progress", 480, 240, true},
      {"mail-merge", 1050, 800, false}, {"orvane-profile", 580, 650, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto size = dialogSize(c.kind);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(*size, (dialogWindowSize{c.width, c.height}));
    EXPECT_EQ(dialogContentSized(c.kind), c.contentSized);
    EXPECT_EQ(dialogMinHeight(c.kind), c.contentSized ? 160 : 200);
  }
  // Each is a near miss of a real name or empty: wrong case, a trailing space, an underscore for
  // the hyphen.
  for (const char* unknown : {"Settings", "", "confirm ", "page_settings"}) {
    SCOPED_TRACE(unknown);
    EXPECT_FALSE(dialogSize(unknown).has_value());
    EXPECT_FALSE(dialogContentSized(unknown));
  }
}

TEST(DialogKinds, ContentSizedHeightIsRoundedUpAndKeptInRange) {
  // 600 is cut to the table height 240 and 100 is raised to 160. Further down, 170 + 28.5 = 198.5
  // rounds up to 199.
  EXPECT_EQ(contentSizedDialogHeight("progress", 600, 0), 240);
  EXPECT_EQ(contentSizedDialogHeight("progress", 100, 0), 160);
  EXPECT_EQ(contentSizedDialogHeight("confirm", 170.2, 0), 171);
  EXPECT_EQ(contentSizedDialogHeight("confirm", 170, 28.5), 199);
  EXPECT_FALSE(contentSizedDialogHeight("settings", 300, 0).has_value());
  EXPECT_FALSE(contentSizedDialogHeight("confirm", std::numeric_limits<double>::quiet_NaN(), 0).has_value());
}

}  // namespace
}  // namespace folivant::app
