#include "sequence/sequence.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/files.h"
#include "base/rfc3339.h"
#include "sequence/sequence_json_p.h"

namespace folivant::sequence {
namespace {

base::Error notFound(std::string_view id) {
  return base::Errorf("%w: %q", ErrSequenceNotFound, id);
}

// The value the next reservation at `key` starts from, and whether it resets.
struct Due {
  bool reset = false;
  int64_t value = 0;
};
Due dueAt(const Definition& d, const std::string& key) {
  if (!key.empty() && key != d.LastReset) return {true, d.Start};
  return {false, d.Next};
}

}  // namespace

Store::Store(std::filesystem::path path) : path_(std::move(path)) {}

void Store::SetClock(Clock clock) {
  std::lock_guard lock(mu_);
  clock_ = std::move(clock);
}

base::TimePoint Store::now() const {
  return clock_ ? clock_() : std::chrono::system_clock::now();
}

std::vector<Definition> Store::List() const {
  std::lock_guard lock(mu_);
  std::vector<Definition> out;
  out.reserve(defs_.size());
  for (const auto& [id, d] : defs_) out.push_back(d);
  // The map is in id order, so a stable sort leaves equal names by id.
  std::stable_sort(out.begin(), out.end(),
                   [](const Definition& a, const Definition& b) { return a.Name < b.Name; });
  return out;
}

std::optional<Definition> Store::Get(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = defs_.find(id);
  if (it == defs_.end()) return std::nullopt;
  return it->second;
}

base::Result<Definition> Store::Save(Definition def) {
  FV_TRY(def.Validate());
  std::lock_guard lock(mu_);
  const base::TimePoint t = now();
  const tmpl::Timestamp stamp = tmpl::Timestamp::FromTimePoint(t);
  bool policyChanged = false;
  if (auto it = defs_.find(def.ID); it != defs_.end()) {
    const Definition& old = it->second;
    def.CreatedAt = old.CreatedAt;
    def.Audit = old.Audit;
    def.LastReset = old.LastReset;
    def.Next = std::max(def.Next, old.Next);
    policyChanged = old.Reset != def.Reset;
  } else {
    def.CreatedAt = stamp;
  }
  // Without a period key of its own, a period sequence would treat its first
  // reservation as a new period and restart at Start, discarding the Next the
  // caller set to continue an older numbering. The current period is the one
  // that Next belongs to.
  if (std::string key = def.periodKey(t); !key.empty() && (def.LastReset.empty() || policyChanged)) {
    def.LastReset = std::move(key);
  }
  def.UpdatedAt = stamp;
  defs_[def.ID] = def;
  FV_TRY(writeLocked());
  return def;
}

base::Status Store::Delete(std::string_view id) {
  std::lock_guard lock(mu_);
  auto it = defs_.find(id);
  if (it == defs_.end()) return notFound(id);
  defs_.erase(it);
  return writeLocked();
}

base::Result<std::string> Store::Peek(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = defs_.find(id);
  if (it == defs_.end()) return notFound(id);
  const Definition& d = it->second;
  const base::TimePoint t = now();
  return d.Render(dueAt(d, d.periodKey(t)).value, t);
}

base::Result<std::vector<std::string>> Store::Reserve(std::string_view id, int64_t count,
                                                      std::string_view context) {
  if (count <= 0) return base::Errorf("%w: count must be positive", ErrInvalidSequence);
  if (count > kMaxReserveCount) {
    return base::Errorf("%w: count must be at most %d", ErrInvalidSequence, kMaxReserveCount);
  }
  std::lock_guard lock(mu_);
  auto it = defs_.find(id);
  if (it == defs_.end()) return notFound(id);
  Definition& d = it->second;
  const base::TimePoint t = now();
  const tmpl::Timestamp stamp = tmpl::Timestamp::FromTimePoint(t);
  std::string key = d.periodKey(t);
  const Due due = dueAt(d, key);

  // The counter after this call must still be a 64-bit value; refuse before
  // anything is issued or written.
  int64_t span = 0;
  int64_t end = 0;
  if (__builtin_mul_overflow(count, d.Step, &span) || __builtin_add_overflow(due.value, span, &end)) {
    return base::Errorf("%w: counter would overflow", ErrInvalidSequence);
  }

  if (due.reset) {
    d.Next = d.Start;
    d.LastReset = std::move(key);
  }
  const int64_t before = d.Next;
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(count));
  // Only the newest kMaxAuditEntries survive the trim, so older numbers of a
  // large call are never added.
  const int64_t audited = std::min<int64_t>(count, static_cast<int64_t>(kMaxAuditEntries));
  if (count >= static_cast<int64_t>(kMaxAuditEntries)) d.Audit.clear();
  const std::string ctx(context);
  for (int64_t i = 0; i < count; ++i) {
    std::string text = d.Render(d.Next, t);
    if (i >= count - audited) d.Audit.push_back(AuditEntry{d.Next, text, stamp, ctx});
    texts.push_back(std::move(text));
    d.Next += d.Step;
  }
  if (d.Audit.size() > kMaxAuditEntries) {
    d.Audit.erase(d.Audit.begin(), d.Audit.end() - static_cast<std::ptrdiff_t>(kMaxAuditEntries));
  }
  d.UpdatedAt = stamp;

  if (auto st = writeLocked(); !st) {
    // Nothing was issued: the numbers go back to the counter. The period
    // reset, trimmed older entries and UpdatedAt stay.
    d.Next = before;
    const std::size_t drop = std::min<std::size_t>(static_cast<std::size_t>(count), d.Audit.size());
    d.Audit.erase(d.Audit.end() - static_cast<std::ptrdiff_t>(drop), d.Audit.end());
    return st.error();
  }
  return texts;
}

base::Result<std::string> Store::Next(std::string_view id, std::string_view context) {
  FV_ASSIGN_OR_RETURN(std::vector<std::string> texts, Reserve(id, 1, context));
  return std::move(texts.front());
}

base::Result<std::vector<AuditEntry>> Store::Audit(std::string_view id) const {
  std::lock_guard lock(mu_);
  auto it = defs_.find(id);
  if (it == defs_.end()) return notFound(id);
  return std::vector<AuditEntry>(it->second.Audit.rbegin(), it->second.Audit.rend());
}

base::Result<Opened> NewStore(const std::filesystem::path& path) {
  Opened opened{std::make_unique<Store>(path), std::nullopt};
  auto text = base::ReadFileLimit(path, kMaxFileBytes);
  if (!text) {
    if (base::Is(text.error(), base::ErrNotExist)) return opened;
    return base::Errorf("read sequences: %w", text.error());
  }
  auto defs = definitionsFromText(*text);
  if (!defs) {
    std::filesystem::path aside = path;
    aside += std::string(kCorruptSuffix);
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
      return base::Errorf("sequences file is corrupt and could not be quarantined: %w",
                          defs.error());
    }
    opened.notice =
        base::Errorf("sequences file was corrupt and has been moved to %s", aside.filename().string());
    return opened;
  }
  for (Definition& d : *defs) {
    if (!d.Validate()) continue;
    std::string id = d.ID;
    opened.store->defs_[id] = std::move(d);
  }
  return opened;
}

}  // namespace folivant::sequence
