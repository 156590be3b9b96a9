// Loggers, the process-wide ring of error records, the current logger and
// debug timings.
//
// Every logger `New` builds is a ring handler in front of a JSON-lines
// handler. The ring and its mutex are process-wide so that the logger made at
// start-up and any later configured one feed the same list; the record for
// the ring is built before the mutex is taken, which is held only to append
// and trim.
#include "applog/applog.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <mutex>

#include "base/json_value.h"
#include "base/rfc3339.h"
#include "base/utf8.h"

namespace folivant::applog {
namespace {

// Sends log records to JSON lines and keeps the severe ones in a list in memory. Logger::Log drops
// disabled levels, stamps the time and calls the handler; RingHandler stores a redacted copy of
// records above level 7 and passes the original on, which the replace hook set in New redacts on
// its own path. The current handler sits behind a separate mutex: Configure swaps it and Default
// hands it out. StartDebug reads a flag kept beside it to decide whether to time anything.
struct Ring {
  std::mutex mu;
  std::deque<DiagnosticRecord> records;
};

Ring& ring() {
  static Ring* r = new Ring();  // never destroyed: loggers may run during exit
  return *r;
}

class RingHandler final : public Handler {
 public:
  RingHandler(std::shared_ptr<const Handler> next, std::size_t cap, Attrs attrs,
              std::vector<std::string> groups)
      : next_(std::move(next)), cap_(cap), attrs_(std::move(attrs)), groups_(std::move(groups)) {}

  bool Enabled(Level level) const override { return next_->Enabled(level); }

  // The ring is filled first, so a record is kept even when the next handler fails to write it.
  base::Status Handle(const Record& record) const override {
    if (record.level > 7) remember(record);
    return next_->Handle(record);
  }

  // Both sides need the attributes: next_ to write them and this handler to repeat them in ring
  // records. They must be copied into all before attrs is moved away.
  std::shared_ptr<const Handler> WithAttrs(Attrs attrs) const override {
    Attrs all = attrs_;
    all.insert(all.end(), attrs.begin(), attrs.end());
    return std::make_shared<RingHandler>(next_->WithAttrs(std::move(attrs)), cap_, std::move(all),
                                         groups_);
  }

  std::shared_ptr<const Handler> WithGroup(std::string name) const override {
    std::vector<std::string> groups = groups_;
    groups.push_back(name);
    return std::make_shared<RingHandler>(next_->WithGroup(std::move(name)), cap_, attrs_,
                                         std::move(groups));
  }

 private:
  void addAttr(DiagnosticRecord& d, const Attr& raw) const {
    Attr a = RedactAttr(raw);
    std::string name;
    for (const std::string& g : groups_) {
      name += g;
      name += '.';
    }
    name += a.key;
    std::string text = a.value.Text();
    // The bare key is compared, so an operation set inside a group counts too. If the key occurs
    // more than once, the last one wins; remember adds the handler's attributes before the
    // record's own.
    if (a.key == "operation") d.Operation = text;
    d.Attrs[std::move(name)] = std::move(text);
  }

  void remember(const Record& record) const {
    DiagnosticRecord d;
    d.Time = record.time;
    d.Level = LevelName(record.level);
    d.Message = RedactText(record.message);
    for (const Attr& a : attrs_) addAttr(d, a);
    for (const Attr& a : record.attrs) addAttr(d, a);
    Ring& r = ring();
    std::lock_guard lock(r.mu);
    // The list is shared but the limit is this handler's own: a logger with capacity 10 cuts the
    // ring to its 10 newest records, even if another allows 100.
    r.records.push_back(std::move(d));
    while (r.records.size() > cap_) r.records.pop_front();
  }

  std::shared_ptr<const Handler> next_;
  std::size_t cap_;
  Attrs attrs_;
  std::vector<std::string> groups_;
};

struct Current {
  std::mutex mu;
  std::shared_ptr<const Handler> handler;
  // Whether `handler` takes debug records, kept beside it so that the
  // timings asked for on every page can be refused without the lock.
  std::atomic<bool> debug{false};

  // The caller holds mu, except in current(), where no other thread can reach the object yet.
  // Enabled has to be asked before h is moved from.
  void set(std::shared_ptr<const Handler> h) {
    debug.store(h->Enabled(LevelDebug), std::memory_order_relaxed);
    handler = std::move(h);
  }
};

Current& current() {
  // A local static makes concurrent first calls wait for one initialisation. The first logger
  // writes to standard error, and the object is never freed, so it still works during exit.
  static Current* c = [] {
    auto* cur = new Current();
    cur->set(New(FdWriter(2), DebugEnabled(), 100).handler());
    return cur;
  }();
  return *c;
}

const DebugDone& noop() {
  static const DebugDone* f = new DebugDone([] {});
  return *f;
}

}  // namespace

void Logger::Log(Level level, std::string_view msg, Attrs attrs) const {
  // Tested first, so that a disabled record costs no clock reading and no copy of the message.
  if (!handler_->Enabled(level)) return;
  Record r;
  r.time = std::chrono::system_clock::now();
  r.level = level;
  r.message = std::string(msg);
  r.attrs = std::move(attrs);
  (void)handler_->Handle(r);
}

// Unset, blank, "0", "no", "off" and "false" mean off, whatever the letter case; other text means
// on, so "OFF" gives false and "2" gives true.
bool DebugEnabled() {
  const char* env = std::getenv("FOLIVANT_DEBUG");
  if (env == nullptr) return false;
  std::string v = base::ToLower(base::TrimSpace(env));
  return !(v.empty() || v == "0" || v == "no" || v == "off" || v == "false");
}

Logger New(std::shared_ptr<Writer> out, bool debug, int capacity) {
  JSONHandlerOptions opts;
  opts.min_level = debug ? LevelDebug : LevelInfo;
  opts.replace = [](const std::vector<std::string>&, const Attr& a) { return RedactAttr(a); };
  auto json = NewJSONHandler(std::move(out), std::move(opts));
  // Zero and negative capacities become 100, which also keeps the cast from turning -1 into a huge
  // size.
  std::size_t cap = capacity <= 0 ? 100 : static_cast<std::size_t>(capacity);
  return Logger(std::make_shared<RingHandler>(std::move(json), cap, Attrs{},
                                              std::vector<std::string>{}));
}

Logger New(std::ostream& out, bool debug, int capacity) {
  return New(StreamWriter(out), debug, capacity);
}

void Configure(std::shared_ptr<Writer> out) {
  // Built before the lock is taken, so the mutex covers just the swap. Loggers handed out earlier
  // keep their old handler.
  Logger l = New(std::move(out), DebugEnabled(), 100);
  Current& c = current();
  std::lock_guard lock(c.mu);
  c.set(l.handler());
}

void Configure(std::ostream& out) { Configure(StreamWriter(out)); }

Logger Default() {
  Current& c = current();
  std::lock_guard lock(c.mu);
  return Logger(c.handler);
}

bool DebugTimingsOn() { return current().debug.load(std::memory_order_relaxed); }

// The choice is made at the start: a callback obtained while timings are off stays silent even if
// debug is turned on before it runs. Otherwise the callback logs through whichever logger is
// current when it is called.
DebugDone StartDebug(std::string_view name, Attrs extra) {
  if (!DebugTimingsOn()) return noop();
  auto start = std::chrono::steady_clock::now();
  return [name = std::string(name), extra = std::move(extra), start] {
    auto elapsed = std::chrono::steady_clock::now() - start;
    // The cast drops the fraction, so 1.9 ms is logged as 1.
    int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    Attrs attrs;
    attrs.reserve(extra.size() + 2);
    attrs.push_back(Attr{"operation", AttrValue(name)});
    attrs.push_back(Attr{"duration_ms", AttrValue(ms)});
    attrs.insert(attrs.end(), extra.begin(), extra.end());
    Default().Debug("operation timing", std::move(attrs));
  };
}

// Returns a copy, oldest first, so the caller can read it without the lock.
std::vector<DiagnosticRecord> RecentErrors() {
  Ring& r = ring();
  std::lock_guard lock(r.mu);
  return std::vector<DiagnosticRecord>(r.records.begin(), r.records.end());
}

void ClearRecentErrors() {
  Ring& r = ring();
  std::lock_guard lock(r.mu);
  r.records.clear();
}

namespace {
// "operation" and "attributes" are left out when empty, so readers must treat both as optional.
base::Json recordJson(const DiagnosticRecord& d) {
  base::Json j = base::Json::object();
  j["time"] = base::FormatRFC3339Nano(d.Time);
  j["level"] = d.Level;
  j["message"] = d.Message;
  if (!d.Operation.empty()) j["operation"] = d.Operation;
  if (!d.Attrs.empty()) {
    base::Json attrs = base::Json::object();
    for (const auto& [k, v] : d.Attrs) attrs[k] = v;
    j["attributes"] = std::move(attrs);
  }
  return j;
}
}  // namespace

std::string DiagnosticRecordJson(const DiagnosticRecord& record) {
  return base::JsonCompact(recordJson(record));
}

std::string DiagnosticRecordsJson(const std::vector<DiagnosticRecord>& records) {
  return base::JsonCompact(DiagnosticRecordsToJson(records));
}

base::Json DiagnosticRecordsToJson(const std::vector<DiagnosticRecord>& records) {
  base::Json arr = base::Json::array();
  for (const DiagnosticRecord& d : records) arr.push_back(recordJson(d));
  return arr;
}

}  // namespace folivant::applog
