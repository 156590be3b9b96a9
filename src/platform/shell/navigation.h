// Where the web view may go. The interface lives under the program's own
// address scheme (folivant://app/); the view never shows another origin, so
// every bound operation stays reachable only from the program's own pages:
//   folivant://app/...        load in the view
//   http:// and https://      hand to the user's browser, stay put
//   anything else             refuse (file:, javascript:, data:, other hosts)
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

namespace folivant::platform::shell {

// The scheme and host the interface's files are served under.
inline constexpr std::string_view kAppScheme = "folivant";
inline constexpr std::string_view kAppHost = "app";
// The start address "/" of a window.
inline constexpr std::string_view kAppRoot = "folivant://app/";

enum class Navigation { Load, Browser, Refuse };

Navigation classifyNavigation(std::string_view url);
// "load", "browser" or "refuse".
std::string_view navigationName(Navigation n);
// True for an address of the program's own pages (same rule as Load).
bool isAppURL(std::string_view url);

}  // namespace folivant::platform::shell
