// fvdev i18n: the regional formatters and the date reader.
//
//   fvdev i18n number V DECIMALS TAG            -> the text, one line
//   fvdev i18n currency V DECIMALS TAG [SYMBOL] -> the text, one line
//   fvdev i18n percent V DECIMALS TAG           -> the text, one line
//   fvdev i18n date RFC3339 PATTERN TAG         -> the text, one line
//   fvdev i18n parse-date TEXT [TAG]            -> {"ok":true,"time":"..."} or {"ok":false}
#include <iostream>
#include <string>

#include "base/float_parse.h"
#include "base/json_value.h"
#include "i18n/format.h"
#include "i18n/locale.h"
#include "fvdev.h"

namespace folivant {
namespace {

using base::Result;

Result<int> decimalsArg(const std::string& s) {
  FV_ASSIGN_OR_RETURN(int64_t d, base::ParseInt(s));
  // The formatters clamp to 0..10 anyway.
  return d < -1000 ? -1000 : d > 1000 ? 1000 : static_cast<int>(d);
}

// RFC 3339 of a parsed date in its own zone, nanoseconds without trailing
// zeros. Built from the formatter so that every four-digit year works.
std::string rfc3339(const i18n::DateTime& t) {
  i18n::Locale en = i18n::Get("en");
  std::string s = i18n::FormatDate(t, "iso", en) + i18n::FormatDate(t, "'T'HH:mm:ss", en);
  if (t.nanos != 0) {
    std::string frac = std::to_string(t.nanos);
    frac.insert(0, 9 - frac.size(), '0');
    while (frac.back() == '0') frac.pop_back();
    s += "." + frac;
  }
  if (t.offset_seconds == 0) return s + "Z";
  int off = t.offset_seconds < 0 ? -t.offset_seconds : t.offset_seconds;
  auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return s + (t.offset_seconds < 0 ? "-" : "+") + two(off / 3600) + ":" + two(off / 60 % 60);
}

}  // namespace

FVDEV_OPERATION(i18n, number, "V DECIMALS TAG: a number in a regional format") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double v, base::ParseFloat(args[0]));
  FV_ASSIGN_OR_RETURN(int d, decimalsArg(args[1]));
  out << i18n::FormatNumber(v, d, i18n::Get(args[2])) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(i18n, currency, "V DECIMALS TAG [SYMBOL]: an amount in a regional format") {
  if (args.size() != 3 && args.size() != 4) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double v, base::ParseFloat(args[0]));
  FV_ASSIGN_OR_RETURN(int d, decimalsArg(args[1]));
  std::string symbol = args.size() == 4 ? args[3] : std::string();
  out << i18n::FormatCurrency(v, symbol, d, i18n::Get(args[2])) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(i18n, percent, "V DECIMALS TAG: a fraction as a percentage in a regional format") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double v, base::ParseFloat(args[0]));
  FV_ASSIGN_OR_RETURN(int d, decimalsArg(args[1]));
  out << i18n::FormatPercent(v, d, i18n::Get(args[2])) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(i18n, date, "RFC3339 PATTERN TAG: a date by a pattern (iso, short, long or tokens)") {
  if (args.size() != 3) return fvdev::UsageError();
  auto t = i18n::ParseDate(args[0]);
  if (!t) return base::Errorf("invalid date %q", args[0]);
  out << i18n::FormatDate(*t, args[1], i18n::Get(args[2])) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(i18n, parse_date, "TEXT [TAG]: a date read from text (by the locale's order when TAG is given)") {
  if (args.size() != 1 && args.size() != 2) return fvdev::UsageError();
  auto t = args.size() == 2 ? i18n::ParseDateIn(args[0], i18n::Get(args[1])) : i18n::ParseDate(args[0]);
  base::Json j = base::Json::object();
  j["ok"] = t.has_value();
  if (t) j["time"] = rfc3339(*t);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
