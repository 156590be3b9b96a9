// fvdev color: the import colours and their conversions.
#include <iostream>
#include <string>

#include "base/files.h"
#include "base/json_value.h"
#include "document/color.h"
#include "document/json.h"
#include "document/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"

namespace folivant {
namespace {

// Reads a colour from JSON and prints it either in other colour forms or as JSON again. Both
// operations take exactly one argument and go through readColor, which caps the input at the
// document size limit before parsing. Any failure returns its error before a byte reaches the
// output.
base::Result<document::Color> readColor(const std::string& arg, std::istream& in) {
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(arg, in, document::kMaxDocumentJSONBytes));
  return document::FromJSON<document::Color>(text);
}

// N is deduced from the array, so one template serves colour forms with different channel counts;
// order is kept.
template <std::size_t N>
base::Json numbers(const std::array<double, N>& v) {
  base::Json a = base::Json::array();
  for (double d : v) a.push_back(d);
  return a;
}

}  // namespace

FVDEV_OPERATION(color, convert, "COLOR.json|-: the colour as sRGB, CMYK, Lab and hex") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(document::Color c, readColor(args[0], in));
  base::Json o = base::Json::object();
  o["srgb"] = numbers(c.ToSRGB());
  o["cmyk"] = numbers(c.ToCMYK());
  o["lab"] = numbers(c.ToLab());
  o["hex"] = c.ToHex();
  // Checked before printing, so a conversion that gave a non-finite number fails instead of being
  // printed.
  FV_TRY(document::CheckFinite(o));
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(color, write, "COLOR.json|-: the colour read and written back") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(document::Color c, readColor(args[0], in));
  FV_ASSIGN_OR_RETURN(std::string text, document::ToJSON(c));
  out << text << "\n";
  return base::Ok();
}

}  // namespace folivant
