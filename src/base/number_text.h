// The one reading of a number from a text as people write it in data files
// and data fields: "12,50", "1.234,56 €", "$ 1,234.50", "1 234,50". Data
// sources type their cells by it and the expression language reads texts
// by it, so a text means the same amount wherever it is read.
//
//   base::ReadNumberText("1.234,56 €")      == "1234.56"
//   base::ReadNumberText("1,234")           == "1234"   (English grouping)
//   base::ReadNumberText("1,234", ',')      == "1.234"  (a regional format with a decimal comma)
//   base::ReadNumberText("1,2,3")           -> nullopt (not plainly one number)
//
// Thread safety: pure; call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace folivant::base {

// Reads `text` as one decimal number and returns it as a plain numeral:
// an optional "-", digits, and a "." with digits when it has a fraction
// ("-1234.50", "0.5", "7"). The rule, in order:
//   - white space at both ends is ignored, then one currency sign ($ € £ ¥)
//     at either end (and white space beside it);
//   - blanks (space, U+00A0, U+202F) are grouping and are dropped;
//   - an optional sign ("-" or "+") first; then only digits, "." and ",";
//   - with both "." and ",", the one written last is the decimal separator
//     (written once), the other groups;
//   - a separator written more than once groups;
//   - a single separator with exactly three digits after it and one to three
//     digits (not starting with 0) before it could be either: it is the
//     decimal separator when it equals `decimalSep` ("." by default, so
//     "1.234" is 1.234 and "1,234" is 1234); any other single separator is
//     the decimal separator;
//   - grouping must be regular: one to three digits, then groups of three.
// Anything else is not plainly one number and gives nullopt: "1,2,3",
// "12.50.1", "1e3", "0x10", "1_000", "12.5%", "inf", "nan", "".
std::optional<std::string> ReadNumberText(std::string_view text, char decimalSep = '.');

}  // namespace folivant::base
