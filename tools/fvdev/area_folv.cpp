// fvdev folv: template packages (.folv) and local font sidecars. Families
// resolve among this machine's installed and built-in fonts.
#include <iostream>

#include "base/files.h"
#include "base/json.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "template/folv.h"
#include "template/font_sidecar.h"
#include "template/package_fonts.h"
#include "template/package_values.h"
#include "template/template_json.h"

namespace folivant {
namespace {

const tmpl::FontPackBuilderFactory& fonts() {
  return tmpl::DefaultFontPackBuilder();
}

base::Result<tmpl::Template> readPackageArg(const std::string& arg, std::istream& in) {
  if (arg == "-") return tmpl::ReadFolv(in);
  return tmpl::ReadFolvFile(arg);
}

}  // namespace

FVDEV_OPERATION(folv, write, "TEMPLATE.json OUT.folv: writes a version 3 package") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(args[0], tmpl::kMaxTemplatePayloadBytes));
  FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ParseTemplateJSON(text));
  FV_TRY(tmpl::WriteFolvFile(args[1], t, fonts()));
  return base::Ok();
}

FVDEV_OPERATION(folv, read, "FILE|-: the package's template as compact JSON") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(tmpl::Template t, readPackageArg(args[0], in));
  out << tmpl::TemplateJSON(t, false) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(folv, is, "FILE: true when the file looks like a package, else false") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  out << (tmpl::IsFolvFile(args[0]) ? "true" : "false") << "\n";
  return base::Ok();
}

FVDEV_OPERATION(folv, check_fonts, "FILE|-: reads the package and checks its portable fonts") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(tmpl::Template t, readPackageArg(args[0], in));
  FV_TRY(tmpl::ValidatePortableFonts(t));
  out << "{\"ok\":true}\n";
  return base::Ok();
}

FVDEV_OPERATION(folv, sidecar_save,
                "FOLV DIR: writes DIR/<id>.json and its font sidecar from the package's fonts") {
  if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ReadFolvFile(args[0]));
  if (!tmpl::MatchesTemplateID(t.ID)) return base::Errorf("invalid template id %q", t.ID);
  std::filesystem::path json = std::filesystem::path(args[1]) / (t.ID + ".json");
  std::string text = tmpl::TemplateJSON(t, true);
  FV_ASSIGN_OR_RETURN(std::filesystem::path sidecar, tmpl::saveFontSidecar(json, text, t, fonts()));
  FV_TRY(base::WriteFileAtomic(json, text));
  FV_TRY(tmpl::removeOldFontSidecars(json, sidecar));
  base::Json o = base::Json::object();
  o["json"] = json.string();
  o["sidecar"] = sidecar.string();
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(folv, sidecar_load, "JSON: the binding refs of the template's font sidecar") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(args[0], tmpl::kMaxTemplatePayloadBytes));
  FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ParseTemplateJSON(text));
  FV_TRY(tmpl::loadFontSidecar(args[0], text, t));
  base::Json refs = base::Json::array();
  if (t.FontBundle()) {
    for (const auto& [ref, b] : t.FontBundle()->bindings()) refs.push_back(ref);
  }
  out << base::JsonCompact(refs) << "\n";
  return base::Ok();
}

}  // namespace folivant
