// Placeholder rendering and conditions over one process-wide compile cache.
//
// The cache maps an expression text to its tree or its parse error; failures
// are cached too, so a text is parsed once per process. Each thread keeps
// pointers to the entries it used, looked up without a lock. Entries are never
// removed or replaced (when two threads compile the same new text at once,
// both parse it and the first store is kept; the two are equivalent), so a
// pointer to an entry stays valid for the life of the process. The map is
// split into shards, each behind a reader-writer lock held only for the map
// work itself: lookups of present entries take shared locks and never block
// each other, and parsing runs outside any lock.
//
// Each shard keeps at most kShardTextBytes of expression text (1 MiB in
// all). Templates use a few thousand short expressions, far below that; a
// process fed an endless stream of distinct texts (a long session of editing
// with previews, texts put together from data) would otherwise grow without
// end. Once a shard is full a new text is parsed on each use and its tree
// lives only for that call.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/utf8.h"
#include "expr/expr.h"
#include "expr/syntax_p.h"

namespace folivant::expr {
namespace {

struct cacheEntry {
  NodePtr node;
  std::optional<base::Error> err;
};

struct textHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct cacheShard {
  std::shared_mutex mu;
  std::unordered_map<std::string, cacheEntry, textHash, std::equal_to<>> entries;
  size_t textBytes = 0;
};

constexpr size_t kShards = 64;
constexpr size_t kShardTextBytes = 16 << 10;

std::array<cacheShard, kShards>& shards() {
  static std::array<cacheShard, kShards> s;
  return s;
}

// The entry for `expression` from the shared cache: the cached one, or,
// when its shard is full, `uncached` filled in, which the caller keeps for
// as long as it uses it.
const cacheEntry& compileShared(std::string_view expression, cacheEntry& uncached) {
  cacheShard& shard = shards()[textHash{}(expression) % kShards];
  {
    std::shared_lock lock(shard.mu);
    auto it = shard.entries.find(expression);
    if (it != shard.entries.end()) return it->second;
  }
  cacheEntry fresh;
  if (auto parsed = Parse(expression)) {
    fresh.node = std::move(*parsed);
  } else {
    fresh.err = parsed.error();
  }
  std::unique_lock lock(shard.mu);
  if (auto it = shard.entries.find(expression); it != shard.entries.end()) return it->second;
  if (expression.size() > kShardTextBytes - shard.textBytes) {
    uncached = std::move(fresh);
    return uncached;
  }
  shard.textBytes += expression.size();
  return shard.entries.try_emplace(std::string(expression), std::move(fresh)).first->second;
}

// As compileShared. Each thread also remembers the cached entries it met
// (they are never removed, so the pointers stay good): a batch's workers
// evaluate the same few expressions of a template on every page and would
// otherwise all take the same shards' locks for them. What a thread
// remembers is bounded by the shared cache's own bound on its texts.
const cacheEntry& compile(std::string_view expression, cacheEntry& uncached) {
  thread_local std::unordered_map<std::string, const cacheEntry*, textHash, std::equal_to<>> met;
  if (auto it = met.find(expression); it != met.end()) return *it->second;
  const cacheEntry& entry = compileShared(expression, uncached);
  if (&entry != &uncached) met.emplace(std::string(expression), &entry);
  return entry;
}

// A bare path that the record does not hold (found with null counts as held).
bool isUnresolvedPath(const cacheEntry& entry, const base::Record* data) {
  if (!entry.node) return false;
  const std::string* path = entry.node->PathOf();
  if (path == nullptr || *path == "null" || *path == "true" || *path == "false") return false;
  return !Lookup(data, *path).found;
}

Scope defaultScope(const base::Record* data) { return NewScope(data, "en"); }

}  // namespace

namespace internal {

std::size_t cachedExpressionBytes() {
  std::size_t total = 0;
  for (cacheShard& shard : shards()) {
    std::shared_lock lock(shard.mu);
    total += shard.textBytes;
  }
  return total;
}

std::size_t maxCachedExpressionBytes() { return kShards * kShardTextBytes; }

}  // namespace internal

Scope NewScope(const base::Record* data, std::string_view tag) { return Scope{data, i18n::Get(tag)}; }

bool HasPlaceholder(std::string_view text) {
  return text.find("{{") != std::string_view::npos && text.find("}}") != std::string_view::npos;
}

namespace {

// A record's texts are a few dozen; more than this are not kept.
constexpr size_t kMaxKeptRenderings = 4096;
// What a thread's table keeps for its next record once one is done: the
// slots (their keys and texts, with the room they took) of the texts a
// record usually has, so the next record writes into them instead of
// allocating a key, a map node and a result for every text. Longer keys
// and texts than this are given back.
constexpr size_t kSpareSlots = 512;
constexpr size_t kSpareSlotBytes = 512;

// Results by key, in slots that keep their strings' room from one use of
// the table to the next; an open-addressed index of slot numbers finds them.
template <class Result>
class keptTable {
 public:
  const Result* find(std::string_view key) const {
    if (used_ == 0) return nullptr;
    const size_t mask = index_.size() - 1;
    for (size_t at = hashOf(key) & mask;; at = (at + 1) & mask) {
      const uint32_t i = index_[at];
      if (i == 0) return nullptr;
      if (slots_[i - 1].key == key) return &slots_[i - 1].result;
    }
  }

  // Stores r under key, replacing what the key held; nothing once the
  // table holds kMaxKeptRenderings results.
  void put(std::string_view key, const Result& r) {
    // Room for the texts of a usual record without growing.
    if (index_.empty()) index_.assign(128, 0);
    const size_t mask = index_.size() - 1;
    size_t at = hashOf(key) & mask;
    for (; index_[at] != 0; at = (at + 1) & mask) {
      if (slots_[index_[at] - 1].key == key) {
        slots_[index_[at] - 1].result = r;
        return;
      }
    }
    if (used_ >= kMaxKeptRenderings) return;
    if (used_ == slots_.size()) slots_.emplace_back();
    slot& s = slots_[used_++];
    s.key.assign(key);
    s.result = r;
    index_[at] = static_cast<uint32_t>(used_);
    // At most half full, so a probe ends soon at an empty place.
    if (2 * used_ > index_.size()) reindex(2 * index_.size());
  }

  // Empties the table for the next record, keeping the room of at most
  // kSpareSlots slots of modest size.
  void clear() {
    if (slots_.size() > kSpareSlots) slots_.resize(kSpareSlots);
    for (size_t i = 0; i < std::min(used_, slots_.size()); ++i) {
      slot& s = slots_[i];
      if (s.key.capacity() > kSpareSlotBytes || resultBytes(s.result) > kSpareSlotBytes) s = slot{};
    }
    used_ = 0;
    std::fill(index_.begin(), index_.end(), 0);
  }

 private:
  struct slot {
    std::string key;
    Result result;
  };

  static size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
  static size_t resultBytes(const RenderResult& r) {
    size_t n = r.text.capacity();
    for (const std::string& p : r.problems) n += p.capacity();
    return n;
  }
  static size_t resultBytes(const ConditionResult&) { return 0; }

  void reindex(size_t size) {
    index_.assign(size, 0);
    const size_t mask = size - 1;
    for (size_t i = 0; i < used_; ++i) {
      size_t at = hashOf(slots_[i].key) & mask;
      while (index_[at] != 0) at = (at + 1) & mask;
      index_[at] = static_cast<uint32_t>(i + 1);
    }
  }

  std::vector<slot> slots_;
  size_t used_ = 0;
  std::vector<uint32_t> index_;  // slot number + 1; 0 is free
};

}  // namespace

// The results kept on this thread (see KeptRenderings), by the text, the
// fallback, the data's address and the formatting locale.
struct KeptRenderings::impl {
  keptTable<RenderResult> results;
  keptTable<ConditionResult> conditions;  // keyed alike, fallback empty
  impl* outer = nullptr;
};

namespace {

thread_local KeptRenderings::impl* keptRenderings = nullptr;
// The table of the thread's last record, emptied, for its next one.
thread_local std::unique_ptr<KeptRenderings::impl> spareRenderings;

void renderKey(std::string& k, std::string_view text, const Scope& scope, std::string_view fallback) {
  const i18n::Locale& l = scope.Locale;
  const uint32_t lens[] = {static_cast<uint32_t>(text.size()),        static_cast<uint32_t>(fallback.size()),
                           static_cast<uint32_t>(l.Tag.size()),       static_cast<uint32_t>(l.DecimalSep.size()),
                           static_cast<uint32_t>(l.CurrencyDecimalSep.size()),
                           static_cast<uint32_t>(l.GroupSep.size()),  static_cast<uint32_t>(l.CurrencySymbol.size()),
                           static_cast<uint32_t>(l.DateShort.size()), static_cast<uint32_t>(l.DateLong.size())};
  const int32_t flags[] = {l.GroupSecondary, l.CurrencyDigits, l.CurrencySuffix ? 1 : 0, l.CurrencySpace ? 1 : 0,
                           l.PercentSpace ? 1 : 0};
  const std::string_view parts[] = {text, fallback, l.Tag, l.DecimalSep, l.CurrencyDecimalSep,
                                    l.GroupSep, l.CurrencySymbol, l.DateShort, l.DateLong};
  size_t size = sizeof scope.Data + sizeof lens + sizeof flags;
  for (std::string_view p : parts) size += p.size();
  // Written by index into a key of its final size: one is made for every
  // text a page evaluates.
  k.resize(size);
  char* at = k.data();
  auto put = [&at](const void* bytes, size_t n) {
    std::memcpy(at, bytes, n);
    at += n;
  };
  put(&scope.Data, sizeof scope.Data);
  put(lens, sizeof lens);
  put(flags, sizeof flags);
  for (std::string_view p : parts) put(p.data(), p.size());
}

RenderResult renderIn(std::string_view text, const Scope& scope, std::string_view fallback);
ConditionResult evalConditionIn(std::string_view condition, const Scope& scope);

}  // namespace

KeptRenderings::KeptRenderings()
    : impl_(spareRenderings ? std::move(spareRenderings) : std::make_unique<impl>()) {
  impl_->outer = keptRenderings;
  keptRenderings = impl_.get();
}

KeptRenderings::~KeptRenderings() {
  keptRenderings = impl_->outer;
  if (spareRenderings) return;
  impl_->results.clear();
  impl_->conditions.clear();
  spareRenderings = std::move(impl_);
}

RenderResult RenderIn(std::string_view text, const Scope& scope, std::string_view fallback) {
  KeptRenderings::impl* kept = keptRenderings;
  if (kept == nullptr || text.empty() || text.size() > kMaxRenderTextBytes ||
      text.find("{{") == std::string_view::npos) {
    return renderIn(text, scope, fallback);
  }
  // Only a call that collects notes keeps its result (the record check,
  // whose data are the record and its list items, alive while kept); a
  // call without notes may take a kept one (the drawing), and one with
  // notes always evaluates, as its notes come from the evaluation.
  // The key is made in the thread's own buffer, never held across an
  // evaluation, which may render texts of its own.
  thread_local std::string key;
  if (scope.Notes == nullptr) {
    renderKey(key, text, scope, fallback);
    const RenderResult* found = kept->results.find(key);
    return found != nullptr ? *found : renderIn(text, scope, fallback);
  }
  RenderResult out = renderIn(text, scope, fallback);
  renderKey(key, text, scope, fallback);
  kept->results.put(key, out);
  return out;
}

namespace {

RenderResult renderIn(std::string_view text, const Scope& scope, std::string_view fallback) {
  RenderResult out;
  if (text.empty() || text.find("{{") == std::string_view::npos) {
    out.text = std::string(text);
    return out;
  }
  if (text.size() > kMaxRenderTextBytes) {
    out.text = std::string(text);
    out.problems.push_back("text too long to evaluate bindings");
    return out;
  }
  // Grown as it is written, not reserved at the template text's size: most
  // results are short enough to need no room of their own.
  std::string& buf = out.text;
  size_t pos = 0;
  while (true) {
    size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) {
      buf += text.substr(pos);
      break;
    }
    size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      buf += text.substr(pos);
      break;
    }
    buf += text.substr(pos, open - pos);
    std::string_view placeholder = text.substr(open, close + 2 - open);
    std::string_view expression = base::TrimSpace(text.substr(open + 2, close - open - 2));

    cacheEntry uncached;
    const cacheEntry& entry = compile(expression, uncached);
    std::optional<base::Error> err = entry.err;
    Value v;
    if (!err) {
      auto r = entry.node->Eval(scope);
      if (r) {
        v = std::move(*r);
      } else {
        err = r.error();
      }
    }
    if (err) {
      out.problems.push_back(std::string(expression) + ": " + err->Message());
      buf += fallback.empty() ? placeholder : fallback;
    } else if (isUnresolvedPath(entry, scope.Data)) {
      if (fallback.empty() && scope.Notes != nullptr) scope.Notes->missing.push_back(*entry.node->PathOf());
      buf += fallback.empty() ? placeholder : fallback;
    } else {
      std::string s = v.String();
      buf += s.empty() ? std::string(fallback) : s;
    }
    pos = close + 2;
  }
  return out;
}

}  // namespace

ConditionResult EvalConditionIn(std::string_view condition, const Scope& scope) {
  KeptRenderings::impl* kept = keptRenderings;
  if (kept == nullptr || condition.size() > kMaxRenderTextBytes || base::TrimSpace(condition).empty()) {
    return evalConditionIn(condition, scope);
  }
  // As RenderIn keeps texts: the record check decides each condition with
  // notes, and the page drawn after it asks the same again without.
  thread_local std::string key;
  if (scope.Notes == nullptr) {
    renderKey(key, condition, scope, {});
    const ConditionResult* found = kept->conditions.find(key);
    return found != nullptr ? *found : evalConditionIn(condition, scope);
  }
  ConditionResult out = evalConditionIn(condition, scope);
  renderKey(key, condition, scope, {});
  kept->conditions.put(key, out);
  return out;
}

namespace {

ConditionResult evalConditionIn(std::string_view condition, const Scope& scope) {
  std::string_view c = base::TrimSpace(condition);
  if (c.empty()) return {true, std::nullopt};
  if (c.size() >= 4 && c.starts_with("{{") && c.ends_with("}}")) {
    c = base::TrimSpace(c.substr(2, c.size() - 4));
  }
  cacheEntry uncached;
  const cacheEntry& entry = compile(c, uncached);
  if (entry.err) return {true, entry.err};
  auto r = entry.node->Eval(scope);
  if (!r) return {true, r.error()};
  return {r->Truthy(), std::nullopt};
}

}  // namespace

ConditionResult EvalCondition(std::string_view condition, const base::Record* data) {
  // The default scope's locale is copied once per thread, not for every
  // condition: it is some dozens of strings, and a page asks the condition
  // of each of its elements. Only the data change from call to call.
  thread_local Scope scope = defaultScope(nullptr);
  const base::Record* const outer = scope.Data;
  scope.Data = data;
  ConditionResult r = EvalConditionIn(condition, scope);
  scope.Data = outer;
  return r;
}

}  // namespace folivant::expr
