/*
 * Matches ids and colours by hand, byte by byte over the whole text, with ASCII range tests that
 * do not depend on the locale. The two colour matchers share one hex scan and differ only in the
 * digit counts they accept.
 */
#include "template/package_values.h"

#include "base/fmt.h"

namespace folivant::tmpl {
namespace {

bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "#" followed by only hex digits, counted.
bool hashHex(std::string_view s, std::size_t& digits) {
  if (s.empty() || s[0] != '#') return false;
  for (char c : s.substr(1)) {
    if (!isHex(c)) return false;
  }
  digits = s.size() - 1;
  return true;
}

}  // namespace

const base::Error& errTemplatePayloadTooLarge() {
  // Built on the first call and shared afterwards; returning the same object is what lets callers
  // match it by identity.
  static const base::Error err = base::NewSentinel(
      base::Sprintf("template payload exceeds the %d byte limit", kMaxTemplatePayloadBytes));
  return err;
}

bool MatchesTemplateID(std::string_view id) {
  // The empty test must precede id[0]. The limit of 128 is the pattern's first character plus up
  // to 127 more.
  if (id.empty() || id.size() > 128 || !isAlnum(id[0])) return false;
  for (char c : id.substr(1)) {
    if (!isAlnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

bool MatchesPaletteColor(std::string_view color) {
  std::size_t n = 0;
  // A lone "#" passes the scan with n = 0, so the count test is what refuses it.
  return hashHex(color, n) && (n == 6 || n == 8);
}

bool MatchesGridColor(std::string_view color) {
  std::size_t n = 0;
  return hashHex(color, n) && (n == 3 || n == 6 || n == 8);
}

}  // namespace folivant::tmpl
