// The two redaction patterns, compiled once. RE2 gives the leftmost-first
// alternation the value pattern relies on: at each position "bearer" is tried
// before a query parameter, which is tried before a key word with ":" or "=".
// A key word's value may itself start with an authentication scheme
// ("authorization: Bearer <token>"): the scheme stays and the token goes, or
// the token would be written in the clear.
#include "applog/applog.h"

#include <re2/re2.h>

namespace folivant::applog {
namespace {

constexpr const char* kKeyWords =
    "password|passwd|secret|token|authorization|cookie|credential|private.?key";

const RE2& keyPattern() {
  static const RE2 re(std::string("(?i)(?:") + kKeyWords + ")");
  return re;
}

const RE2& valuePattern() {
  static const RE2 re(std::string("(?i)(bearer\\s+|[?&](?:token|key|secret|password)=|(?:") +
                      kKeyWords + ")\\s*[:=]\\s*(?:bearer\\s+)?)[^\\s,;&]+");
  return re;
}

base::Value redactValue(const base::Value& v) {
  using K = base::Value::Kind;
  switch (v.kind()) {
    case K::String: return base::Value(RedactText(v.AsString()));
    case K::List: {
      base::ValueList out;
      out.reserve(v.AsList().size());
      for (const base::Value& item : v.AsList()) out.push_back(redactValue(item));
      return base::Value(std::move(out));
    }
    case K::Map: {
      base::ValueMap out;
      for (const auto& [key, item] : v.AsMap()) {
        out.emplace(key, IsSecretKey(key) ? base::Value(std::string(kRedacted)) : redactValue(item));
      }
      return base::Value(std::move(out));
    }
    default: return v;
  }
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  return RE2::PartialMatch(re2::StringPiece(key.data(), key.size()), keyPattern());
}

std::string RedactText(std::string_view text) {
  std::string out(text);
  RE2::GlobalReplace(&out, valuePattern(), "\\1[REDACTED]");
  return out;
}

Attr RedactAttr(const Attr& attr) {
  if (IsSecretKey(attr.key)) return Attr{attr.key, AttrValue(std::string(kRedacted))};
  switch (attr.value.kind()) {
    case AttrValue::Kind::String: return Attr{attr.key, AttrValue(RedactText(attr.value.AsString()))};
    // An error's text can carry a connection string or a signed URL; it is
    // written as its redacted message.
    case AttrValue::Kind::Error:
      return Attr{attr.key, AttrValue(RedactText(attr.value.AsError().Message()))};
    case AttrValue::Kind::Group: {
      Attrs members;
      members.reserve(attr.value.AsGroup().size());
      for (const Attr& m : attr.value.AsGroup()) members.push_back(RedactAttr(m));
      return Attr{attr.key, AttrValue::Group(std::move(members))};
    }
    case AttrValue::Kind::Any: return Attr{attr.key, AttrValue::Any(redactValue(attr.value.AsAny()))};
    default: return attr;
  }
}

}  // namespace folivant::applog
