// Shared arguments of the `render` and `pdf` areas: a template (JSON or
// .folv), an optional merge record and the page flags
//   [--data RECORD.json] [--skip-forms] [--guides] [--strict] [--font-dir DIR]...
// and a PDF service over the chosen font folders.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/files.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "font_dir_args.h"
#include "fvdev.h"
#include "pdf/service/service.h"
#include "template/folv.h"
#include "template/package_values.h"
#include "template/template_json.h"

namespace folivant::fvdev {

// Merge records given to fvdev are read whole, at most this large.
inline constexpr std::size_t kMaxRecordBytes = std::size_t{64} << 20;

struct RenderArgs {
  std::vector<std::string> rest;  // the positional arguments and unknown options, in order
  std::optional<base::Record> record;
  pdf::PageRenderOptions options;
  FontDirArgs fonts;
  std::unique_ptr<pdf::Service> service;

  const base::Record* Record() const { return record ? &*record : nullptr; }
};

inline base::Result<base::Record> ReadRecordFile(const std::string& path) {
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(path, kMaxRecordBytes));
  FV_ASSIGN_OR_RETURN(base::Value v, base::ReadRecordJson(text, kMaxRecordBytes));
  if (v.kind() != base::Value::Kind::Map) {
    return base::Unexpected(base::Errorf("%s: a record must be a JSON object", path));
  }
  return v.AsMap();
}

inline base::Result<RenderArgs> ParseRenderArgs(const Args& args) {
  RenderArgs out;
  FV_ASSIGN_OR_RETURN(out.fonts, ParseFontDirArgs(args));
  const std::vector<std::string> all = std::move(out.fonts.rest);
  out.fonts.rest.clear();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == "--data") {
      if (i + 1 >= all.size()) return UsageError();
      FV_ASSIGN_OR_RETURN(out.record, ReadRecordFile(all[++i]));
    } else if (all[i] == "--skip-forms") {
      out.options.SkipFormFields = true;
    } else if (all[i] == "--guides") {
      out.options.DrawGuides = true;
    } else if (all[i] == "--strict") {
      out.options.Strict = true;
    } else {
      out.rest.push_back(all[i]);
    }
  }
  out.service = pdf::NewService({.FontIndex = out.fonts.index, .Generator = {}});
  return out;
}

// A template from a .folv package or a JSON file.
inline base::Result<tmpl::Template> ReadTemplateArg(const std::string& path) {
  if (tmpl::IsFolvFile(path)) return tmpl::ReadFolvFile(path);
  FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(path, tmpl::kMaxTemplatePayloadBytes));
  return tmpl::ParseTemplateJSON(text);
}

}  // namespace folivant::fvdev
