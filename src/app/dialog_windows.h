// The pure parts of dialog windows: their window options, the height a
// content-sized dialog takes from its page's layout report, and where a
// resized dialog goes. The operations themselves live on the App
// (settings_topic.cpp).
//
// Thread safety: pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/shell.h"

namespace folivant::app {

// Relay messages longer than this are refused.
inline constexpr std::size_t kMaxDialogMessageBytes = 64u << 20;

// Whether the text is a UUID: 36 characters, hex digits in groups of
// 8-4-4-4-12 joined by hyphens (either case), optionally in braces or after
// "urn:uuid:", or the 32 hex digits alone.
bool isUUID(std::string_view text);

// Escapes a text for use as one query component ("a b&c" → "a+b%26c").
std::string queryEscape(std::string_view text);

// The options of the dialog window for the id and kind (a kind of the
// table): name "dialog-<id>", the page address, the kind's size and
// minimum, frameless and resizable, hidden, on #18181B, the close button off
// for "progress" and "recovery".
platform::shell::WindowOptions dialogWindowOptions(std::string_view id, std::string_view kind, std::string_view title);

// The height a content-sized dialog takes for its page's layout message
// ({"contentHeight":N,"viewport":[innerWidth,innerHeight,ratio]}): the
// window's frame (current height less the page's inner height, at least 0)
// plus the content, rounded up, kept within 160 and `maxHeight`. None when
// the message is no object, the current height is not positive, the
// maximum is below 160 or a number is not positive and finite.
std::optional<int> layoutDialogHeight(const nlohmann::ordered_json& message, int currentHeight, int maxHeight);

// The top of a visible dialog resized from height h to newHeight so that its
// middle stays in place, kept inside the work area when it has a height.
int resizedDialogY(int y, int h, int newHeight, const std::optional<platform::shell::WorkArea>& area);

}  // namespace folivant::app
