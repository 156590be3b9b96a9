// fvdev app builtins / builtin-file: the built-in template catalogue as the
// program selects and reads it.
#include <iostream>

#include "app/builtin_catalog.h"
#include "base/json_value.h"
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
  out << data;
  return base::Ok();
}

}  // namespace folivant
