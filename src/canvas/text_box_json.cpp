/*
 * Turns a JSON description of rich text into a TextSpec, lays that out into one or more boxes, and
 * prints a laid-out Text back as JSON. The small readers at the top check one value each, give a
 * default when it is absent and return an error when its type is wrong; ReadTextSpec stops at the
 * first such error. It then walks the runs in order, loading fonts into families and writing each
 * run's text into spec.Rich with its face. LayoutTextSpec draws on that same spec.Rich, so it
 * changes the spec it is given, while TextJson only reads its argument.
 */
#include "canvas/text_box_json.h"

#include <cmath>
#include <map>
#include <memory>
#include <tuple>

#include "base/fmt.h"
#include "base/json_value.h"
#include "base/utf8.h"

namespace folivant::canvas {
namespace {

using base::Json;

// Only an absent key gives def; an explicit null is present and fails as not a number. The finite
// check keeps NaN and infinity out of the box sizes and out of the face map's key, where NaN would
// break the ordering.
base::Result<double> numberAt(const Json& j, const char* key, double def) {
  if (!j.contains(key)) return def;
  const Json& v = j[key];
  if (!v.is_number()) return base::Unexpected(base::Errorf("text spec: %q: want a number, got %s", key, v.dump()));
  const double d = v.get<double>();
  if (!std::isfinite(d)) return base::Unexpected(base::Errorf("text spec: %q: not finite", key));
  return d;
}

// An absent key reads as false, and nothing is converted: 1 or "true" is an error.
base::Result<bool> boolAt(const Json& j, const char* key) {
  if (!j.contains(key)) return false;
  if (!j[key].is_boolean()) return base::Unexpected(base::Errorf("text spec: %q: want true or false", key));
  return j[key].get<bool>();
}

base::Result<std::string> stringAt(const Json& j, const char* key, std::string def) {
  if (!j.contains(key)) return def;
  if (!j[key].is_string()) return base::Unexpected(base::Errorf("text spec: %q: want a string", key));
  return j[key].get<std::string>();
}

base::Result<TextAlign> alignAt(const Json& j, const char* key, TextAlign def) {
  // Tested before stringAt so that an absent key gives def; otherwise the empty string would go on
  // to ParseTextAlign.
  if (!j.contains(key)) return def;
  FV_ASSIGN_OR_RETURN(std::string name, stringAt(j, key, ""));
  auto a = ParseTextAlign(name);
  if (!a) return base::Unexpected(base::Wrap(a.error(), base::Sprintf("text spec: %q", key)));
  return *a;
}

// A FontStyle number, or weight and "Italic" names separated by spaces.
base::Result<FontStyle> styleOf(const Json& j) {
  // ReadTextSpec passes a null value for a run without a style, so absent and explicit null both
  // mean regular.
  if (j.is_null()) return FontRegular;
  if (j.is_number()) {
    const double v = j.get<double>();
    // Written as a negated range so that NaN, which fails both comparisons, is refused along with
    // 2.5 and 512 before the cast to int.
    if (!(v >= 0 && v <= 511) || v != std::trunc(v)) {
      return base::Unexpected(base::Errorf("text spec: style %v: want a whole number from 0 to 511", v));
    }
    return FontStyle(static_cast<int>(v));
  }
  if (!j.is_string()) return base::Unexpected(base::Errorf("text spec: style: want a number or a name"));
  static const std::pair<const char*, FontStyle> weights[] = {
      {"regular", FontRegular}, {"thin", FontThin}, {"extralight", FontExtraLight}, {"light", FontLight},
      {"medium", FontMedium},   {"semibold", FontSemiBold}, {"bold", FontBold}, {"extrabold", FontExtraBold},
      {"black", FontBlack},     {"italic", FontItalic},
  };
  FontStyle style;
  const std::string text = j.get<std::string>();
  size_t i = 0;
  // Cuts the text at spaces and joins the names by or: "Bold Italic" gives "bold" from 0 to 4,
  // goes on at 5 with "italic", and ends as 6 | 256 = 262. Repeated spaces give empty words, which
  // are skipped.
  while (i < text.size()) {
    const size_t sp = text.find(' ', i);
    const std::string word = base::ToLower(text.substr(i, sp == std::string::npos ? std::string::npos : sp - i));
    i = sp == std::string::npos ? text.size() : sp + 1;
    if (word.empty()) continue;
    bool found = false;
    for (const auto& [name, s] : weights) {
      if (word == name) {
        style = style | s;
        found = true;
      }
    }
    if (!found) return base::Unexpected(base::Errorf("text spec: unknown style %q", text));
  }
  return style;
}

}  // namespace

base::Result<TextSpec> ReadTextSpec(std::string_view json) {
  auto parsed = base::ParseJson(json, kMaxTextSpecBytes);
  if (!parsed) return base::Unexpected(base::Wrap(parsed.error(), "text spec"));
  const Json& j = *parsed;
  if (!j.is_object()) return base::Unexpected(base::Error("text spec: want a JSON object"));
  if (!j.contains("runs") || !j["runs"].is_array() || j["runs"].empty()) {
    return base::Unexpected(base::Error("text spec: \"runs\" must be a non-empty array"));
  }
  TextSpec spec;
  // Width stays unset when the key is absent, which a caller can tell from a width of 0;
  // LayoutTextSpec treats both as 0.
  if (j.contains("width")) {
    FV_ASSIGN_OR_RETURN(double w, numberAt(j, "width", 0));
    spec.Width = w;
  }
  FV_ASSIGN_OR_RETURN(spec.Height, numberAt(j, "height", 0));
  FV_ASSIGN_OR_RETURN(spec.Align, alignAt(j, "align", Left));
  FV_ASSIGN_OR_RETURN(spec.VAlign, alignAt(j, "valign", Top));
  FV_ASSIGN_OR_RETURN(spec.Options.Indent, numberAt(j, "indent", 0));
  FV_ASSIGN_OR_RETURN(spec.Options.LineStretch, numberAt(j, "lineStretch", 0));
  FV_ASSIGN_OR_RETURN(spec.Options.HangingPunctuation, boolAt(j, "hanging"));
  FV_ASSIGN_OR_RETURN(spec.Continue, boolAt(j, "continue"));

  std::map<std::string, std::shared_ptr<FontFamily>> families;
  // Which font file went under which style of a family, so a family's
  // style is loaded once.
  std::map<std::pair<std::string, FontStyle>, std::pair<std::string, int>> loaded;
  std::map<std::tuple<std::string, int, double>, FaceRef> faces;
  bool first = true;
  for (size_t i = 0; i < j["runs"].size(); ++i) {
    const Json& run = j["runs"][i];
    const std::string where = base::Sprintf("text spec: runs[%d]", i);
    if (!run.is_object()) return base::Unexpected(base::Errorf("%s: want an object", where));
    auto wrap = [&where](const base::Error& e) { return base::Unexpected(base::Wrap(e, where)); };
    auto file = stringAt(run, "font", "");
    if (!file) return wrap(file.error());
    if (file->empty()) return base::Unexpected(base::Errorf("%s: missing \"font\"", where));
    auto index = numberAt(run, "index", 0);
    if (!index) return wrap(index.error());
    // Checked as a double, so the later casts to int cannot lose a fraction or overflow.
    if (*index < 0 || *index > 65535 || *index != std::trunc(*index)) {
      return base::Unexpected(base::Errorf("%s: bad \"index\"", where));
    }
    auto style = styleOf(run.contains("style") ? run["style"] : Json());
    if (!style) return wrap(style.error());
    auto size = numberAt(run, "size", 12);
    if (!size) return wrap(size.error());
    auto text = stringAt(run, "text", "");
    if (!text) return wrap(text.error());
    auto familyName = stringAt(run, "family", "");
    if (!familyName) return wrap(familyName.error());

    // This font is loaded only to learn its name; the family loads the file for itself below.
    if (familyName->empty()) {
      auto font = LoadFontCollection(*file, static_cast<int>(*index), *style);
      if (!font) return wrap(font.error());
      *familyName = (*font)->Name();
    }
    auto& family = families[*familyName];
    if (!family) family = NewFontFamily(*familyName);
    const auto key = std::make_pair(*familyName, *style);
    const auto source = std::make_pair(*file, static_cast<int>(*index));
    auto was = loaded.find(key);
    // Only the last source is remembered: naming files A, B, A under one family and style loads
    // three times, while A, A loads once.
    if (was == loaded.end() || was->second != source) {
      base::Status st = family->LoadFontCollection(*file, static_cast<int>(*index), *style);
      if (!st) return wrap(st.error());
      loaded[key] = source;
      faces.clear();  // faces made before keep the fonts they had
    }
    FaceRef& face = faces[std::make_tuple(*familyName, style->v, *size)];
    if (!face) face = std::make_shared<const FontFace>(family->Face(*size, {*style}));
    if (first) {
      spec.Rich = NewRichText(face);
      spec.FirstFace = face;
      spec.FirstText = *text;
      first = false;
    }
    spec.Rich.WriteFace(face, *text);
  }
  return spec;
}

std::vector<Text> LayoutTextSpec(TextSpec& spec) {
  std::vector<Text> out;
  const double width = spec.Width.value_or(0);
  out.push_back(spec.Rich.ToText(width, spec.Height, spec.Align, spec.VAlign, &spec.Options));
  if (!spec.Continue) return out;
  // Relies on ToText taking what it lays out from spec.Rich. The second test ends the loop when a
  // box takes nothing, which could otherwise repeat for ever; that empty Text stays last in the
  // result.
  while (!spec.Rich.String().empty() && !out.back().Content.empty()) {
    out.push_back(spec.Rich.ToText(width, spec.Height, spec.Align, spec.VAlign, &spec.Options));
  }
  return out;
}

std::string TextJson(const Text& t) {
  // Made as an array from the start, so a text without lines prints [] instead of null.
  Json lines = Json::array();
  for (const Text::line& l : t.lines) {
    Json spans = Json::array();
    for (const TextSpan& s : l.spans) {
      Json ids = Json::array();
      for (const text::Glyph& g : s.Glyphs) ids.push_back(g.ID);
      spans.push_back(Json{{"x", s.X}, {"width", s.Width}, {"text", base::ToValidUTF8(s.Text)}, {"level", s.Level}, {"glyphs", ids}});
    }
    lines.push_back(Json{{"y", l.y}, {"spans", std::move(spans)}});
  }
  return base::JsonCompact(Json{{"text", base::ToValidUTF8(t.Content)},
                                {"width", t.Width},
                                {"height", t.Height},
                                {"overflowsX", t.OverflowsX},
                                {"overflowsY", t.OverflowsY},
                                {"lines", std::move(lines)}});
}

}  // namespace folivant::canvas
