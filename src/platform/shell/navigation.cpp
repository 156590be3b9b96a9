/*
 * Sorts an address by plain text checks on its scheme and authority, without a URL parser.
 * classifyNavigation asks isAppURL first, then tests what is left for a web scheme; whatever
 * matches neither rule ends as Refuse. Both parts are compared in lower case.
 */
#include "platform/shell/navigation.h"

#include <cctype>
#include <string>

namespace folivant::platform::shell {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool hasControlOrSpace(std::string_view s) {
  // Read as unsigned, UTF-8 bytes from 0x80 up pass; as negative signed chars they would count as
  // controls.
  for (unsigned char c : s) {
    if (c <= 0x20 || c == 0x7f) return true;
  }
  return false;
}

}  // namespace

bool isAppURL(std::string_view url) {
  if (hasControlOrSpace(url)) return false;
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || lower(url.substr(0, colon)) != kAppScheme) return false;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // No user information and no port: exactly the program's own host.
  return lower(authority) == kAppHost;
}

Navigation classifyNavigation(std::string_view url) {
  if (isAppURL(url)) return Navigation::Load;
  if (hasControlOrSpace(url)) return Navigation::Refuse;
  std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return Navigation::Refuse;
  std::string scheme = lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);
  if ((scheme == "http" || scheme == "https") && rest.starts_with("//") && rest.size() > 2) {
    return Navigation::Browser;
  }
  return Navigation::Refuse;
}

std::string_view navigationName(Navigation n) {
  switch (n) {
    case Navigation::Load:
      return "load";
    case Navigation::Browser:
      return "browser";
    case Navigation::Refuse:
      break;
  }
  return "refuse";
}

}  // namespace folivant::platform::shell
