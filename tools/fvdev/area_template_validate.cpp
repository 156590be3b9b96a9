// fvdev template validate: the template validator on a template JSON file.
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "template/migrate.h"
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

// One process for a whole tree of templates: each *.json file below DIR is
// read, migrated to the current schema and written back to JSON as
// `template migrate` does, then read again and validated like `template
// validate -` of that output.
FVDEV_OPERATION(template, validate_dir,
                "DIR: every *.json below DIR migrated, then validated; {\"checked\":N,\"invalid\":[{\"file\","
                "\"error\"}...]} in path order") {
  if (args.size() != 1) return base::Unexpected(fvdev::UsageError());
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(args[0], ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".json") files.push_back(it->path());
  }
  if (ec) return base::Errorf("read %s: %s", args[0], ec.message());
  std::sort(files.begin(), files.end());
  auto check = [](const std::filesystem::path& file) -> base::Status {
    FV_ASSIGN_OR_RETURN(std::string text, base::ReadFileLimit(file, tmpl::kMaxTemplatePayloadBytes));
    FV_ASSIGN_OR_RETURN(tmpl::Template t, tmpl::ParseTemplateJSON(text));
    FV_TRY(tmpl::Migrate(&t));
    FV_ASSIGN_OR_RETURN(tmpl::Template migrated, tmpl::ParseTemplateJSON(tmpl::TemplateJSON(t, false)));
    return tmpl::ValidateTemplate(migrated);
  };
  base::Json invalid = base::Json::array();
  for (const auto& f : files) {
    if (auto st = check(f); !st) invalid.push_back({{"file", f.string()}, {"error", st.error().Message()}});
  }
  out << base::JsonCompact(base::Json{{"checked", files.size()}, {"invalid", std::move(invalid)}}) << "\n";
  return base::Ok();
}

}  // namespace folivant
