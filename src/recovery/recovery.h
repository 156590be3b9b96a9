// Crash-recovery snapshots: one file per open document in the folder
// "recovery" of the data directory, so unsaved work survives a crash.
//
// The interface sends the full set of its open documents (tabs) whenever it
// wants them kept; `Sync` makes the stored set exactly that set. At the next
// start `List` answers the stored snapshots, newest first, with their
// templates migrated to the current schema, and `Discard` drops the ones no
// longer needed. The folder is the only state: the manager keeps nothing in
// memory.
//
// Files, in a folder of mode 0700:
//   <sha256(id) in lower-case hex>.json  one snapshot, compact JSON with the
//       keys id, title, sourcePath (omitted when empty), template, savedAt;
//       mode 0600, written by replacement (".snapshot-*" temporary file,
//       flushed, renamed), so a crash leaves the old or the new snapshot.
//   .snapshot-*  a temporary file a crash left behind; NewManager removes it.
//
// `List` deletes only files proven invalid: larger than kMaxSnapshotBytes,
// not decodable, failing validation, with a savedAt that does not parse,
// whose template cannot be migrated, or stale (the source file was saved at
// or after the snapshot's time); a file that cannot be read for another
// reason is skipped and kept. Beyond the kMaxSnapshots newest, older files
// are deleted.
//
// Example:
//   FV_ASSIGN_OR_RETURN(auto manager, recovery::NewManager(data_dir));
//   FV_TRY(manager->Sync(&tabs));
//   FV_ASSIGN_OR_RETURN(std::vector<recovery::Snapshot> stored, manager->List());
//
// Thread safety: a Manager is safe from any thread; Sync, List and Discard
// each hold its one mutex for their whole run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/rfc3339.h"
#include "template/template.h"

namespace folivant::recovery {

// Most snapshots one Sync accepts and List keeps.
inline constexpr std::size_t kMaxSnapshots = 50;
// Largest encoded snapshot written or read, in MiB and in bytes.
inline constexpr int64_t kMaxSnapshotMiB = 256;
inline constexpr int64_t kMaxSnapshotBytes = kMaxSnapshotMiB << 20;

// One stored document.
struct Snapshot {
  std::string ID;          // "id": the interface's id of the open document
  std::string Title;       // "title": the tab's title, may be empty
  std::string SourcePath;  // "sourcePath": the file it was opened from, omitted when empty
  std::optional<tmpl::Template> Template;  // "template"; null when absent
  // "savedAt": stamped by Sync, RFC 3339 in UTC with nanoseconds, trailing
  // zeros dropped ("2026-03-01T09:30:15.5Z").
  std::string SavedAt;
};

// The snapshot as its compact JSON file text.
std::string SnapshotJSON(const Snapshot& s);
// The same as a JSON value, which SnapshotJSON writes as text.
nlohmann::ordered_json SnapshotToJson(const Snapshot& s);
// Reads a snapshot from JSON text (unknown keys ignored, a missing key left
// empty); a value of the wrong kind, or a template that does not read, fails.
[[nodiscard]] base::Result<Snapshot> ParseSnapshotJSON(std::string_view text);
// The same from a JSON value already read (its compact text held to the
// same size).
[[nodiscard]] base::Result<Snapshot> ReadSnapshotJSON(const nlohmann::ordered_json& v);

class Manager {
 public:
  using Clock = std::function<base::TimePoint()>;

  // Use NewManager.
  explicit Manager(std::string dir);
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // The recovery folder.
  const std::string& Dir() const { return dir_; }
  // Replaces the wall clock (tests). Call before sharing the manager.
  void SetClock(Clock now) { now_ = std::move(now); }

  // Makes the stored set equal to `snapshots`: each is validated, stamped
  // with the one savedAt of this call (the caller's records are updated too)
  // and written in order; then every other ".json" file is deleted. More
  // than kMaxSnapshots fails before anything changes; a failing snapshot ends
  // the call with the earlier ones written and nothing deleted. Errors:
  // "recovery snapshot limit exceeded: %d tabs (maximum %d)", "recovery
  // snapshot has no id", "recovery snapshot %q has no template id",
  // "duplicate recovery snapshot id %q", "recovery snapshot %q exceeds %d
  // MiB", "write recovery snapshot %q: %w", "list recovery snapshots: %w",
  // "remove stale recovery snapshot: %w".
  [[nodiscard]] base::Status Sync(std::vector<Snapshot>* snapshots);

  // The valid stored snapshots, newest savedAt first (equal times by id,
  // ascending), at most kMaxSnapshots, templates migrated. Fails only with
  // "list recovery snapshots: %w" when the folder cannot be listed.
  [[nodiscard]] base::Result<std::vector<Snapshot>> List();

  // Deletes the snapshots of the ids; blank ids are skipped and a missing
  // file is no error. Failure: "discard recovery snapshot %q: %w" (later ids
  // untouched).
  [[nodiscard]] base::Status Discard(const std::vector<std::string>& ids);

  // The file of an id: the folder joined with sha256(id) in hex plus ".json".
  std::string PathFor(std::string_view id) const;

 private:
  const std::string dir_;
  Clock now_;
  std::mutex mu_;
};

// The manager on "<data_dir>/recovery": the folder is created with its
// parents (mode 0700) and temporary files a crash left there are removed.
// Errors: "create recovery directory: %w", "inspect recovery directory: %w".
[[nodiscard]] base::Result<std::unique_ptr<Manager>> NewManager(std::string_view data_dir);

}  // namespace folivant::recovery
