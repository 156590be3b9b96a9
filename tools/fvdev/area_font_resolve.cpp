// fvdev area "font", continued: font-stack resolution, the package builder
// and the bundle reader.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "fontpkg/builder.h"
#include "fontpkg/bundle.h"
#include "fontpkg/index.h"
#include "fontpkg/manifest.h"
#include "fontpkg/manifest_json.h"
#include "fontpkg/resolve.h"
#include "font_dir_args.h"
#include "fvdev.h"

namespace folivant {
namespace {

namespace fs = std::filesystem;

base::Json bindingsJson(const std::vector<fontpkg::Binding>& bindings) {
  base::Json out = base::Json::array();
  for (const fontpkg::Binding& b : bindings) out.push_back(fontpkg::BindingToJson(b));
  return out;
}

}  // namespace

FVDEV_OPERATION(font, resolve, "[--font-dir DIR]... STACK: resolve a font stack to available families") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs a, fvdev::ParseFontDirArgs(args));
  if (a.rest.size() != 1) return fvdev::UsageError();
  const fontpkg::StackResolution r = fontpkg::Resolve(*a.index, a.rest[0]);
  base::Json candidates = base::Json::array();
  for (const fontpkg::Candidate& c : r.Candidates) {
    base::Json files = base::Json::object();
    for (std::string_view key : fontpkg::kStyleKeys) {
      if (auto it = c.Files.find(std::string(key)); it != c.Files.end()) files[std::string(key)] = it->second;
    }
    base::Json j = base::Json::object();
    j["family"] = c.Family;
    j["exact"] = c.Exact;
    j["files"] = std::move(files);
    candidates.push_back(std::move(j));
  }
  base::Json out_json = base::Json::object();
  out_json["requested"] = r.Requested;
  out_json["primary"] = r.Primary;
  out_json["candidates"] = std::move(candidates);
  out << base::JsonIndent(out_json) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, pack, "[--font-dir DIR]... OUTDIR NAME...: package families; writes fonts.json, bindings.json and fonts/") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs a, fvdev::ParseFontDirArgs(args));
  if (a.rest.size() < 2) return fvdev::UsageError();
  fontpkg::Builder builder(*a.index);
  for (std::size_t i = 1; i < a.rest.size(); ++i) FV_TRY(builder.Bind(a.rest[i]));
  const fs::path dir = a.rest[0];
  FV_TRY(base::MkdirAll(dir / "fonts", 0755));
  for (const fontpkg::Blob& blob : builder.Blobs()) FV_TRY(base::WriteFileAtomic(dir / blob.Path, *blob.Data));
  FV_TRY(base::WriteFileAtomic(dir / "fonts.json", fontpkg::ManifestJSON(builder.Manifest())));
  FV_TRY(base::WriteFileAtomic(dir / "bindings.json", fontpkg::BindingsJSON(builder.Bindings())));
  out << base::JsonIndent(bindingsJson(builder.Bindings())) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, bundle, "DIR: read and verify a package written by `font pack`") {
  if (args.size() != 1) return fvdev::UsageError();
  const fs::path dir = args[0];
  FV_ASSIGN_OR_RETURN(std::string mtext, base::ReadFileLimit(dir / "fonts.json", fontpkg::kMaxManifestJSONBytes));
  FV_ASSIGN_OR_RETURN(fontpkg::Manifest manifest, fontpkg::ParseManifestJSON(mtext));
  std::vector<fontpkg::Binding> bindings;
  if (fs::exists(dir / "bindings.json")) {
    FV_ASSIGN_OR_RETURN(std::string btext,
                        base::ReadFileLimit(dir / "bindings.json", fontpkg::kMaxManifestJSONBytes));
    FV_ASSIGN_OR_RETURN(bindings, fontpkg::ParseBindingsJSON(btext));
  }
  // Paths are "fonts/<hash>.<format>" once the manifest has validated, which
  // NewBundle does before it reads anything. One byte over the limit is read
  // so a grown file is reported by its size.
  auto reader = [&dir](std::string_view path, int64_t) -> base::Result<fontpkg::FileBytes> {
    FV_ASSIGN_OR_RETURN(std::string data,
                        base::ReadFileLimit(dir / std::string(path), fontpkg::kMaxFontFileSize + 1));
    return std::make_shared<const std::string>(std::move(data));
  };
  FV_ASSIGN_OR_RETURN(fontpkg::BundlePtr bundle, fontpkg::NewBundle(manifest, bindings, reader));
  base::Json j = base::Json::object();
  j["len"] = fontpkg::BundleLen(bundle);
  j["byte_size"] = fontpkg::BundleByteSize(bundle);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, bind_data, "NAME FILE: bind the first face of a font file under NAME") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFileLimit(args[1], fontpkg::kMaxFontFileSize + 1));
  fontpkg::Builder builder;
  FV_ASSIGN_OR_RETURN(fontpkg::Binding b, builder.BindData(args[0], data));
  out << base::JsonIndent(fontpkg::BindingToJson(b)) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(font, portable, "[--font-dir DIR]...: the installed families that package as themselves") {
  FV_ASSIGN_OR_RETURN(fvdev::FontDirArgs a, fvdev::ParseFontDirArgs(args));
  if (!a.rest.empty()) return fvdev::UsageError();
  base::Json j = base::Json::array();
  for (const std::string& f : fontpkg::PortableSystemFamilies(*a.index)) j.push_back(f);
  out << base::JsonIndent(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
