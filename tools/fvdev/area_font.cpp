// fvdev area "font": font file inspection, package identifiers and
// validation, the built-in faces and the system font index.
#include <iostream>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "fontpkg/builtin.h"
#include "fontpkg/face.h"
#include "fontpkg/index.h"
#include "fontpkg/manifest.h"
#include "fontpkg/manifest_json.h"
#include "font_dir_args.h"
#include "fvdev.h"

namespace folivant {
namespace {

// The tool reads files up to this size; Inspect applies the real limit so its
// own message shows for files just over it.
constexpr uint64_t kToolReadLimit = uint64_t{1} << 30;

base::Result<std::string> readInput(const std::string& path) {
  return base::ReadFileLimit(path, kToolReadLimit);
}

}  // namespace

FVDEV_OPERATION(font, inspect, "FILE: describe a font file's container and faces") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, readInput(args[0]));
  FV_ASSIGN_OR_RETURN(fontpkg::FileInfo info, fontpkg::Inspect(data));
  out << base::JsonIndent(fontpkg::FileInfoToJson(info)) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, hash, "FILE: the file hash (SHA-256, lower-case hex)") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, readInput(args[0]));
  out << fontpkg::FileHash(data) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, face_id, "HASH INDEX [VARIATIONS]: the face id") {
  if (args.size() != 2 && args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int64_t index, base::ParseInt(args[1]));
  out << fontpkg::FaceID(args[0], index, args.size() == 3 ? args[2] : "") << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, binding_ref, "REQUESTED FAMILY KEY=ID...: the binding ref") {
  if (args.size() < 2) return fvdev::UsageError();
  std::map<fontpkg::StyleKey, std::string> faces;
  for (std::size_t i = 2; i < args.size(); ++i) {
    const auto eq = args[i].find('=');
    if (eq == std::string::npos) return fvdev::UsageError();
    faces[args[i].substr(0, eq)] = args[i].substr(eq + 1);
  }
  out << fontpkg::bindingRef(args[0], args[1], faces) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, validate_manifest, "FILE: validate a font manifest (fonts.json)") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string text, readInput(args[0]));
  FV_ASSIGN_OR_RETURN(fontpkg::Manifest m, fontpkg::ParseManifestJSON(text));
  FV_TRY(m.Validate());
  out << "{\"ok\":true}\n";
  return base::Ok();
}

FVDEV_OPERATION(font, validate_binding, "MANIFEST BINDING: validate one binding (JSON object) against a manifest") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string mtext, readInput(args[0]));
  FV_ASSIGN_OR_RETURN(std::string btext, readInput(args[1]));
  FV_ASSIGN_OR_RETURN(fontpkg::Manifest m, fontpkg::ParseManifestJSON(mtext));
  FV_ASSIGN_OR_RETURN(fontpkg::Binding b, fontpkg::ParseBindingJSON(btext));
  FV_TRY(b.Validate(m));
  out << "{\"ok\":true}\n";
  return base::Ok();
}

FVDEV_OPERATION(font, builtin, "KEY: materialise a built-in face (notosansjp, notoserifjp); prints its path") {
  if (args.size() != 1) return fvdev::UsageError();
  auto got = fontpkg::bundledFontFile(args[0]);
  if (!got) return base::Errorf("%q is not a built-in font key", args[0]);
  FV_ASSIGN_OR_RETURN(std::string path, std::move(*got));
  out << path << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, find, "[--font-dir DIR]... NAME: the font file serving NAME") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs a, fvdev::ParseFontDirArgs(args));
  if (a.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string path, a.index->FindFile(a.rest[0]));
  out << path << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, family, "[--font-dir DIR]... NAME: the installed family publishing NAME") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs a, fvdev::ParseFontDirArgs(args));
  if (a.rest.size() != 1) return fvdev::UsageError();
  auto [family, found] = a.index->FamilyForFace(a.rest[0]);
  base::Json j = base::Json::object();
  j["family"] = family;
  j["found"] = found;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, families, "[--font-dir DIR]...: the installed family names, sorted") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs a, fvdev::ParseFontDirArgs(args));
  if (!a.rest.empty()) return fvdev::UsageError();
  base::Json j = base::Json::array();
  for (const std::string& f : a.index->SystemFamilies()) j.push_back(f);
  out << base::JsonIndent(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
