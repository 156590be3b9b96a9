// The program's one logger: JSON lines with secrets removed, a process-wide
// ring of the last error records, and cheap debug timings.
//
// Every record becomes one line of JSON on the logger's writer:
//   {"time":"2024-05-01T10:00:00.123456789+02:00","level":"ERROR","msg":"...",
//    "path":"a.csv","export":{"id":"x"}}
// "time", "level" and "msg" come first, then the record's attributes in order;
// attributes under a group are nested in an object named after the group.
//
// Redaction runs on every attribute before it is written:
//   - a key holding password, passwd, secret, token, authorization, cookie,
//     credential or private?key (any case, anywhere in the key) blanks the
//     whole value to "[REDACTED]", whatever its kind;
//   - every other value is turned into text where it is text-like (text,
//     errors, nested objects) and the value pattern replaces the secret after
//     "Bearer ", after "?token=", "&key=" and the like, and after a key word
//     followed by ":" or "=", keeping the prefix. Numbers, booleans and times
//     cannot hold a secret and are written unchanged. The message is redacted
//     the same way.
//
// Error records (level above 7) are also remembered, redacted and as text, in
// one process-wide ring shared by every logger built with `New`
// (`RecentErrors`, `ClearRecentErrors`).
//
// Example:
//   applog::Default().Error("open data source", {{"path", path}, applog::Err(err)});
//   auto done = applog::StartDebug("datasource.open", {{"type", "csv"}});
//   ...
//   done();  // logs "operation timing" with "duration_ms" when debug is on
//
// Thread safety: loggers, handlers and the free functions are safe from any
// thread; a logger is an immutable handle, copy it freely.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/rfc3339.h"
#include "base/value.h"

namespace folivant::applog {

// ---- levels ---------------------------------------------------------------
using Level = int;
inline constexpr Level LevelDebug = -4;
inline constexpr Level LevelInfo = 0;
inline constexpr Level LevelWarn = 4;
inline constexpr Level LevelError = 8;

// "DEBUG", "INFO", "WARN", "ERROR"; a level between names is the name below
// it, a sign and the difference ("ERROR+2", "INFO+1", "DEBUG-6").
std::string LevelName(Level level);

// ---- attributes -------------------------------------------------------------
struct Attr;
using Attrs = std::vector<Attr>;

// One logged value. Kinds: text, signed and unsigned integers, float64,
// boolean, time, error, group (nested attributes) and any dynamic value.
class AttrValue {
 public:
  enum class Kind { String, Int, Uint, Float, Bool, Time, Error, Group, Any };

  AttrValue() : v_(std::string()) {}
  AttrValue(std::string s) : v_(std::move(s)) {}
  AttrValue(std::string_view s) : v_(std::string(s)) {}
  AttrValue(const char* s) : v_(std::string(s)) {}
  AttrValue(bool b) : v_(b) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_signed_v<I>)
  AttrValue(I i) : v_(static_cast<int64_t>(i)) {}
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && std::is_unsigned_v<I>)
  AttrValue(I u) : v_(static_cast<uint64_t>(u)) {}
  AttrValue(double d) : v_(d) {}
  AttrValue(base::TimePoint t) : v_(t) {}
  AttrValue(const base::Error& e) : v_(e) {}
  static AttrValue Group(Attrs members);
  static AttrValue Any(base::Value v);

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const std::string& AsString() const { return std::get<std::string>(v_); }
  int64_t AsInt() const { return std::get<int64_t>(v_); }
  uint64_t AsUint() const { return std::get<uint64_t>(v_); }
  double AsFloat() const { return std::get<double>(v_); }
  bool AsBool() const { return std::get<bool>(v_); }
  base::TimePoint AsTime() const { return std::get<base::TimePoint>(v_); }
  const base::Error& AsError() const { return std::get<base::Error>(v_); }
  const Attrs& AsGroup() const;
  const base::Value& AsAny() const;

  // The default text form: text as is, numbers as base::Sprintf's %v prints
  // them, times in RFC 3339 with nanoseconds, an error's message, a group as
  // "[k=v k2=v2]", a dynamic value as base::ValueText writes it ("map[a:1]",
  // "[1 2]", "<nil>"; the forms stored logs already hold).
  std::string Text() const;

 private:
  std::variant<std::string, int64_t, uint64_t, double, bool, base::TimePoint, base::Error,
               std::shared_ptr<const Attrs>, std::shared_ptr<const base::Value>>
      v_;
};

struct Attr {
  std::string key;
  AttrValue value;
};

// Helpers for readable call sites.
inline Attr Err(const base::Error& e) { return Attr{"error", AttrValue(e)}; }
inline Attr Group(std::string key, Attrs members) {
  return Attr{std::move(key), AttrValue::Group(std::move(members))};
}
inline Attr Any(std::string key, base::Value v) {
  return Attr{std::move(key), AttrValue::Any(std::move(v))};
}

// ---- redaction ------------------------------------------------------------------
inline constexpr std::string_view kRedacted = "[REDACTED]";
// True when the key names a secret (the key pattern occurs anywhere in it).
bool IsSecretKey(std::string_view key);
// Every match of the value pattern replaced, keeping its prefix.
std::string RedactText(std::string_view text);
// The redaction of one attribute: a secret key blanks the value; text, errors
// and dynamic values have the value pattern applied to their text (an error
// becomes its redacted message as text); groups have each member redacted;
// numbers, booleans and times are unchanged.
Attr RedactAttr(const Attr& attr);

// ---- records and handlers ----------------------------------------------------------
struct Record {
  base::TimePoint time;
  Level level = LevelInfo;
  std::string message;
  Attrs attrs;
};

// The record-handler interface. Implementations must be immutable once built
// (WithAttrs and WithGroup return new handlers) and safe from any thread.
class Handler {
 public:
  virtual ~Handler() = default;
  // Whether a record of this level would be handled.
  virtual bool Enabled(Level level) const = 0;
  // Handles a record that passed Enabled.
  virtual base::Status Handle(const Record& record) const = 0;
  // A handler whose records carry these attributes first.
  virtual std::shared_ptr<const Handler> WithAttrs(Attrs attrs) const = 0;
  // A handler whose later attributes are nested under the group `name`.
  virtual std::shared_ptr<const Handler> WithGroup(std::string name) const = 0;
};

// Where lines go. Write receives one whole line at a time; the JSON-lines
// handler serialises its calls.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual base::Status Write(std::string_view bytes) = 0;
};
// A writer on a stream the caller keeps alive (flushed after each line).
std::shared_ptr<Writer> StreamWriter(std::ostream& out);
// A writer on a file descriptor the caller keeps open (2 is standard error).
std::shared_ptr<Writer> FdWriter(int fd);
// A writer that drops everything.
std::shared_ptr<Writer> DiscardWriter();

// The JSON-lines handler: records at `min_level` or above, every attribute
// that is not a group (time, level and message included) passed through
// `replace` with the names of the groups it sits in.
struct JSONHandlerOptions {
  Level min_level = LevelInfo;
  std::function<Attr(const std::vector<std::string>& groups, const Attr& attr)> replace;
};
std::shared_ptr<const Handler> NewJSONHandler(std::shared_ptr<Writer> out,
                                              JSONHandlerOptions options);

// ---- loggers ----------------------------------------------------------------------
class Logger {
 public:
  explicit Logger(std::shared_ptr<const Handler> handler) : handler_(std::move(handler)) {}

  bool Enabled(Level level) const { return handler_->Enabled(level); }
  // Logs a record with the current time when the level is enabled. A failing
  // write is dropped: logging never fails the caller.
  void Log(Level level, std::string_view msg, Attrs attrs = {}) const;
  void Debug(std::string_view msg, Attrs attrs = {}) const { Log(LevelDebug, msg, std::move(attrs)); }
  void Info(std::string_view msg, Attrs attrs = {}) const { Log(LevelInfo, msg, std::move(attrs)); }
  void Warn(std::string_view msg, Attrs attrs = {}) const { Log(LevelWarn, msg, std::move(attrs)); }
  void Error(std::string_view msg, Attrs attrs = {}) const { Log(LevelError, msg, std::move(attrs)); }

  Logger With(Attrs attrs) const { return Logger(handler_->WithAttrs(std::move(attrs))); }
  Logger WithGroup(std::string name) const { return Logger(handler_->WithGroup(std::move(name))); }
  const std::shared_ptr<const Handler>& handler() const { return handler_; }

 private:
  std::shared_ptr<const Handler> handler_;
};

// Whether FOLIVANT_DEBUG asks for debug logging: trimmed and lower-cased, ""
// "0", "no", "off" and "false" mean off, anything else on ("00", "yes").
bool DebugEnabled();

// A logger feeding the process-wide ring (records above level 7, at most
// `capacity`, 0 or less meaning 100) in front of a JSON-lines handler on
// `out` at lowest level debug when `debug` is true, else info, redacting
// every attribute.
Logger New(std::shared_ptr<Writer> out, bool debug, int capacity);
// The same on a stream the caller keeps alive for as long as the logger is used.
Logger New(std::ostream& out, bool debug, int capacity);

// Makes New(out, DebugEnabled(), 100) the current logger. Loggers built
// earlier keep working and feed the same ring.
void Configure(std::shared_ptr<Writer> out);
void Configure(std::ostream& out);

// The current logger: at start-up one on standard error, later the one the
// last Configure installed.
Logger Default();

// ---- debug timings ----------------------------------------------------------------
// Whether the current logger writes debug records, read without a lock: a
// call site on a hot path asks first rather than build attributes that
// StartDebug would drop.
bool DebugTimingsOn();
// When the current logger writes debug records, remembers the time and returns
// a function that logs through the current logger, at debug level, "operation
// timing" with "operation" (name), "duration_ms" (whole milliseconds,
// truncated) and then `extra`. Otherwise returns one shared do-nothing
// function (which stays so even if debug logging is turned on later).
using DebugDone = std::function<void()>;
DebugDone StartDebug(std::string_view name, Attrs extra = {});
// The same; the context is accepted for call sites that have one. Levels do
// not depend on it.
inline DebugDone StartDebug(const base::Context& /*ctx*/, std::string_view name,
                            Attrs extra = {}) {
  return StartDebug(name, std::move(extra));
}

// ---- the ring of error records ------------------------------------------------------
struct DiagnosticRecord {
  base::TimePoint Time;
  std::string Level;      // the level's name, "ERROR" for error records
  std::string Message;    // redacted
  std::string Operation;  // the text of the attribute "operation", if any
  // Every attribute, redacted, as text, keyed by its dotted name (the
  // handler's groups and the key joined with ".").
  std::map<std::string, std::string> Attrs;
};

// A copy of the ring, oldest first.
std::vector<DiagnosticRecord> RecentErrors();
// Empties the ring.
void ClearRecentErrors();

// JSON of a record: {"time","level","message","operation","attributes"}, with
// "operation" and "attributes" omitted when empty; and of a list of them.
std::string DiagnosticRecordJson(const DiagnosticRecord& record);
std::string DiagnosticRecordsJson(const std::vector<DiagnosticRecord>& records);
nlohmann::ordered_json DiagnosticRecordsToJson(const std::vector<DiagnosticRecord>& records);

}  // namespace folivant::applog
