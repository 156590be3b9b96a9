// Cell values as a spreadsheet displays them: a number through its number
// format (built-in id or custom code), with 1900 or 1904 date serials.
//
// Supported subset:
//   - General (15 significant digits, as the value reads);
//   - digit placeholders 0 # ?, decimal point, thousands separator ",",
//     percent %, scientific E+00 / E-00, literal text ("...", \x, $ - + / ( )
//     : space and the like), _x (a space) and *x (dropped), colours and
//     conditions in brackets ignored, [$sym-lcid] currency symbols;
//   - up to four sections (positive;negative;zero;text);
//   - dates and times: yyyy yy, m mm mmm mmmm mmmmm, d dd ddd dddd, h hh,
//     m mm as minutes after h or before s, s ss, .0 to .000 seconds,
//     AM/PM and A/P, elapsed [h] [mm] [ss];
//   - "@" (text) shows the value as stored.
// Fractions ("# ?/?") and other exotic forms fall back to General.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace folivant::platform::xlsx {

// The format code of a built-in number format id; empty for ids without one
// (which display as General).
std::string_view BuiltinFormat(int id);

// Whether the code formats dates or times.
bool IsDateFormat(std::string_view code);

// Significant digits a spreadsheet shows and computes with: a stored double
// is read at this many, so 87.364999999999995 is 87.365.
inline constexpr int kShownDigits = 15;

// A plain numeral ("-87.364999999999995") rounded at `significant`
// significant digits, halves away from zero, trailing zeros dropped
// ("-87.365").
std::string RoundSignificant(std::string_view plain, int significant);

// A plain numeral times 10^places, exactly ("0.19", 2 -> "19").
std::string ShiftPoint(std::string_view plain, int places);

// Whether a number format code shows its number as a percentage (a "%"
// outside quotes in its first section).
bool IsPercentFormat(std::string_view code);

// The display text of `value` (the cell's stored text, a number) under
// `code`; `date1904` selects the workbook's date system. Text that is not a
// number is returned unchanged.
std::string FormatNumber(std::string_view value, std::string_view code, bool date1904);

}  // namespace folivant::platform::xlsx
