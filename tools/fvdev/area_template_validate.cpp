// fvdev template validate: the template validator on a template JSON file.
#include <iostream>

#include "base/files.h"
#include "fvdev.h"
#include "template/package_values.h"
#include "template/template_json.h"
#include "template/validate.h"

namespace folivant {

// The record is checked exactly as read (no migration), so the findings are
// those of the file's own fields.
FVDEV_OPERATION(template, validate,
                "FILE|-: {\"ok\":true}, or the findings (\"field: message; ...\") as the error") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  std::string text;
  if (args[0] == "-") {
    text = fvdev::ReadAll(in);
  } else {
    FV_ASSIGN_OR_RETURN(text, base::ReadFileLimit(args[0], tmpl::kMaxTemplatePayloadBytes));
  }
  FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ParseTemplateJSON(text));
  FV_TRY(tmpl::ValidateTemplate(t));
  out << "{\"ok\":true}\n";
  return base::Ok();
}

}  // namespace folivant
