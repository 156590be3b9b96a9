// The JSON-lines handler: one object per record, "time", "level" and "msg"
// first, then the attributes in order, groups as nested objects. Strings are
// escaped as JSON needs and no more (no HTML escaping), so URLs and paths in
// log lines stay readable; invalid UTF-8 becomes U+FFFD.
#include "applog/applog.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>

#include "base/float_format.h"
#include "base/json_value.h"
#include "base/rfc3339.h"
#include "base/utf8.h"

namespace folivant::applog {
namespace {

// Builds each log record into one line of JSON text in memory, then passes the finished line to a
// Writer under a mutex. A JSONHandler does not change after construction: adding attributes or
// opening a group makes a new handler with its own copy of the group levels, while the options,
// the writer and the mutex stay shared. Handle walks the levels from the root inwards, and every
// attribute goes through appendAttr, which applies the replace hook and leaves out empty groups.
// The writers at the end are the sinks: a stream, a file descriptor or nothing.
void appendJSONString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    base::DecodedRune r = base::DecodeRune(s, i);
    // A replacement character of size 1 stands for a bad byte, so the escape is written and one
    // byte is skipped. A genuine U+FFFD takes three bytes in UTF-8 and is copied unchanged by the
    // last branch.
    if (r.rune == base::kReplacementChar && r.size == 1) {
      out += "\\ufffd";
    } else if (r.rune == 0x2028 || r.rune == 0x2029) {
      // JSON allows these two separators raw; escaping them keeps a reader that treats them as
      // line breaks from splitting the record.
      out += r.rune == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
  out += '"';
}

void appendFloat(std::string& out, double d) {
  if (std::isfinite(d)) {
    out += base::JsonNumber(d);
  } else {
    // JSON has no NaN or infinities; they are written as their text.
    appendJSONString(out, base::FormatFloatV(d));
  }
}

// Recurses through lists and maps. An empty list or map is still written, as [] or {}, unlike an
// empty attribute group, which is dropped. The replace hook is not run on the entries here, as it
// has already seen the whole value in appendAttr.
void appendDynamic(std::string& out, const base::Value& v) {
  using K = base::Value::Kind;
  switch (v.kind()) {
    case K::Null: out += "null"; return;
    case K::String: appendJSONString(out, v.AsString()); return;
    case K::Float: appendFloat(out, v.AsFloat()); return;
    case K::Int: out += std::to_string(v.AsInt()); return;
    case K::Uint: out += std::to_string(v.AsUint()); return;
    case K::Bool: out += v.AsBool() ? "true" : "false"; return;
    case K::Time: appendJSONString(out, base::FormatRFC3339Nano(v.AsTime())); return;
    case K::List: {
      out += '[';
      bool first = true;
      for (const base::Value& item : v.AsList()) {
        if (!first) out += ',';
        first = false;
        appendDynamic(out, item);
      }
      out += ']';
      return;
    }
    case K::Map: {
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.AsMap()) {
        if (!first) out += ',';
        first = false;
        appendJSONString(out, key);
        out += ':';
        appendDynamic(out, item);
      }
      out += '}';
      return;
    }
  }
}

// One level of nesting: the root (no name) or a group opened by WithGroup,
// with the attributes WithAttrs added while it was the innermost.
struct GroupLevel {
  // Empty for the root only, because WithGroup adds no level for an empty name.
  std::string name;
  Attrs attrs;
};

// Shared by a handler and those derived from it, so one mutex orders their writes. Each
// NewJSONHandler call makes its own Output, and so its own mutex.
struct Output {
  std::shared_ptr<Writer> writer;
  std::mutex mu;
};

class JSONHandler final : public Handler {
 public:
  JSONHandler(std::shared_ptr<Output> out, std::shared_ptr<const JSONHandlerOptions> opts,
              std::vector<GroupLevel> levels)
      : out_(std::move(out)), opts_(std::move(opts)), levels_(std::move(levels)) {}

  bool Enabled(Level level) const override { return level >= opts_->min_level; }

  // The three fixed fields take the same route as other attributes, so the replace hook can
  // rewrite them or, by returning an empty key, drop them.
  base::Status Handle(const Record& record) const override {
    std::string line = "{";
    std::vector<std::string> groups;
    appendAttr(line, groups, Attr{"time", AttrValue(record.time)});
    appendAttr(line, groups, Attr{"level", AttrValue(LevelName(record.level))});
    appendAttr(line, groups, Attr{"msg", AttrValue(record.message)});
    appendLevel(line, groups, 0, record.attrs);
    line += "}\n";
    // Only the write is serialised; formatting works on a local string. Passing the line in one
    // call under the lock keeps lines from handlers that share this Output from mixing.
    std::lock_guard lock(out_->mu);
    return out_->writer->Write(line);
  }

  // New attributes join the innermost level, so those added before a group was opened stay outside
  // it: attribute a, then group g, then attribute b gives "a" at the root and "b" inside "g".
  std::shared_ptr<const Handler> WithAttrs(Attrs attrs) const override {
    if (attrs.empty()) return std::make_shared<JSONHandler>(out_, opts_, levels_);
    std::vector<GroupLevel> levels = levels_;
    for (Attr& a : attrs) levels.back().attrs.push_back(std::move(a));
    return std::make_shared<JSONHandler>(out_, opts_, std::move(levels));
  }

  std::shared_ptr<const Handler> WithGroup(std::string name) const override {
    std::vector<GroupLevel> levels = levels_;
    if (!name.empty()) levels.push_back(GroupLevel{std::move(name), {}});
    return std::make_shared<JSONHandler>(out_, opts_, std::move(levels));
  }

 private:
  // Relies on out ending in '{' exactly when the open object has no member yet. A finished value
  // ends in a quote, digit, letter or closing bracket, even when its text contains a brace, so the
  // test is not misled.
  static void comma(std::string& out) {
    if (!out.empty() && out.back() != '{') out += ',';
  }

  // Writes the attributes of level i and, nested, the deeper levels; a group
  // that ends up empty is left out.
  void appendLevel(std::string& out, std::vector<std::string>& groups, std::size_t i,
                   const Attrs& recordAttrs) const {
    for (const Attr& a : levels_[i].attrs) appendAttr(out, groups, a);
    if (i + 1 == levels_.size()) {
      for (const Attr& a : recordAttrs) appendAttr(out, groups, a);
      return;
    }
    groups.push_back(levels_[i + 1].name);
    // The group is built apart from out because its members may all be dropped. If only the
    // opening brace is there afterwards, neither a comma nor the name has been written, and
    // nothing needs undoing.
    std::string inner = "{";
    appendLevel(inner, groups, i + 1, recordAttrs);
    groups.pop_back();
    if (inner.size() == 1) return;
    comma(out);
    appendJSONString(out, levels_[i + 1].name);
    out += ':';
    out += inner;
    out += '}';
  }

  void appendAttr(std::string& out, std::vector<std::string>& groups, const Attr& attr) const {
    if (attr.value.kind() == AttrValue::Kind::Group) {
      const Attrs& members = attr.value.AsGroup();
      if (members.empty()) return;
      if (attr.key.empty()) {  // an unnamed group's members are inlined
        for (const Attr& m : members) appendAttr(out, groups, m);
        return;
      }
      groups.push_back(attr.key);
      std::string inner = "{";
      for (const Attr& m : members) appendAttr(inner, groups, m);
      groups.pop_back();
      if (inner.size() == 1) return;
      comma(out);
      appendJSONString(out, attr.key);
      out += ':';
      out += inner;
      out += '}';
      return;
    }
    // The hook gets the names of the enclosing groups and runs before any output, so an empty key
    // drops the attribute without leaving a stray comma.
    Attr a = opts_->replace ? opts_->replace(groups, attr) : attr;
    if (a.key.empty()) return;
    comma(out);
    appendJSONString(out, a.key);
    out += ':';
    appendValue(out, a.value);
  }

  void appendValue(std::string& out, const AttrValue& v) const {
    switch (v.kind()) {
      case AttrValue::Kind::String: appendJSONString(out, v.AsString()); return;
      case AttrValue::Kind::Int: out += std::to_string(v.AsInt()); return;
      case AttrValue::Kind::Uint: out += std::to_string(v.AsUint()); return;
      case AttrValue::Kind::Float: appendFloat(out, v.AsFloat()); return;
      case AttrValue::Kind::Bool: out += v.AsBool() ? "true" : "false"; return;
      case AttrValue::Kind::Time: appendJSONString(out, base::FormatRFC3339Nano(v.AsTime())); return;
      case AttrValue::Kind::Error: appendJSONString(out, v.AsError().Message()); return;
      case AttrValue::Kind::Any: appendDynamic(out, v.AsAny()); return;
      case AttrValue::Kind::Group: {
        // Only reached when a replace hook returned a group.
        std::vector<std::string> groups;
        // The key and colon are already in out, so this group is written even without members, as
        // {}.
        std::string inner = "{";
        for (const Attr& m : v.AsGroup()) appendAttr(inner, groups, m);
        out += inner;
        out += '}';
        return;
      }
    }
  }

  std::shared_ptr<Output> out_;
  std::shared_ptr<const JSONHandlerOptions> opts_;
  // Never empty: NewJSONHandler starts with the root and derived handlers only add levels.
  // WithAttrs, through back(), and appendLevel, through index 0, depend on this.
  std::vector<GroupLevel> levels_;
};

// Borrows the stream, which must outlive the writer. Once the stream is in a failed state, later
// writes report failure too until its owner clears it.
class StreamWriterImpl final : public Writer {
 public:
  explicit StreamWriterImpl(std::ostream& out) : out_(out) {}
  base::Status Write(std::string_view bytes) override {
    out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out_.flush();
    if (!out_) return base::Unexpected(base::Error("applog: write failed"));
    return base::Ok();
  }

 private:
  std::ostream& out_;
};

// Does not close the descriptor; that stays with whoever opened it.
class FdWriterImpl final : public Writer {
 public:
  explicit FdWriterImpl(int fd) : fd_(fd) {}
  base::Status Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // One call may accept fewer bytes than offered: if 60 of 100 are taken, the loop goes on
      // with the last 40. An interrupted call is repeated with the same bytes. Any other error
      // returns at once, even if part of the line is already out.
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return base::Unexpected(base::Errorf("applog: write: %s", std::strerror(errno)));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return base::Ok();
  }

 private:
  int fd_;
};

class DiscardWriterImpl final : public Writer {
 public:
  base::Status Write(std::string_view) override { return base::Ok(); }
};

}  // namespace

std::shared_ptr<Writer> StreamWriter(std::ostream& out) {
  return std::make_shared<StreamWriterImpl>(out);
}
std::shared_ptr<Writer> FdWriter(int fd) { return std::make_shared<FdWriterImpl>(fd); }
std::shared_ptr<Writer> DiscardWriter() { return std::make_shared<DiscardWriterImpl>(); }

std::shared_ptr<const Handler> NewJSONHandler(std::shared_ptr<Writer> out,
                                              JSONHandlerOptions options) {
  auto output = std::make_shared<Output>();
  output->writer = std::move(out);
  std::vector<GroupLevel> levels(1);
  return std::make_shared<JSONHandler>(
      std::move(output), std::make_shared<const JSONHandlerOptions>(std::move(options)),
      std::move(levels));
}

}  // namespace folivant::applog
