// The check of one merge record against a template before it is rendered:
// what the finished document would get wrong, found by evaluating every
// placeholder, condition, binding and bound table the pages would draw.
//
//   RecordCheck c = CheckRecord(tmpl, record);
//   if (c.error) ...            // the record must not be rendered as it stands
//   for (auto& w : c.warnings)  // damaged but drawn
//
// Thread safety: pure; call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/value.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::batchexport {

struct RecordCheck {
  // An expression that does not evaluate: the page would show it cut off as
  // written. "<placeholder>: <error>", with the fields and values behind it.
  std::optional<std::string> error;
  // A value a number function, an aggregate or an operator could not read as
  // a number ("items[2].amount is \"abc\", not a number (sum)"); a bound
  // table with more rows than its element holds. No repeats.
  std::vector<std::string> warnings;
  // Fields whose placeholders would be printed as written, without a
  // fallback; no repeats, in the order met.
  std::vector<std::string> missing;
  // Lines of a list an aggregate adds up that have no value at the field
  // added (each also a warning): what the totals leave out.
  int64_t linesLeftOut = 0;
};

// Checks what the visible elements of every page would draw for `record`:
// visibility conditions (with the English format, as pages decide them),
// texts and barcode data with placeholders, bound fields and bound tables
// (evaluated with the template's formatting locale).
RecordCheck CheckRecord(const tmpl::Template& t, const base::Record& record);

}  // namespace folivant::batchexport
