// fvdev recovery: crash-recovery snapshots in a data directory.
//
//   fvdev recovery --dir DATADIR sync SNAPSHOTS.json|-   (a JSON list of snapshots)
//   fvdev recovery --dir DATADIR list
//   fvdev recovery --dir DATADIR discard ID...
// sync and list print the snapshots as a JSON list (sync: as stamped).
#include <iostream>

#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "recovery/recovery.h"

namespace folivant {
namespace {

std::string listJSON(const std::vector<recovery::Snapshot>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ",";
    out += recovery::SnapshotJSON(list[i]);
  }
  return out + "]";
}

base::Status recoveryInDir(const fvdev::Args& args, std::istream& in, std::ostream& out) {
  if (args.size() < 2) return base::Unexpected(fvdev::UsageError());
  const std::string& op = args[1];
  FV_ASSIGN_OR_RETURN(auto manager, recovery::NewManager(args[0]));
  if (op == "sync") {
    if (args.size() != 3) return base::Unexpected(fvdev::UsageError());
    FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(args[2], in, recovery::kMaxSnapshotBytes * 51));
    FV_ASSIGN_OR_RETURN(base::Json list, base::ParseJson(text, text.size()));
    if (!list.is_array()) return base::Error("snapshots: expected a JSON list");
    std::vector<recovery::Snapshot> snapshots;
    for (const base::Json& item : list) {
      FV_ASSIGN_OR_RETURN(recovery::Snapshot s, recovery::ParseSnapshotJSON(base::JsonCompact(item)));
      snapshots.push_back(std::move(s));
    }
    FV_TRY(manager->Sync(&snapshots));
    out << listJSON(snapshots) << "\n";
    return base::Ok();
  }
  if (op == "list") {
    if (args.size() != 2) return base::Unexpected(fvdev::UsageError());
    FV_ASSIGN_OR_RETURN(auto snapshots, manager->List());
    out << listJSON(snapshots) << "\n";
    return base::Ok();
  }
  if (op == "discard") {
    FV_TRY(manager->Discard(std::vector<std::string>(args.begin() + 2, args.end())));
    out << "{\"ok\":true}\n";
    return base::Ok();
  }
  return base::Unexpected(fvdev::UsageError());
}

const fvdev::Registrar recoveryDir(
    "recovery", "--dir",
    "DATADIR sync SNAPSHOTS.json|-|list|discard ID...: crash-recovery snapshots in DATADIR/recovery",
    &recoveryInDir);

}  // namespace
}  // namespace folivant
