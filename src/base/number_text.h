// The one reading of a number from a text as people write it in data files
// and data fields: "12,50", "1.234,56 €", "$ 1,234.50", "1 234,50", and the
// amounts this program itself prints in any of its regional formats
// ("R$ 12,50", "1 234 Ft", "CHF 1’234.50"). Data sources type their cells by
// it and the expression language reads texts by it, so a text means the same
// amount wherever it is read.
//
// It never guesses. A text whose point (or comma) could be the decimal
// separator or a thousands separator, and whose two readings differ
// ("10.125", "1,234"), is not read unless the source declares how its texts
// write numbers (NumberFormat): it is ambiguous (AmbiguousNumberText).
//
//   base::ReadNumberText("1.234,56 €")               == "1234.56"
//   base::ReadNumberText("1,234")                    -> nullopt (1.234 or 1234?)
//   base::ReadNumberText("1,234", NumberFormat{','}) == "1.234"
//   base::ReadNumberText("10.125", NumberFormat{'.'}) == "10.125"
//   base::ReadNumberText("12 50")                    -> nullopt (blanks group in threes)
//
// Thread safety: pure; call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace folivant::base {

// How a source writes its numbers. Not declared (decimal 0): only texts
// that read the same whichever of "." and "," is taken for the decimal
// separator are numbers. Declared: `decimal` is the decimal separator and
// the other of "." and "," only groups.
struct NumberFormat {
  char decimal = 0;  // '.', ',' or 0 (not declared)
  // Groups of two above the last three ("1,00,000.00") are read too.
  bool indianGrouping = false;

  bool declared() const { return decimal != 0; }
};

// Reads `text` as one decimal number and returns it as a plain numeral:
// an optional "-", digits, and a "." with digits when it has a fraction
// ("-1234.50", "0.5", "7"). The rule, in order:
//   - white space (also U+00A0 and U+202F) at both ends is ignored, then
//     one currency sign at either end ($ € £ ¥ ₹ R$ CHF Ft kr zł Kč, with
//     white space beside it), with a sign allowed before a leading one
//     ("-R$ 12,50");
//   - an optional sign ("-" or "+") first; then only digits, ".", "," and
//     the group-only separators: blanks (space, U+00A0, U+202F) and
//     apostrophes (' and ’);
//   - group-only separators group, in threes; then at most one "." or ","
//     may follow, the decimal separator;
//   - with both "." and ",", the one written last is the decimal separator
//     (written once), the other groups;
//   - a separator written more than once groups;
//   - a single separator with exactly three digits after it and one to three
//     digits (not starting with 0) before it could be either: undeclared,
//     such a text is ambiguous and not read; any other single separator is
//     the decimal separator;
//   - with a declared format, its decimal separator is the only decimal
//     separator and the other one only groups;
//   - grouping must be regular: one to three digits, then groups of three
//     (Indian grouping with "," where the format has it or the text carries
//     ₹).
// Anything else is not plainly one number and gives nullopt: "1,2,3",
// "12.50.1", "1e3", "0x10", "1_000", "12.5%", "inf", "nan", "12 50", "".
std::optional<std::string> ReadNumberText(std::string_view text, NumberFormat format = {});

// The two readings of a text that an undeclared format refuses as
// ambiguous: {with the point or comma as decimal, as grouping}
// ("10.125" -> {"10.125", "10125"}); nullopt for every other text.
std::optional<std::pair<std::string, std::string>> AmbiguousNumberText(std::string_view text);

// A numeral as programs store numbers ("-1.25", "1.2345E-3", "5e+20",
// "0.1e1") in plain fixed-point digits: "-1.25", "0.0012345",
// "500000000000000000000", "1". nullopt for anything else, and for an
// exponent beyond ±400 (no stored number has one).
std::optional<std::string> PlainNumeral(std::string_view numeral);

}  // namespace folivant::base
