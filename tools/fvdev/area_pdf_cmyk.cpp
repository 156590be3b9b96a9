// fvdev pdf: CMYK conversion with an output intent. The report prints as
// compact JSON; text-string prints raw bytes.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_value.h"
#include "exportjob/render_options.h"
#include "fvdev.h"
#include "pdf/output/cmyk.h"

namespace folivant {
namespace {

// Every key is optional: one that is absent or null leaves the default of OutputIntent in place. A
// key of another type is an error that names the file and the key, and keys not asked for below
// are ignored.
base::Result<exportjob::OutputIntent> readIntent(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(path, 1 << 20));
  FV_ASSIGN_OR_RETURN(base::Json j, base::ParseJson(text, 1 << 20));
  if (!j.is_object()) return base::Unexpected(base::Errorf("%s: an intent is a JSON object", path));
  exportjob::OutputIntent o;
  auto field = [&](const char* key, std::string& out) -> base::Status {
    // contains comes first because indexing a non-const JSON object with a missing key would
    // insert that key.
    if (!j.contains(key) || j[key].is_null()) return base::Ok();
    if (!j[key].is_string()) return base::Unexpected(base::Errorf("%s: %q is not a string", path, key));
    out = j[key].get<std::string>();
    return base::Ok();
  };
  FV_TRY(field("subtype", o.Subtype));
  FV_TRY(field("conditionIdentifier", o.ConditionIdentifier));
  FV_TRY(field("condition", o.Condition));
  FV_TRY(field("info", o.Info));
  FV_TRY(field("registryName", o.RegistryName));
  FV_TRY(field("profilePath", o.ProfilePath));
  return o;
}

FVDEV_OPERATION(pdf, cmyk, "IN OUT [--intent INTENT.json | --default-intent]: ConvertToCMYKFile (the report)") {
  std::vector<std::string> plain;
  std::optional<exportjob::OutputIntent> intent;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--default-intent") {
      // The last intent option wins. An earlier --intent file must still be readable and valid,
      // since it is parsed as soon as it is met.
      intent = pdf::DefaultOutputIntent();
    } else if (args[i] == "--intent") {
      if (i + 1 >= args.size()) return base::Unexpected(fvdev::UsageError());
      FV_ASSIGN_OR_RETURN(intent, readIntent(args[++i]));
    } else {
      plain.push_back(args[i]);
    }
  }
  if (plain.size() != 2) return base::Unexpected(fvdev::UsageError());
  pdf::ColorConversionReport r;
  // With neither option the intent is passed as a null pointer. The report is printed after the
  // conversion has succeeded.
  FV_TRY(pdf::convertToCMYKFile(plain[0], plain[1], intent ? &*intent : nullptr, &r));
  out << pdf::colorConversionReportJSON(r) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, text_string, "TEXT: pdfTextString (raw bytes)") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  // No line break is added, so the output is exactly the bytes of the string.
  out << pdf::pdfTextString(args[0]);
  return base::Ok();
}

}  // namespace
}  // namespace folivant
