// fvdev pdf: the PDF service's fonts and fault guard from the command line.
#include <iostream>
#include <memory>
#include <string>

#include "base/fault.h"
#include "base/files.h"
#include "base/json_value.h"
#include "fontpkg/bundle.h"
#include "fontpkg/manifest.h"
#include "fontpkg/manifest_json.h"
#include "font_dir_args.h"
#include "fvdev.h"
#include "pdf/render/fonts.h"
#include "pdf/service/service.h"
#include "render_args.h"

namespace folivant {
namespace {

using base::Json;
namespace fs = std::filesystem;

// A null family gives an empty list, not null, so resolve_font can pass its result on unchecked
// and "styles" is an array in either case.
Json stylesJson(const pdf::FontFamilyPtr& family) {
  Json styles = Json::array();
  if (family) {
    for (const auto& [style, font] : family->Fonts()) styles.push_back(style.v);
  }
  return styles;
}

// The report arrives as JSON text. Parsing it back lets it nest as an object in the caller's
// output; inserted as text, it would appear as one quoted string.
Json reportJson(const std::optional<pdf::FontSubstitution>& report) {
  if (!report) return nullptr;
  return Json::parse(pdf::FontSubstitutionJSON(*report));
}

// A bundle read from a folder written by `fvdev font pack`.
base::Result<fontpkg::BundlePtr> readPackDir(const fs::path& dir) {
  FV_ASSIGN_OR_RETURN(std::string mtext, base::ReadFileLimit(dir / "fonts.json", fontpkg::kMaxManifestJSONBytes));
  FV_ASSIGN_OR_RETURN(fontpkg::Manifest manifest, fontpkg::ParseManifestJSON(mtext));
  FV_ASSIGN_OR_RETURN(std::string btext, base::ReadFileLimit(dir / "bindings.json", fontpkg::kMaxManifestJSONBytes));
  FV_ASSIGN_OR_RETURN(std::vector<fontpkg::Binding> bindings, fontpkg::ParseBindingsJSON(btext));
  // NewBundle fetches font bytes through this callback, with paths relative to the pack folder.
  // The size argument is ignored; the read has its own limit, one byte above kMaxFontFileSize.
  auto reader = [&dir](std::string_view path, int64_t) -> base::Result<fontpkg::FileBytes> {
    FV_ASSIGN_OR_RETURN(std::string data, base::ReadFileLimit(dir / std::string(path), fontpkg::kMaxFontFileSize + 1));
    // Moving the string into the shared object avoids a second copy of the font's bytes.
    return std::make_shared<const std::string>(std::move(data));
  };
  return fontpkg::NewBundle(manifest, bindings, reader);
}

}  // namespace

FVDEV_OPERATION(pdf, resolve_font,
                "[--font-dir DIR]... NAME: export font resolution of NAME "
                "({\"family\",\"styles\",\"report\"}; a failure also on stderr, exit 1)") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs a, fvdev::ParseFontDirArgs(args));
  if (a.rest.size() != 1) return fvdev::UsageError();
  // The resolution carries family, report and error side by side, so a failed one can still have
  // something to show.
  const pdf::FontResolution r = pdf::ResolveFont(*a.index, a.rest[0]);
  Json o = Json::object();
  // Both arms are spelled as Json because the conditional needs one common type for a name and a
  // null.
  o["family"] = r.Family ? Json(r.Family->Name()) : Json(nullptr);
  o["styles"] = stylesJson(r.Family);
  o["report"] = reportJson(r.Report);
  out << base::JsonCompact(o) << "\n";
  // Checked after printing, so the JSON is complete on out even when the operation then fails.
  if (r.Err) return base::Unexpected(*r.Err);
  return base::Ok();
}

FVDEV_OPERATION(pdf, bound_family, "DIR REF: the family of binding REF of a `font pack` folder ({\"family\",\"styles\"})") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(fontpkg::BundlePtr bundle, readPackDir(args[0]));
  // A null pointer means that no binding has this REF. Otherwise b comes from bundle, which stays
  // in scope until the family has been loaded.
  const fontpkg::Binding* b = bundle->FindBinding(args[1]);
  if (b == nullptr) return base::Unexpected(base::Errorf("%w: %s", fontpkg::ErrPackagedFaceMissing, args[1]));
  FV_ASSIGN_OR_RETURN(pdf::FontFamilyPtr family, pdf::loadBoundFontFamily(bundle, *b));
  out << base::JsonCompact(Json{{"family", family->Name()}, {"styles", stylesJson(family)}}) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, check_fonts, "T [--portable] [--font-dir DIR]...: the template font check (JSON list)") {
  fvdev::Args plain;
  bool portable = false;
  // --portable is filtered out before ParseRenderArgs sees the line, so it may stand anywhere
  // among the arguments.
  for (const std::string& s : args) {
    if (s == "--portable") {
      portable = true;
    } else {
      plain.push_back(s);
    }
  }
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs a, fvdev::ParseRenderArgs(plain));
  if (a.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(a.rest[0]));
  // The check returns JSON text; it is parsed again just to be printed with indentation.
  out << base::JsonIndent(Json::parse(pdf::FontSubstitutionsJSON(a.service->Fonts().checkTemplateFonts(&t, portable))))
      << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, validate_fonts, "T [--font-dir DIR]...: {\"ok\":true}, or the export font error") {
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs a, fvdev::ParseRenderArgs(args));
  if (a.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(a.rest[0]));
  // A font error returns from here, so the ok line is printed for a template that passed.
  FV_TRY(a.service->ValidateExportFonts(t));
  out << R"({"ok":true})" << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, guard, "LABEL TEXT: a fault carrying TEXT inside the service's guard with LABEL") {
  if (args.size() != 2) return fvdev::UsageError();
  const std::string text = args[1];
  // The lambda has no return statement, so its result type must be written out; it would otherwise
  // be deduced as void. The status that recoverPanic makes of the fault is the operation's result.
  return pdf::recoverPanic(args[0], [&]() -> base::Status { base::Panic(text); });
}

}  // namespace folivant
