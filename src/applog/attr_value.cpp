#include "applog/applog.h"

#include <string>

#include "base/gotext.h"

namespace folivant::applog {

std::string LevelName(Level level) {
  auto name = [](const char* base, int diff) {
    std::string s(base);
    if (diff > 0) s += "+" + std::to_string(diff);
    if (diff < 0) s += std::to_string(diff);
    return s;
  };
  if (level < LevelInfo) return name("DEBUG", level - LevelDebug);
  if (level < LevelWarn) return name("INFO", level - LevelInfo);
  if (level < LevelError) return name("WARN", level - LevelWarn);
  return name("ERROR", level - LevelError);
}

AttrValue AttrValue::Group(Attrs members) {
  AttrValue v;
  v.v_ = std::make_shared<const Attrs>(std::move(members));
  return v;
}

AttrValue AttrValue::Any(base::Value value) {
  AttrValue v;
  v.v_ = std::make_shared<const base::Value>(std::move(value));
  return v;
}

const Attrs& AttrValue::AsGroup() const { return *std::get<std::shared_ptr<const Attrs>>(v_); }

const base::Value& AttrValue::AsAny() const {
  return *std::get<std::shared_ptr<const base::Value>>(v_);
}

namespace {

// Go's %v of a dynamic value.
void appendValueText(std::string& out, const base::Value& v) {
  using K = base::Value::Kind;
  switch (v.kind()) {
    case K::Null: out += "<nil>"; return;
    case K::String: out += v.AsString(); return;
    case K::Float: out += base::FormatFloatV(v.AsFloat()); return;
    case K::Int: out += std::to_string(v.AsInt()); return;
    case K::Uint: out += std::to_string(v.AsUint()); return;
    case K::Bool: out += v.AsBool() ? "true" : "false"; return;
    case K::Time: out += base::FormatRFC3339Nano(v.AsTime()); return;
    case K::List: {
      out += '[';
      bool first = true;
      for (const base::Value& item : v.AsList()) {
        if (!first) out += ' ';
        first = false;
        appendValueText(out, item);
      }
      out += ']';
      return;
    }
    case K::Map: {
      out += "map[";
      bool first = true;
      for (const auto& [key, item] : v.AsMap()) {
        if (!first) out += ' ';
        first = false;
        out += key;
        out += ':';
        appendValueText(out, item);
      }
      out += ']';
      return;
    }
  }
}

}  // namespace

std::string AttrValue::Text() const {
  switch (kind()) {
    case Kind::String: return AsString();
    case Kind::Int: return std::to_string(AsInt());
    case Kind::Uint: return std::to_string(AsUint());
    case Kind::Float: return base::FormatFloatV(AsFloat());
    case Kind::Bool: return AsBool() ? "true" : "false";
    case Kind::Time: return base::FormatRFC3339Nano(AsTime());
    case Kind::Error: return AsError().Message();
    case Kind::Group: {
      std::string out = "[";
      bool first = true;
      for (const Attr& a : AsGroup()) {
        if (!first) out += ' ';
        first = false;
        out += a.key;
        out += '=';
        out += a.value.Text();
      }
      out += ']';
      return out;
    }
    case Kind::Any: {
      std::string out;
      appendValueText(out, AsAny());
      return out;
    }
  }
  return {};
}

}  // namespace folivant::applog
