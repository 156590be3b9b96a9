/*
 * Implements the level names and the parts of AttrValue that need complete types: building and
 * reading groups and dynamic values, and the default text form. Groups and dynamic values sit
 * behind shared pointers to const, so copies of an AttrValue share one unchanging content.
 */
#include "applog/applog.h"

#include <string>

#include "base/float_format.h"
#include "base/rfc3339.h"
#include "base/value_text.h"

namespace folivant::applog {

std::string LevelName(Level level) {
  auto name = [](const char* base, int diff) {
    std::string s(base);
    // Only the plus sign is added by hand, since to_string already writes the minus: -2 gives
    // "DEBUG+2" and -10 gives "DEBUG-6".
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

// std::get throws std::bad_variant_access when the value is of another kind, so check kind()
// first.
const Attrs& AttrValue::AsGroup() const { return *std::get<std::shared_ptr<const Attrs>>(v_); }

const base::Value& AttrValue::AsAny() const {
  return *std::get<std::shared_ptr<const base::Value>>(v_);
}

namespace {
std::string timeText(base::TimePoint t) { return base::FormatRFC3339Nano(t); }
}  // namespace

std::string AttrValue::Text() const {
  // kind() is the variant's index cast to the enum, so both lists must keep the same order.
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
        // Nested groups recurse, giving text such as "[a=1 b=[c=2]]".
        out += a.value.Text();
      }
      out += ']';
      return out;
    }
    case Kind::Any: {
      std::string out;
      base::AppendValueText(out, AsAny(), &timeText);
      return out;
    }
  }
  return {};
}

}  // namespace folivant::applog
