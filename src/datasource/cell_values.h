// Typing of CSV and XLSX cell texts and the name comparisons of field
// mapping. Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/number_text.h"
#include "base/value.h"

namespace folivant::datasource {

// The type of a cell text: trimmed; empty gives the empty text; a boolean
// word gives the boolean and a number (read in the source's number format)
// the float64, each keeping the trimmed text it was read from (a number of
// a declared format also its numeral, where that is not the text);
// otherwise the trimmed text (an ambiguous "1,234" of an undeclared format
// among them).
base::Value inferValue(std::string_view cell, base::NumberFormat format = {});

// "true"/"yes" and "false"/"no" in any case, after trimming; nothing else.
std::optional<bool> parseBool(std::string_view text);

// A number as people write it in data files, read by the one rule every
// reading of a number from a text follows (base::ReadNumberText): one
// currency sign at either end, blanks grouping in threes, "." and "," as
// decimal or regular thousands separators ("1.234,56" is 1234.56, "1,5" is
// 1.5; "1,234" only in a declared format). Codes with leading zeros ("007")
// are not numbers. A text that is not plainly one number stays text:
// "1,2,3", "1e3", "NaN", "Inf", hexadecimal forms, "1_000". The plain
// numeral read, or nullopt.
std::optional<std::string> parseNumeral(std::string_view text, base::NumberFormat format = {});
// parseNumeral's number as a double.
std::optional<double> parseNumber(std::string_view text, base::NumberFormat format = {});

// The number format of a source's `numberFormat` setting: empty is not
// declared; "plain" is a decimal point (no other decimal separator);
// otherwise a regional format tag ("de-DE", "pt-BR", also the interface
// tags "de", "hu"), whose decimal separator of amounts it takes. nullopt for
// any other text.
std::optional<base::NumberFormat> numberFormatOf(std::string_view setting);

// A finite decimal numeral read whole (sign, digits, fraction, exponent), as
// database byte strings are typed; nullopt for anything else.
std::optional<double> parseDecimal(std::string_view text);

// Lower case with blanks, tabs, "-", "." and "_" removed.
std::string normalizeKey(std::string_view text);

// The CSV separator: a configured "\t" (two characters) or tab means tab;
// another configured text its first character; empty: the most frequent of
// , ; tab | in the first non-blank line of the sample (ties to the earlier).
char32_t detectDelimiter(std::string_view configured, std::string_view sample);

// Header names: trimmed, empty ones "column<i>", repeats "<name>_<k>".
std::vector<std::string> sanitizeHeaders(const std::vector<std::string>& headers);

// Whether every cell is empty after trimming (a row without cells is blank).
bool isBlankRow(const std::vector<std::string>& cells);

}  // namespace folivant::datasource
