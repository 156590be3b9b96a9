// fvdev app builtins / builtin-file: the built-in template catalogue as the
// program selects and reads it.
#include <filesystem>
#include <iostream>

#include "app/builtin_catalog.h"
#include "base/files.h"
#include "base/json_value.h"
#include "base/mkdir_all.h"
#include "fvdev.h"

namespace folivant {
namespace {

// Splits off "--builtins DIR"; the tree is the embedded one without it.
base::Result<app::BuiltinTree> treeFrom(std::vector<std::string>& args) {
  if (args.size() >= 2 && args[0] == "--builtins") {
    app::BuiltinTree t = app::DirBuiltinTree(args[1]);
    args.erase(args.begin(), args.begin() + 2);
    return t;
  }
  return app::EmbeddedBuiltinTree();
}

}  // namespace

FVDEV_OPERATION(app, builtins,
                "[--builtins DIR] LANG: the catalogue paths installed for the language, as a JSON array "
                "(DIR stands in for the built-in tree: DIR/<lang>/<folder>/<name>.json)") {
  std::vector<std::string> rest(args.begin(), args.end());
  FV_ASSIGN_OR_RETURN(app::BuiltinTree tree, treeFrom(rest));
  // Checked after treeFrom has taken its two arguments away. A lone "--builtins" without a
  // directory stays in the list and is taken for the language.
  if (rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::vector<std::string> paths, app::selectBuiltinsForLocale(tree, rest[0]));
  base::Json list = base::Json::array();
  for (const std::string& p : paths) list.push_back(p);
  out << base::JsonCompact(list) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(app, builtin_file, "[--builtins DIR] PATH: the catalogue file's bytes (PATH as \"templates/...\")") {
  std::vector<std::string> rest(args.begin(), args.end());
  FV_ASSIGN_OR_RETURN(app::BuiltinTree tree, treeFrom(rest));
  if (rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, tree.ReadFile(rest[0]));
  // Written as it is, with no newline added, so the output can be compared byte for byte with the
  // file.
  out << data;
  return base::Ok();
}

// Stops at the first file that fails. Files written before that stay on disk, but no list is
// printed, because the list goes out only after the last file.
FVDEV_OPERATION(app, builtin_files,
                "[--builtins DIR] LANG OUTDIR: writes the language's catalogue files to OUTDIR/<folder>/<name>.json "
                "(the tree below templates/LANG/) and prints their paths as a JSON array") {
  std::vector<std::string> rest(args.begin(), args.end());
  FV_ASSIGN_OR_RETURN(app::BuiltinTree tree, treeFrom(rest));
  if (rest.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::vector<std::string> paths, app::selectBuiltinsForLocale(tree, rest[0]));
  const std::filesystem::path outDir = rest[1];
  base::Json list = base::Json::array();
  for (const std::string& p : paths) {
    // "templates/<lang>/<folder>/<name>.json": the part after the language.
    std::string_view rel = p;
    // Each pass drops one leading folder: "templates/de/invoices/a.json" becomes
    // "de/invoices/a.json" and then "invoices/a.json". A path with fewer than two slashes is an
    // error.
    for (int cut = 0; cut < 2; ++cut) {
      const auto slash = rel.find('/');
      if (slash == std::string_view::npos) return base::Errorf("unexpected catalogue path %q", p);
      rel.remove_prefix(slash + 1);
    }
    const std::filesystem::path target = outDir / std::filesystem::path(rel).lexically_normal();
    // Normalising first makes climbing paths visible: "a/../../x.json" turns into "../x.json",
    // which relative to OUTDIR begins with ".." and is refused before anything is written for it.
    if (target.lexically_relative(outDir).string().starts_with("..")) {
      return base::Errorf("unexpected catalogue path %q", p);
    }
    FV_ASSIGN_OR_RETURN(std::string data, tree.ReadFile(p));
    // The parent has to exist before the file is written, since each catalogue folder becomes a
    // folder below OUTDIR.
    FV_TRY(base::MkdirAll(target.parent_path(), 0755));
    FV_TRY(base::WriteFileAtomic(target, data));
    list.push_back(target.string());
  }
  out << base::JsonCompact(list) << "\n";
  return base::Ok();
}

}  // namespace folivant
