// fvdev files: the confined file store on a base folder.
//
//   fvdev files --base D write PATH < DATA     fvdev files --base D read PATH
//   fvdev files --base D delete PATH           fvdev files --base D exists PATH
//   fvdev files --base D list [DIR]            fvdev files --base D dirs [DIR]
//   fvdev files --base D mkdir PATH            fvdev files --base D copy SRC DST
//   fvdev files --base D fullpath PATH
// read prints the bytes; list and dirs a JSON list; exists {"exists":bool};
// fullpath the resolved path (an empty line when refused); the rest {"ok":true}.
#include <iostream>

#include "base/json_value.h"
#include "fvdev.h"
#include "storage/file_system.h"

namespace folivant {
namespace {

base::Status filesInBase(const fvdev::Args& args, std::istream& in, std::ostream& out) {
  if (args.size() < 2) return base::Unexpected(fvdev::UsageError());
  const std::string& op = args[1];
  const std::size_t n = args.size() - 2;  // operands
  auto usage = [] { return base::Unexpected(fvdev::UsageError()); };
  FV_ASSIGN_OR_RETURN(storage::FileSystem files, storage::NewFileSystem(args[0]));
  auto ok = [&]() -> base::Status {
    out << "{\"ok\":true}\n";
    return base::Ok();
  };
  if (op == "write") {
    if (n != 1) return usage();
    FV_TRY(files.WriteFile(args[2], fvdev::ReadAll(in)));
    return ok();
  }
  if (op == "read") {
    if (n != 1) return usage();
    FV_ASSIGN_OR_RETURN(std::string data, files.ReadFile(args[2]));
    out << data;
    return base::Ok();
  }
  if (op == "delete") {
    if (n != 1) return usage();
    FV_TRY(files.DeleteFile(args[2]));
    return ok();
  }
  if (op == "exists") {
    if (n != 1) return usage();
    out << "{\"exists\":" << (files.FileExists(args[2]) ? "true" : "false") << "}\n";
    return base::Ok();
  }
  if (op == "list" || op == "dirs") {
    if (n > 1) return usage();
    std::string dir = n == 1 ? args[2] : ".";
    auto names = op == "list" ? files.ListFiles(dir) : files.ListDirs(dir);
    if (!names) return names.error();
    out << base::JsonCompact(base::Json(*names)) << "\n";
    return base::Ok();
  }
  if (op == "mkdir") {
    if (n != 1) return usage();
    FV_TRY(files.CreateDir(args[2]));
    return ok();
  }
  if (op == "copy") {
    if (n != 2) return usage();
    FV_TRY(files.CopyFile(args[2], args[3]));
    return ok();
  }
  if (op == "fullpath") {
    if (n != 1) return usage();
    out << files.GetFullPath(args[2]) << "\n";
    return base::Ok();
  }
  return usage();
}

const fvdev::Registrar filesBase(
    "files", "--base",
    "D write PATH|read PATH|delete PATH|exists PATH|list [DIR]|dirs [DIR]|mkdir PATH|copy SRC "
    "DST|fullpath PATH: the confined file store on D (write reads standard input)",
    &filesInBase);

}  // namespace
}  // namespace folivant
