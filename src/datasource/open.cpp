// Opening with cancellation, the file cache and the preview.
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "applog/applog.h"
#include "base/fault.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/regular_file.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "base/value_json.h"
#include "datasource/cell_values.h"
#include "datasource/datasource.h"
#include "datasource/memory_source_p.h"
#include "datasource/readers_p.h"

namespace folivant::datasource {

std::vector<base::Record> DataSource::Rows() const {
  std::vector<base::Record> out;
  out.reserve(RowCount());
  for (std::size_t i = 0; i < RowCount(); ++i) out.push_back(Row(i));
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

struct CacheEntry {
  DataSourcePtr src;
  Clock::time_point inserted;
  Clock::time_point lastUsed;
};

struct Cache {
  std::mutex mu;
  std::map<std::string, CacheEntry> entries;
};

Cache& cache() {
  static Cache* c = new Cache();
  return *c;
}

std::string cacheKey(const SourceConfig& c) {
  if (c.type == kTypeDatabase || c.path.empty()) return {};
  struct stat st;
  if (::stat(c.path.c_str(), &st) != 0) return {};
  int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  std::string header = !c.hasHeader ? "auto" : (*c.hasHeader ? "true" : "false");
  const std::string parts[] = {c.type,      c.path, std::to_string(st.st_size), std::to_string(mtime),
                               c.delimiter, header, c.sheet, c.encoding};
  std::string key;
  for (const std::string& part : parts) {
    if (&part != &parts[0]) key.push_back('\0');
    key += part;
  }
  return key;
}

DataSourcePtr cacheLookup(const std::string& key) {
  if (key.empty()) return nullptr;
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  auto it = c.entries.find(key);
  if (it == c.entries.end()) return nullptr;
  auto now = Clock::now();
  if (now - it->second.inserted > std::chrono::seconds(kCacheTTLSeconds)) {
    c.entries.erase(it);
    return nullptr;
  }
  it->second.lastUsed = now;
  return it->second.src;
}

void cacheStore(const std::string& key, DataSourcePtr src) {
  if (key.empty() || !src) return;
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  auto now = Clock::now();
  c.entries.insert_or_assign(key, CacheEntry{std::move(src), now, now});
  while (c.entries.size() > kCacheMaxEntries) {
    auto oldest = c.entries.end();
    for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
      if (it->first == key) continue;
      if (oldest == c.entries.end() || it->second.lastUsed < oldest->second.lastUsed) oldest = it;
    }
    c.entries.erase(oldest);
  }
}

// A FIFO, device or socket named as a file source is refused before a
// reader opens it: the open would wait for a writer, or the read never end
// (/dev/zero). The CSV reader also opens without blocking and checks what it
// opened, so a file swapped meanwhile is caught there too.
base::Status refuseSpecialFile(const SourceConfig& c) {
  if (c.type != kTypeCSV && c.type != kTypeJSON && c.type != kTypeXLSX) return base::Ok();
  struct stat st {};
  if (c.path.empty() || ::stat(c.path.c_str(), &st) != 0) return base::Ok();
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return base::Ok();
  return base::Unexpected(base::Errorf("read %s: %q is %w", c.type, c.path, base::ErrNotRegularFile));
}

base::Result<DataSourcePtr> readFile(const SourceConfig& c) {
  FV_TRY(refuseSpecialFile(c));
  if (c.type == kTypeCSV) return internal::openCSV(c);
  if (c.type == kTypeJSON) return internal::openJSON(c);
  if (c.type == kTypeXLSX) return internal::openExcel(c);
  return base::Errorf("%w: unsupported data source type %q", ErrInvalidSourceConfig, c.type);
}

// The reader runs on a thread of its own; the caller waits for its result or
// for the end of the context, whichever comes first. A reader outlived by its
// caller finishes alone and its result is dropped.
base::Result<DataSourcePtr> openFileSource(const base::Context& ctx, const SourceConfig& config) {
  if (config.type != kTypeCSV && config.type != kTypeJSON && config.type != kTypeXLSX) {
    return readFile(config);
  }
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<base::Result<DataSourcePtr>> result;
    bool done = false;
  };
  auto slot = std::make_shared<Slot>();
  std::thread([slot, config] {
    auto r = base::Guard("datasource reader", [&] { return readFile(config); });
    std::lock_guard lock(slot->mu);
    slot->result.emplace(std::move(r));
    slot->cv.notify_all();
  }).detach();
  uint64_t id = ctx.OnDone([slot] {
    std::lock_guard lock(slot->mu);
    slot->done = true;
    slot->cv.notify_all();
  });
  std::unique_lock lock(slot->mu);
  slot->cv.wait(lock, [&] { return slot->result.has_value() || slot->done; });
  if (slot->result) {
    auto r = std::move(*slot->result);
    lock.unlock();
    ctx.RemoveCallback(id);
    return r;
  }
  lock.unlock();
  ctx.RemoveCallback(id);
  return *ctx.Err();
}

}  // namespace

namespace {

// A source's values with its declared number format applied: texts that are
// numbers in that format become numbers, and numbers the undeclared
// reading took from a text are read again by it (database numbers, which
// are no texts, excepted). Lists and records nested deeper than kMaxDepth
// (which no template path reaches) are left as they are, so the walk's
// recursion stays shallow whatever the JSON nesting.
class formatReader {
 public:
  static constexpr int kMaxDepth = 64;

  formatReader(base::NumberFormat format, bool textNumbers, std::string setting)
      : format_(format), textNumbers_(textNumbers), setting_(std::make_shared<const std::string>(std::move(setting))) {}

  void Record(base::Record& r, int depth = 0) const {
    for (auto& [k, v] : r) v = Value(v, depth);
  }

 private:
  base::Value Value(const base::Value& v, int depth) const {
    switch (v.kind()) {
      case base::Value::Kind::String: return text(v.AsString(), v);
      case base::Value::Kind::Float: {
        const std::string* t = v.SourceText();
        if (!textNumbers_ || t == nullptr || v.Numeral() != nullptr) return v;
        return text(*t, v);
      }
      case base::Value::Kind::List: {
        if (depth >= kMaxDepth) return v;
        base::ValueList out;
        out.reserve(v.AsList().size());
        for (const base::Value& e : v.AsList()) out.push_back(Value(e, depth + 1));
        return base::Value(std::move(out));
      }
      case base::Value::Kind::Map: {
        if (depth >= kMaxDepth) return v;
        base::ValueMap m = v.AsMap();
        Record(m, depth + 1);
        return base::Value(std::move(m));
      }
      default: return v;
    }
  }

  base::Value text(const std::string& t, const base::Value& v) const {
    base::Value typed = inferValue(t, format_);
    if (typed.kind() == base::Value::Kind::Float) return typed;
    // A number written the other way ("1.234,50" where the source declared
    // a decimal point) is not read as the declaration says, and reading it
    // the other way would guess: the record fails, naming the text.
    if (typed.kind() == base::Value::Kind::String && parseNumeral(t) && !parseNumeral(t, format_)) {
      return base::Value::Unread(base::Sprintf("%q does not write its number as the source's numberFormat %q says",
                                               std::string(base::TrimSpace(t)), *setting_));
    }
    // A text the format does not read as a number (a boolean word among
    // them) stays text.
    return v.kind() == base::Value::Kind::String ? v : base::Value(std::string(base::TrimSpace(t)));
  }

  base::NumberFormat format_;
  bool textNumbers_;
  std::shared_ptr<const std::string> setting_;  // the numberFormat as the configuration wrote it
};

class formattedSource final : public DataSource {
 public:
  formattedSource(DataSourcePtr src, formatReader reader) : src_(std::move(src)), reader_(reader) {}
  const std::vector<std::string>& Columns() const override { return src_->Columns(); }
  std::size_t RowCount() const override { return src_->RowCount(); }
  std::vector<std::string> Warnings() const override { return src_->Warnings(); }
  base::Record Row(std::size_t index) const override {
    base::Record r = src_->Row(index);
    reader_.Record(r);
    return r;
  }

 private:
  DataSourcePtr src_;
  formatReader reader_;
};

class formattedStream final : public RecordStream {
 public:
  formattedStream(std::unique_ptr<RecordStream> s, formatReader reader) : s_(std::move(s)), reader_(reader) {}
  base::Result<bool> Next(base::Record& out) override {
    FV_ASSIGN_OR_RETURN(bool more, s_->Next(out));
    if (more) reader_.Record(out);
    return more;
  }
  std::vector<std::string> Warnings() const override { return s_->Warnings(); }

 private:
  std::unique_ptr<RecordStream> s_;
  formatReader reader_;
};

base::Result<std::optional<formatReader>> readerOf(const SourceConfig& config) {
  std::optional<base::NumberFormat> f = numberFormatOf(config.numberFormat);
  if (!f) {
    return base::Errorf("%w: numberFormat must be \"plain\" or a regional format tag such as \"de-DE\", got %q",
                        ErrInvalidSourceConfig, config.numberFormat);
  }
  if (!f->declared()) return std::optional<formatReader>();
  return std::optional<formatReader>(
      formatReader(*f, config.type != kTypeDatabase, std::string(base::TrimSpace(config.numberFormat))));
}

base::Result<DataSourcePtr> openUnformatted(const base::Context& ctx, const SourceConfig& config);

}  // namespace

base::Result<DataSourcePtr> OpenContext(const base::Context& ctx, const SourceConfig& config) {
  FV_ASSIGN_OR_RETURN(std::optional<formatReader> reader, readerOf(config));
  FV_ASSIGN_OR_RETURN(DataSourcePtr src, openUnformatted(ctx, config));
  if (!reader) return src;
  return DataSourcePtr(std::make_shared<formattedSource>(std::move(src), *reader));
}

namespace {

base::Result<DataSourcePtr> openUnformatted(const base::Context& ctx, const SourceConfig& config) {
  if (auto err = ctx.Err()) return *err;
  if (config.type == kTypeDatabase) {
    auto done = applog::StartDebug(ctx, "datasource.open",
                                   {{"source_type", config.type}, {"cache_eligible", false}});
    auto r = internal::openDatabase(ctx, config);
    done();
    return r;
  }
  std::string key = cacheKey(config);
  bool eligible = !key.empty();
  if (DataSourcePtr hit = cacheLookup(key)) {
    applog::StartDebug(ctx, "datasource.open",
                       {{"source_type", config.type},
                        {"cache_eligible", eligible},
                        {"cache_hit", true},
                        {"rows", static_cast<int64_t>(hit->RowCount())}})();
    return hit;
  }
  auto done = applog::StartDebug(
      ctx, "datasource.open",
      {{"source_type", config.type}, {"cache_eligible", eligible}, {"cache_hit", false}});
  auto r = openFileSource(ctx, config);
  if (r) cacheStore(key, *r);
  done();
  return r;
}

base::Result<std::unique_ptr<RecordStream>> streamUnformatted(const base::Context& ctx, const SourceConfig& config) {
  if (auto err = ctx.Err()) return *err;
  FV_TRY(refuseSpecialFile(config));
  if (config.type == kTypeCSV) return internal::streamCSV(config);
  if (config.type == kTypeJSON) return internal::streamJSON(config);
  if (config.type == kTypeXLSX) return internal::streamExcel(config);
  if (config.type == kTypeDatabase) return internal::streamDatabase(ctx, config);
  base::Result<DataSourcePtr> src = readFile(config);
  if (!src) return base::Unexpected(src.error());
  return internal::streamOfSource(std::move(*src));
}

}  // namespace

base::Result<std::unique_ptr<RecordStream>> OpenStream(const base::Context& ctx, const SourceConfig& config) {
  FV_ASSIGN_OR_RETURN(std::optional<formatReader> reader, readerOf(config));
  FV_ASSIGN_OR_RETURN(std::unique_ptr<RecordStream> s, streamUnformatted(ctx, config));
  if (!reader) return s;
  return std::unique_ptr<RecordStream>(std::make_unique<formattedStream>(std::move(s), *reader));
}

void ClearCache() {
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  c.entries.clear();
}

base::Result<Info> SummarizeContext(const base::Context& ctx, int64_t sample,
                                    const SourceConfig& config) {
  FV_ASSIGN_OR_RETURN(DataSourcePtr src, OpenContext(ctx, config));
  Info info;
  info.columns = src->Columns();
  info.rowCount = src->RowCount();
  std::size_t n = sample < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(sample), info.rowCount);
  for (std::size_t i = 0; i < n; ++i) info.sample.push_back(src->Row(i));
  info.warnings = src->Warnings();
  return info;
}

namespace {
base::Json recordJson(const base::Record& r) {
  // Record keys are unique and sorted: append them to reserved storage
  // rather than through operator[], which scans the members for every key.
  base::Json j = base::Json::object();
  auto& members = j.get_ref<base::Json::object_t&>();
  members.reserve(r.size());
  for (const auto& [k, v] : r) members.emplace_back(k, base::JsonFromValue(v));
  return j;
}
}  // namespace

base::Json InfoToJson(const Info& info) {
  base::Json j = base::Json::object();
  j["columns"] = info.columns;
  j["rowCount"] = info.rowCount;
  base::Json sample = base::Json::array();
  for (const base::Record& r : info.sample) sample.push_back(recordJson(r));
  j["sample"] = std::move(sample);
  if (!info.warnings.empty()) j["warnings"] = info.warnings;
  return j;
}

std::string InfoJSON(const Info& info) { return base::JsonCompact(InfoToJson(info)); }

std::string SourceJSON(const DataSource& source) {
  base::Json j = base::Json::object();
  j["columns"] = source.Columns();
  base::Json rows = base::Json::array();
  for (std::size_t i = 0; i < source.RowCount(); ++i) rows.push_back(recordJson(source.Row(i)));
  j["rows"] = std::move(rows);
  return base::JsonCompact(j);
}

}  // namespace folivant::datasource
