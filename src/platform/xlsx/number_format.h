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

// The display text of `value` (the cell's stored text, a number) under
// `code`; `date1904` selects the workbook's date system. Text that is not a
// number is returned unchanged.
std::string FormatNumber(std::string_view value, std::string_view code, bool date1904);

}  // namespace folivant::platform::xlsx
