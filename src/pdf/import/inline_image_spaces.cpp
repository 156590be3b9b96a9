#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "pdf/content/strings.h"
#include "pdf/content/tokenizer.h"
#include "pdf/import/inline_image_p.h"
#include "platform/pdf/document.h"

namespace folivant::pdf::inline_internal {

using platform::pdf::Document;
using platform::pdf::Value;

namespace {

// A name token's text without its slash, "#xx" escapes decoded.
std::string nameText(std::string_view token) {
  std::string out;
  for (size_t i = 1; i < token.size(); ++i) {
    const int hi = token[i] == '#' && i + 2 < token.size() ? base::HexDigitValue(token[i + 1]) : -1;
    const int lo = hi >= 0 ? base::HexDigitValue(token[i + 2]) : -1;
    if (lo >= 0) {
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(token[i]);
    }
  }
  return out;
}

std::optional<Value> numberValue(std::string_view t) {
  if (t.starts_with("+")) t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  const char* end = t.data() + t.size();
  if (t.find('.') == std::string_view::npos) {
    int64_t i = 0;
    auto [p, ec] = std::from_chars(t.data(), end, i);
    if (ec == std::errc() && p == end) return Value::Integer(i);
  }
  double d = 0;
  auto [p, ec] = std::from_chars(t.data(), end, d, std::chars_format::fixed);
  if (ec != std::errc() || p != end || !std::isfinite(d)) return std::nullopt;
  return Value::Real(d);
}

// The tokens between a construct's opening and closing brackets (the
// closing ones may be missing, as in a cut stream).
std::vector<std::string> innerTokens(std::string_view token, std::string_view open, std::string_view close) {
  std::string_view inner = token.substr(open.size());
  if (inner.ends_with(close)) inner.remove_suffix(close.size());
  return tokenize(inner);
}

}  // namespace

std::optional<Value> operandValue(std::string_view t, int depth) {
  if (t.empty() || depth > kMaxInlineValueDepth) return std::nullopt;
  if (t.starts_with("<<")) {
    const std::vector<std::string> toks = innerTokens(t, "<<", ">>");
    if (toks.size() % 2 != 0) return std::nullopt;
    Value::Dict entries;
    for (size_t i = 0; i < toks.size(); i += 2) {
      if (!toks[i].starts_with("/")) return std::nullopt;
      auto v = operandValue(toks[i + 1], depth + 1);
      if (!v) return std::nullopt;
      entries.insert_or_assign(nameText(toks[i]), std::move(*v));
    }
    return Value::Dictionary(std::move(entries));
  }
  if (t.starts_with("[")) {
    std::vector<Value> items;
    for (const std::string& item : innerTokens(t, "[", "]")) {
      auto v = operandValue(item, depth + 1);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    }
    return Value::Array(std::move(items));
  }
  if (t.starts_with("<") || t.starts_with("(")) return Value::String(rawStringBytes(t), t[0] == '<');
  if (t.starts_with("/")) return Value::Name(nameText(t));
  if (t == "true" || t == "false") return Value::Bool(t == "true");
  if (t == "null") return Value::Null();
  return numberValue(t);
}

namespace {

// A device space by the name or abbreviation an inline image may use: its
// component count, 0 for any other name.
int deviceComponents(std::string_view name) {
  if (name == "G" || name == "DeviceGray" || name == "CalGray") return 1;
  if (name == "RGB" || name == "DeviceRGB" || name == "CalRGB") return 3;
  if (name == "CMYK" || name == "DeviceCMYK") return 4;
  return 0;
}

std::string fullName(const std::string& name) {
  if (name == "G") return "DeviceGray";
  if (name == "RGB") return "DeviceRGB";
  if (name == "CMYK") return "DeviceCMYK";
  if (name == "I") return "Indexed";
  return name;
}

// A colour space array with the abbreviations an inline image may use
// written out where a space is named: the family, and the alternate space
// of a Separation or DeviceN.
Value withFullNames(const Value& cs) {
  if (cs.kind() == Value::Kind::Name) return Value::Name(fullName(cs.AsText()));
  if (cs.kind() != Value::Kind::Array || cs.Items().empty() || cs.Items()[0].kind() != Value::Kind::Name) return cs;
  std::vector<Value> items = cs.Items();
  items[0] = withFullNames(items[0]);
  const std::string& family = items[0].AsText();
  if ((family == "Separation" || family == "DeviceN") && items.size() >= 3) items[2] = withFullNames(items[2]);
  return Value::Array(std::move(items));
}

// The document a space written out in content is read against: it holds
// no references, so nothing of any file is looked up, and an empty
// document serves every thread. It is never destroyed: at exit the PDF
// library's own statics may be gone before it. Null when none can be made.
const Document* emptyDocument() {
  static const Document* const doc = []() -> const Document* {
    auto d = Document::Empty();
    if (!d) return nullptr;
    return new Document(std::move(*d));
  }();
  return doc;
}

// A colour space of the page (or form) resources, as image samples read
// it: directly for the spaces of grey, RGB or CMYK values, by index into
// the colours of an Indexed space, through the conversion of the others.
base::Result<image_samples::SampleSpace> resourceSpace(const std::string& name, const ColorSpaceMap* spaces) {
  const auto it = spaces != nullptr ? spaces->find(name) : ColorSpaceMap::const_iterator{};
  if (spaces == nullptr || it == spaces->end()) return base::Errorf("unsupported inline colour space %q", name);
  const colorSpaceInfo& info = it->second;
  const std::string& f = info.Family;
  const bool direct = f == "DeviceGray" || f == "DeviceRGB" || f == "DeviceCMYK" || f == "CalGray" ||
                      f == "CalRGB" || f == "ICCBased";
  if (direct && (info.Components == 1 || info.Components == 3 || info.Components == 4)) {
    return image_samples::SampleSpace{info.Components};
  }
  if (!info.ToRGB) return base::Errorf("unsupported inline colour space %q: its conversion cannot be read", name);
  if (f == "Indexed") {
    // The table itself is not kept with the space, only its colours: each
    // index converted until the table ends.
    image_samples::SampleSpace out{1, true, 0};
    for (int i = 0; i < 256; ++i) {
      const auto rgb = info.ToRGB({static_cast<double>(i)});
      if (!rgb) break;
      out.palette.push_back({image_samples::round255((*rgb)[0]), image_samples::round255((*rgb)[1]),
                             image_samples::round255((*rgb)[2]), 255});
    }
    if (out.palette.empty()) return base::Errorf("inline colour space %q: an empty indexed table", name);
    out.hival = static_cast<int64_t>(out.palette.size()) - 1;
    return out;
  }
  if (info.Components <= 0 || info.Components > 32) return base::Errorf("unsupported inline colour space %q", name);
  image_samples::SampleSpace out{info.Components};
  out.convert = std::make_shared<const colorSpaceInfo>(info);
  return out;
}

// A space by name: a device space or abbreviation, else the resources'.
base::Result<image_samples::SampleSpace> namedSpace(const std::string& name, const ColorSpaceMap* spaces) {
  if (const int n = deviceComponents(name); n > 0) return image_samples::SampleSpace{n};
  return resourceSpace(name, spaces);
}

base::Result<image_samples::SampleSpace> valueSpace(const Value& v, const ColorSpaceMap* spaces) {
  if (v.kind() == Value::Kind::Name) return namedSpace(v.AsText(), spaces);
  if (v.kind() != Value::Kind::Array || v.Items().empty() || v.Items()[0].kind() != Value::Kind::Name) {
    return base::Errorf("an inline colour space that is neither a name nor an array led by one");
  }
  const Value cs = withFullNames(v);
  const auto& items = cs.Items();
  if (items[0].AsText() == "Indexed") {
    // The base may be a name of the resources, which only this reader knows.
    if (items.size() < 4) return base::Errorf("inline indexed colour space of %d entries", items.size());
    FV_ASSIGN_OR_RETURN(image_samples::SampleSpace base, valueSpace(items[1], spaces));
    const auto high = image_samples::numberOf(items[2]);
    if (!high) return base::Errorf("inline indexed colour space without a highest index");
    if (items[3].kind() != Value::Kind::String) return base::Errorf("inline indexed colour space without a table");
    return image_samples::indexedOver(base, *high, items[3].AsText());
  }
  const Document* doc = emptyDocument();
  auto space = doc != nullptr ? image_samples::spaceOf(*doc, cs) : base::Errorf("no document to read it against");
  if (!space) return base::Errorf("unsupported inline colour space %q: %w", items[0].AsText(), space.error());
  return space;
}

}  // namespace

base::Result<image_samples::SampleSpace> inlineSpace(std::string_view text, const ColorSpaceMap* spaces) {
  if (text.starts_with("[")) {
    const auto v = operandValue(text);
    if (!v) return base::Errorf("unreadable inline colour space %q", text);
    return valueSpace(*v, spaces);
  }
  std::string name(text);
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  return namedSpace(name, spaces);
}

}  // namespace folivant::pdf::inline_internal
