/*
 * Breaks both texts into a number list and a suffix, then lets the numbers decide and looks at the
 * suffixes only when every number ties. Splitting never reports an error: an unreadable piece just
 * ends the list, so malformed text still gets a place in the order. Both sides go through the same
 * splitting, which keeps the result consistent when the arguments are swapped.
 */
#include "update/compare.h"

#include <algorithm>
#include <limits>

#include "base/utf8.h"

namespace folivant::update {
namespace {

// A piece of digits only (after trimming) that fits int64; false otherwise.
bool readPiece(std::string_view piece, int64_t& out) {
  piece = base::TrimSpace(piece);
  if (piece.empty()) return false;
  int64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
    int d = c - '0';
    // Tests before multiplying, because signed overflow is undefined. With v = 922337203685477580,
    // a next digit 7 gives exactly the int64 maximum and passes, while 8 is refused.
    if (v > (std::numeric_limits<int64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

}  // namespace

SplitVersion splitVersion(std::string_view v) {
  SplitVersion out;
  v = base::TrimSpace(v);
  if (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  v = base::TrimSpace(v);
  std::string_view numeric = v;
  if (std::size_t sep = v.find_first_of("-+"); sep != std::string_view::npos) {
    numeric = v.substr(0, sep);
    out.suffix = std::string(v.substr(sep + 1));
  }
  while (true) {
    std::size_t dot = numeric.find('.');
    int64_t n = 0;
    if (!readPiece(numeric.substr(0, dot), n)) break;
    out.numbers.push_back(n);
    // The last piece has no dot after it; without this stop, npos + 1 would wrap to 0 and the same
    // piece would be read forever.
    if (dot == std::string_view::npos) break;
    numeric.remove_prefix(dot + 1);
  }
  return out;
}

int Compare(std::string_view a, std::string_view b) {
  SplitVersion va = splitVersion(a);
  SplitVersion vb = splitVersion(b);
  std::size_t n = std::max(va.numbers.size(), vb.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    int64_t x = i < va.numbers.size() ? va.numbers[i] : 0;
    int64_t y = i < vb.numbers.size() ? vb.numbers[i] : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  if (va.suffix == vb.suffix) return 0;
  if (va.suffix.empty()) return 1;
  if (vb.suffix.empty()) return -1;
  // std::string compares char_traits<char>, which orders as unsigned bytes.
  return va.suffix > vb.suffix ? 1 : -1;
}

}  // namespace folivant::update
