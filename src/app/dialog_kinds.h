// The dialog window kinds: the size each kind opens at and whether its
// height follows its content. Both tables are fixed and only read.
//
// A content-sized dialog takes the height its page reports plus the
// window's non-page height, rounded up and kept between
// kMinContentSizedDialogHeight and its table height.
//
// Thread safety: immutable tables; safe from any thread.
#pragma once

#include <optional>
#include <string_view>

namespace folivant::app {

// Pixels, in the units the window shell sizes windows in.
struct dialogWindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const dialogWindowSize&) const = default;
};

// Smallest heights a dialog window may be given.
inline constexpr int kMinContentSizedDialogHeight = 160;
inline constexpr int kMinDialogHeight = 200;

// The kind's opening size; none for a name that is not a dialog kind
// (compared exactly: lower case, with hyphens).
std::optional<dialogWindowSize> dialogSize(std::string_view kind);
// Whether the kind's height follows its content; false for unknown kinds.
bool dialogContentSized(std::string_view kind);
// The minimum height of a dialog of the kind.
int dialogMinHeight(std::string_view kind);
// The height a content-sized dialog takes for a reported content height and
// the window's non-page height; none for an unknown kind, a kind that is not
// content-sized, or a height that is not a finite number.
std::optional<int> contentSizedDialogHeight(std::string_view kind, double contentHeight, double chromeHeight);

}  // namespace folivant::app
