// Document numbering: sequences that hand out formatted numbers such as
// invoice numbers ("INV-2026-0001"), each with a counter, a format, a start,
// a step, an optional daily, monthly or yearly reset and an audit of the
// numbers it issued.
//
// The `Store` keeps every definition in memory and rewrites its file
// ("sequences.json" in the data directory) after every change:
//
//   auto opened = sequence::NewStore(dataDir / "sequences.json");
//   if (!opened) return opened.error();          // unreadable file
//   if (opened->notice) log(*opened->notice);    // a corrupt file was moved aside
//   Store& store = *opened->store;
//   auto saved = store.Save({.ID = "inv", .Format = "INV-{YYYY}-{n:0000}", .Reset = "yearly"});
//   auto numbers = store.Reserve("inv", 3, "batch: Offer");  // three consecutive numbers
//
// Format tokens: "{n}" the counter in decimal; "{n:0000}" the counter padded
// with zeros to as many digits as there are zeros (at most 20, never cut);
// "{YYYY}", "{YY}", "{MM}", "{DD}" the local calendar date of the
// reservation. Any other text, other brace forms included, is copied as is.
//
// Periods move lazily: nothing happens at midnight; the first reservation (or
// peek) in a new period sees the changed period key and restarts at Start.
//
// Errors: validation failures wrap ErrInvalidSequence ("invalid sequence:
// <reason>"); an unknown id wraps ErrSequenceNotFound ("sequence not found:
// \"<id>\""); file failures carry the system error behind a short context
// ("write sequences: ...").
//
// Thread safety: a Store is locked internally by one mutex, held for the
// whole of each operation (file write included), so the numbers of one
// Reserve are consecutive whatever other callers do. Everything it hands out
// is a copy. `Definition` is a plain value (one thread at a time).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "base/rfc3339.h"
#include "template/timestamp.h"

namespace folivant::sequence {

inline const base::Error ErrSequenceNotFound = base::NewSentinel("sequence not found");
inline const base::Error ErrInvalidSequence = base::NewSentinel("invalid sequence");

// Reset policies, compared exactly (case matters).
using ResetPolicy = std::string;
inline constexpr std::string_view kResetNever = "never";
inline constexpr std::string_view kResetDaily = "daily";
inline constexpr std::string_view kResetMonthly = "monthly";
inline constexpr std::string_view kResetYearly = "yearly";

// The format an empty or blank format becomes.
inline constexpr std::string_view kDefaultFormat = "{n:0000}";
// Audit entries kept per sequence after every reservation (the newest).
inline constexpr std::size_t kMaxAuditEntries = 500;
// Widest zero padding of "{n:000...}".
inline constexpr int kMaxPadWidth = 20;
// Most numbers one Reserve call hands out: every number is held in memory at
// once, so a larger count is refused instead of exhausting memory.
inline constexpr int64_t kMaxReserveCount = 1000000;
// Largest "sequences.json" the store reads (500 audit entries per sequence
// are about 60 KB).
inline constexpr uint64_t kMaxFileBytes = 256ull << 20;
// The name a corrupt file is moved to: its own name followed by this.
inline constexpr std::string_view kCorruptSuffix = ".corrupt";

// One issued number.
struct AuditEntry {
  int64_t Value = 0;       // the counter value
  std::string Number{};  // the formatted number
  tmpl::Timestamp IssuedAt{};
  std::string Context{};  // caller's note ("batch: Offer"); may be empty

  friend bool operator==(const AuditEntry&, const AuditEntry&) = default;
};

// One sequence. JSON keys, in this order: "id", "name", "format", "start",
// "step", "next", "reset", "lastReset" (omitted when empty), "createdAt",
// "updatedAt", "audit" (omitted when empty; oldest first).
struct Definition {
  std::string ID{};
  std::string Name{};  // display name; the id when empty
  std::string Format{};  // kDefaultFormat when blank
  int64_t Start = 0;   // first value and the value a period reset returns to
  int64_t Step = 0;    // 0 means 1
  int64_t Next = 0;    // the next value issued unless a period reset intervenes
  ResetPolicy Reset{};  // "never" when empty
  std::string LastReset{};  // period key of the last reset; empty until then
  tmpl::Timestamp CreatedAt{};
  tmpl::Timestamp UpdatedAt{};
  std::vector<AuditEntry> Audit{};  // Normalises the definition in place and checks it: id trimmed and 1-64 of
  // [A-Za-z0-9_-] starting with a letter or digit; name trimmed (the id when
  // empty); a blank format becomes kDefaultFormat and a format must hold a
  // real counter token ({n} or {n:0...}); step 0 becomes 1, negative fails;
  // start must not be negative; reset empty becomes "never", unknown fails;
  // next below start becomes start. Errors wrap ErrInvalidSequence.
  [[nodiscard]] base::Status Validate();

  // The formatted number for `value`, date tokens from t's local calendar date.
  std::string Render(int64_t value, base::TimePoint t) const;

  // The reset period containing t in local time: "2026" (yearly), "2026-03"
  // (monthly), "2026-03-05" (daily); empty for "never" and anything else.
  std::string periodKey(base::TimePoint t) const;

  friend bool operator==(const Definition&, const Definition&) = default;
};

// JSON forms: one definition (compact), a list of definitions (two-space
// indented), an audit list (two-space indented). An empty list is "[]".
std::string DefinitionJSON(const Definition& d);
std::string DefinitionsJSON(const std::vector<Definition>& list);
std::string AuditJSON(const std::vector<AuditEntry>& audit);
// The same forms as JSON values, which the texts above are written from.
nlohmann::ordered_json DefinitionToJson(const Definition& d);
nlohmann::ordered_json DefinitionsToJson(const std::vector<Definition>& list);
nlohmann::ordered_json AuditToJson(const std::vector<AuditEntry>& audit);
// Reads one definition from a JSON object (keys as above; others ignored;
// integers must be whole numbers in the signed 64-bit range). Not validated.
[[nodiscard]] base::Result<Definition> ParseDefinitionJSON(std::string_view json);
// The same from a JSON value already read, its numbers taken as its text
// would give them.
[[nodiscard]] base::Result<Definition> ReadDefinitionJSON(const nlohmann::ordered_json& v);

class Store;

// What NewStore answers: the store, and an informational error when the file
// was corrupt and has been moved aside (the store is usable; log the notice).
struct Opened {
  std::unique_ptr<Store> store;
  std::optional<base::Error> notice;
};

// Opens the store on a file. A missing file gives an empty store. A file that
// is not a JSON array of definitions is moved to "<file>.corrupt" (replacing
// an older one) and the store opens empty with the notice "sequences file was
// corrupt and has been moved to <name>.corrupt"; when the move fails there is
// no store ("sequences file is corrupt and could not be quarantined: ...").
// Definitions that fail validation are dropped silently; a later duplicate id
// replaces an earlier one. Other read failures: "read sequences: ...".
[[nodiscard]] base::Result<Opened> NewStore(const std::filesystem::path& path);

class Store {
 public:
  using Clock = std::function<base::TimePoint()>;

  explicit Store(std::filesystem::path path);
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Replaces the clock (the system clock by default). Call before sharing.
  void SetClock(Clock clock);
  const std::filesystem::path& Path() const { return path_; }

  // Copies of all definitions sorted by name (byte order; ties by id).
  std::vector<Definition> List() const;
  // A copy of one definition; nullopt when the id is not in the store.
  std::optional<Definition> Get(std::string_view id) const;

  // Creates or replaces a definition (validated first; the store is
  // untouched when that fails) and answers the stored copy. An existing id
  // keeps its CreatedAt, Audit and LastReset, and its Next never goes down.
  // With a daily, monthly or yearly policy, an empty LastReset or a changed
  // policy becomes the current period key, so the Next the caller set
  // continues instead of restarting at the first reservation. A failed write
  // returns its error; the change stays in memory.
  [[nodiscard]] base::Result<Definition> Save(Definition def);

  // Removes a definition and writes the file. A failed write returns its
  // error; the definition stays removed in memory.
  [[nodiscard]] base::Status Delete(std::string_view id);

  // The number the next reservation would issue now; changes nothing.
  [[nodiscard]] base::Result<std::string> Peek(std::string_view id) const;

  // Reserves `count` consecutive numbers in one step (one file write) and
  // answers them in issue order; `context` goes into the audit. Count must be
  // 1..kMaxReserveCount, and the counter must not pass the 64-bit range
  // (refused before anything is issued). When the write fails, Next and the
  // audit are rolled back and no number is issued.
  [[nodiscard]] base::Result<std::vector<std::string>> Reserve(std::string_view id, int64_t count,
                                                               std::string_view context);
  // Reserve with a count of 1.
  [[nodiscard]] base::Result<std::string> Next(std::string_view id, std::string_view context);

  // A copy of the audit, newest first; empty when nothing was issued.
  [[nodiscard]] base::Result<std::vector<AuditEntry>> Audit(std::string_view id) const;

 private:
  friend base::Result<Opened> NewStore(const std::filesystem::path& path);

  base::TimePoint now() const;
  base::Status writeLocked() const;

  std::filesystem::path path_;
  mutable std::mutex mu_;
  std::map<std::string, Definition, std::less<>> defs_;
  Clock clock_;
};

}  // namespace folivant::sequence
