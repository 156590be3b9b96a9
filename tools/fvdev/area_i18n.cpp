// fvdev i18n: locales and message catalogues.
#include <iostream>

#include "base/json_value.h"
#include "fvdev.h"
#include "i18n/locale.h"

namespace folivant {

// Answers locale questions from the command line: a tag is normalized, its record printed as JSON,
// one message fetched or a default formatting tag looked up. Each operation checks its argument
// count and then goes straight to the i18n library.
FVDEV_OPERATION(i18n, normalize, "TAG: the interface tag of a language tag") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  out << i18n::Normalize(args[0]) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(i18n, locale, "TAG: the locale record Get returns, as JSON") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  i18n::Locale l = i18n::Get(args[0]);
  // The record is copied field by field, so a field added to Locale stays out of the output until
  // it gets a line here.
  base::Json o = base::Json::object();
  o["Tag"] = l.Tag;
  o["Name"] = l.Name;
  o["NativeName"] = l.NativeName;
  o["DecimalSep"] = l.DecimalSep;
  o["CurrencyDecimalSep"] = l.CurrencyDecimalSep;
  o["GroupSep"] = l.GroupSep;
  o["GroupSecondary"] = l.GroupSecondary;
  o["CurrencySymbol"] = l.CurrencySymbol;
  o["CurrencyDigits"] = l.CurrencyDigits;
  o["CurrencySuffix"] = l.CurrencySuffix;
  o["CurrencySpace"] = l.CurrencySpace;
  o["PercentSpace"] = l.PercentSpace;
  o["DateShort"] = l.DateShort;
  o["DateLong"] = l.DateLong;
  o["MonthNames"] = l.MonthNames;
  o["MonthAbbr"] = l.MonthAbbr;
  out << base::JsonIndent(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(i18n, message, "TAG KEY: the message text of KEY in the locale of TAG") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  // The tag goes through the same Get as in the locale operation, so both work from the same
  // record.
  out << i18n::Get(args[0]).Message(args[1]) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(i18n, default_format, "TAG: the default formatting tag of a language") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  out << i18n::DefaultFormattingTag(args[0]) << "\n";
  return base::Ok();
}

}  // namespace folivant
