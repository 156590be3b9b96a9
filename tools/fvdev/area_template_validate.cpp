// fvdev template validate: the template validator on a template JSON file.
#include <iostream>

#include "base/files.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "template/package_values.h"
#include "template/template_json.h"
#include "template/validate.h"

namespace folivant {

// The record is checked exactly as read (no migration), so the findings are
// those of the file's own fields.
FVDEV_OPERATION(template, validate,
                "FILE|-: {\"ok\":true}, or the findings (\"field: message; ...\") as the error") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(args[0], in, tmpl::kMaxTemplatePayloadBytes));
  FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ParseTemplateJSON(text));
  FV_TRY(tmpl::ValidateTemplate(t));
  out << "{\"ok\":true}\n";
  return base::Ok();
}

}  // namespace folivant
