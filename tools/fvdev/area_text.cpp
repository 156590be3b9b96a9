// fvdev area "text": script itemisation, bidi levels, shaping, fonts, faces
// and the installed-font lookup of the drawing engine.
#include <iostream>
#include <limits>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "canvas/font.h"
#include "canvas/geom/path_queries.h"
#include "canvas/system_font.h"
#include "canvas/text/bidi.h"
#include "canvas/text/itemize.h"
#include "canvas/text/script.h"
#include "canvas/text/shaper.h"
#include "fvdev.h"

namespace folivant {
namespace {

namespace ct = canvas::text;

// The largest face description read.
constexpr std::size_t kSpecLimit = 1 << 20;

// Splits "--name VALUE" options (each may repeat) from the positional args.
struct options {
  std::vector<std::string> rest;
  // The key is the option as typed, dashes included, and the list holds its values in command-line
  // order.
  std::map<std::string, std::vector<std::string>> values;
  // The last occurrence wins: "--dir ltr --dir rtl" gives rtl. Calling back() relies on
  // parseOptions, which creates an entry only by pushing a value, so no list is empty.
  std::string last(const std::string& name, std::string def = "") const {
    auto it = values.find(name);
    return it == values.end() ? def : it->second.back();
  }
  // True even when the given value is an empty string, which last() alone could not tell from an
  // absent option.
  bool has(const std::string& name) const { return values.contains(name); }
};

// Names must match exactly. An option that is not in the list goes to rest like a file name, where
// callers that expect a fixed count refuse it: shape with FONT, TEXT and "--size 3" sees four
// positionals instead of two.
base::Result<options> parseOptions(const fvdev::Args& args, std::initializer_list<std::string_view> names) {
  options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool matched = false;
    for (std::string_view n : names) {
      if (a == n) {
        if (i + 1 >= args.size()) return fvdev::UsageError();
        // The value is taken as it is, even if it looks like an option, and the increment keeps it
        // out of rest.
        o.values[a].push_back(args[++i]);
        matched = true;
        break;
      }
    }
    if (!matched) o.rest.push_back(a);
  }
  return o;
}

base::Result<int> parseInt(const std::string& text, std::string_view what) {
  auto v = base::ParseInt(text);
  // The parsed value can be wider than int, so 3000000000 parses but is refused here and not cut
  // down by the cast.
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
    return base::Errorf("invalid %s %q", what, text);
  }
  return static_cast<int>(*v);
}

// Takes a name or the direction's number. Of the numbers, 0 and 4 to 7 are accepted, so 1 to 3, 8
// and negatives are errors. Zero is what shape passes when --dir is absent.
base::Result<ct::Direction> parseDirection(const std::string& text) {
  if (text == "ltr") return ct::LeftToRight;
  if (text == "rtl") return ct::RightToLeft;
  if (text == "ttb") return ct::TopToBottom;
  if (text == "btt") return ct::BottomToTop;
  FV_ASSIGN_OR_RETURN(int d, parseInt(text, "direction"));
  if (d != 0 && (d < 4 || d > 7)) return base::Errorf("invalid direction %q", text);
  return static_cast<ct::Direction>(d);
}

std::string scriptCode(ct::Script s) {
  if (s == ct::ScriptInvalid) return "";
  std::string code(4, ' ');
  // The code is packed with its first letter in the highest byte, so the shifts run 24, 16, 8 and
  // 0. The value 0x4C61746E comes out as "Latn".
  for (int i = 0; i < 4; ++i) code[i] = static_cast<char>((static_cast<uint32_t>(s) >> (24 - 8 * i)) & 0xFF);
  return code;
}

// The value goes through JsonNumber's text and is parsed back, so the JSON holds what that text
// says instead of the raw double.
base::Json number(double v) { return base::Json::parse(base::JsonNumber(v)); }

// Shared by the font and face operations, so both report metrics under the same keys.
base::Json metricsJson(const canvas::FontMetrics& m) {
  base::Json j = base::Json::object();
  j["LineHeight"] = number(m.LineHeight);
  j["Ascent"] = number(m.Ascent);
  j["Descent"] = number(m.Descent);
  j["LineGap"] = number(m.LineGap);
  j["XHeight"] = number(m.XHeight);
  j["CapHeight"] = number(m.CapHeight);
  j["XMin"] = number(m.XMin);
  j["YMin"] = number(m.YMin);
  j["XMax"] = number(m.XMax);
  j["YMax"] = number(m.YMax);
  return j;
}

}  // namespace

FVDEV_OPERATION(text, itemize, "TEXT: script items of one paragraph [{\"script\",\"level\",\"text\"}]") {
  if (args.size() != 1) return fvdev::UsageError();
  const std::u32string runes = base::DecodeUTF8(args[0]);
  base::Json items = base::Json::array();
  // The levels are computed from the same decoded text that is itemised, so the two line up code
  // point by code point. Decoding one of them differently would shift levels onto the wrong
  // characters.
  for (const ct::ScriptItem& it : ct::ScriptItemizer(runes, ct::EmbeddingLevels(runes))) {
    base::Json j = base::Json::object();
    j["script"] = ct::ScriptString(it.Script);
    j["level"] = it.Level;
    j["text"] = it.Text;
    items.push_back(std::move(j));
  }
  out << base::JsonCompact(items) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(text, levels, "TEXT: the bidi embedding level of each code point") {
  if (args.size() != 1) return fvdev::UsageError();
  std::string line;
  // Levels belong to code points and not to bytes, so a letter that takes two bytes in UTF-8
  // prints one number.
  for (int l : ct::EmbeddingLevels(base::DecodeUTF8(args[0]))) {
    if (!line.empty()) line += ' ';
    line += std::to_string(l);
  }
  out << line << "\n";
  return base::Ok();
}

FVDEV_OPERATION(text, script, "CODE: the name of an ISO 15924 script code (JSON string)") {
  if (args.size() != 1) return fvdev::UsageError();
  // The length is counted in bytes and is the one thing checked before the code goes to ScriptTag.
  if (args[0].size() != 4) return base::Errorf("script code %q is not four letters", args[0]);
  out << base::JsonCompact(base::Json(ct::ScriptString(ct::ScriptTag(args[0])))) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(text, shape,
                "FONT TEXT [--index N] [--dir D] [--script CODE] [--lang L] [--features F]: shaped glyphs") {
  FV_ASSIGN_OR_RETURN(options o, parseOptions(args, {"--index", "--dir", "--script", "--lang", "--features"}));
  if (o.rest.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int index, parseInt(o.last("--index", "0"), "index"));
  FV_ASSIGN_OR_RETURN(ct::Direction dir, parseDirection(o.last("--dir", "0")));
  // This value stays in place when --script is absent. The script in the output is read from the
  // shaping result, not from this variable.
  ct::Script script = ct::ScriptInvalid;
  if (o.has("--script")) {
    const std::string code = o.last("--script");
    if (code.size() != 4) return base::Errorf("script code %q is not four letters", code);
    script = ct::ScriptTag(code);
  }
  FV_ASSIGN_OR_RETURN(auto font, canvas::LoadFontCollection(o.rest[0], index, canvas::FontRegular));
  // The options not given go in as empty strings. Direction, script, language and features are
  // printed from the result, so the output shows what shaping reports and not merely an echo of
  // the arguments.
  const ct::ShapeResult r =
      font->Shaper().ShapeDetailed(o.rest[1], dir, script, o.last("--lang"), o.last("--features"));
  base::Json glyphs = base::Json::array();
  for (const ct::Glyph& g : r.Glyphs) {
    base::Json j = base::Json::object();
    j["g"] = g.ID;
    j["cl"] = g.Cluster;
    j["ax"] = g.XAdvance;
    j["ay"] = g.YAdvance;
    j["dx"] = g.XOffset;
    j["dy"] = g.YOffset;
    j["text"] = g.Text;
    glyphs.push_back(std::move(j));
  }
  base::Json j = base::Json::object();
  // Printed as a number even if the option was a name, in the numeric form that parseDirection
  // also reads.
  j["direction"] = static_cast<int>(r.Direction);
  // The result carries the four-letter code, unlike itemize, which prints the script's name. An
  // invalid script gives an empty string.
  j["script"] = scriptCode(r.Script);
  j["language"] = r.Language;
  j["features"] = r.Features;
  j["glyphs"] = std::move(glyphs);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(text, font, "FILE... [--index N] [--size PT]: loaded fonts with their metrics at the size") {
  FV_ASSIGN_OR_RETURN(options o, parseOptions(args, {"--index", "--size"}));
  if (o.rest.empty()) return fvdev::UsageError();
  // One index and one size apply to all the files of the call.
  FV_ASSIGN_OR_RETURN(int index, parseInt(o.last("--index", "0"), "index"));
  FV_ASSIGN_OR_RETURN(double size, base::ParseFloat(o.last("--size", "12")));
  base::Json list = base::Json::array();
  for (const std::string& path : o.rest) {
    // The first file that fails ends the operation. The list is printed after the loop, so no
    // partial list appears.
    FV_ASSIGN_OR_RETURN(auto font, canvas::LoadFontCollection(path, index, canvas::FontRegular));
    base::Json j = base::Json::object();
    j["name"] = font->Name();
    j["unitsPerEm"] = font->UnitsPerEm();
    j["glyphs"] = font->NumGlyphs();
    j["outlines"] = font->SFNT().IsCFF() ? "CFF" : "TrueType";
    j["italicAngle"] = number(font->SFNT().ItalicAngle());
    // These metrics are those of a face at the given size, while unitsPerEm above is a property of
    // the font and does not change with --size.
    j["metrics"] = metricsJson(font->Face(size).Metrics());
    list.push_back(std::move(j));
  }
  out << base::JsonIndent(list) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(text, face,
                "SPEC: a family face; SPEC (JSON text or a file) {\"fonts\":[[FILE,STYLE,INDEX?]...],\"size\":PT,"
                "\"style\":S,\"variant\":V,\"text\":T?}") {
  if (args.size() != 1) return fvdev::UsageError();
  std::string text = args[0];
  // An argument whose first character after trimming is a brace is JSON text, and anything else is
  // a path. A file whose name starts with a brace therefore has to be given with a directory, as
  // in "./{a}.json".
  if (base::TrimSpace(text).substr(0, 1) != "{") {
    FV_ASSIGN_OR_RETURN(text, base::ReadFileLimit(args[0], kSpecLimit));
  }
  // The limit is passed again because text given directly on the command line has not gone through
  // the file read.
  FV_ASSIGN_OR_RETURN(base::Json spec, base::ParseJson(text, kSpecLimit));
  if (!spec.is_object()) return base::Error("face spec must be a JSON object");
  // A missing key or a value that is not a number gives the default, so a size written as a string
  // reads as 12. The contains test comes first because indexing a missing key would add it to the
  // object.
  auto num = [&](const char* key, double def) -> double {
    return spec.contains(key) && spec[key].is_number() ? spec[key].get<double>() : def;
  };
  canvas::FontFamily family("face");
  if (spec.contains("fonts")) {
    if (!spec["fonts"].is_array()) return base::Error("face spec: fonts must be a list");
    for (const base::Json& f : spec["fonts"]) {
      // The order matters: the array test and the length must hold before elements 0 and 1 are
      // looked at, and element 2 is examined just when it exists.
      if (!f.is_array() || f.size() < 2 || !f[0].is_string() || !f[1].is_number() ||
          (f.size() > 2 && !f[2].is_number())) {
        return base::Error("face spec: each font is [FILE, STYLE, INDEX?]");
      }
      // The number is read as a double and cut to an int, so 1.0 gives 1.
      const int index = f.size() > 2 ? static_cast<int>(f[2].get<double>()) : 0;
      FV_TRY(family.LoadFontCollection(f[0].get<std::string>(), index,
                                       canvas::FontStyle(static_cast<int>(f[1].get<double>()))));
    }
  }
  // The fonts must all be loaded before this call, since the face is made from what the family
  // holds.
  const canvas::FontFace face =
      family.Face(num("size", 12), {canvas::FontStyle(static_cast<int>(num("style", 0))),
                                    canvas::FontVariant(static_cast<int>(num("variant", 0)))});
  base::Json j = base::Json::object();
  // This is the style of the font behind the face, and "Style" below is that of the face itself.
  // Printing both shows when a font of another style stands in for the one asked for.
  j["font"] = face.Font->Style().v;
  j["Size"] = number(face.Size);
  j["Style"] = face.Style.v;
  j["Variant"] = face.Variant.v;
  j["FauxBold"] = number(face.FauxBold);
  j["FauxItalic"] = number(face.FauxItalic);
  j["XOffset"] = face.XOffset;
  j["YOffset"] = face.YOffset;
  j["MmPerEm"] = number(face.MmPerEm);
  j["LineHeight"] = number(face.LineHeight());
  j["Metrics"] = metricsJson(face.Metrics());
  j["PPEM"] = face.PPEM(canvas::ShapingDotsPerMm);
  // The keys width, advance and bounds are added only when the spec has a text string. An empty
  // string counts as one.
  if (spec.contains("text") && spec["text"].is_string()) {
    const std::string t = spec["text"].get<std::string>();
    const canvas::TextPath tp = face.ToPath(t);
    // The path carries its own error, which is tested before its outline and advance are used.
    // Nothing has been printed at this point.
    if (tp.Err) return *tp.Err;
    const canvas::Rect b = canvas::Bounds(tp.Path);
    // Width comes from TextWidth and advance from the path conversion, so the output lets the two
    // be compared.
    j["width"] = number(face.TextWidth(t));
    j["advance"] = number(tp.Advance);
    j["bounds"] = base::Json::array({number(b.X0), number(b.Y0), number(b.X1), number(b.Y1)});
  }
  out << base::JsonIndent(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(text, find_system, "NAME STYLE [--font-dir DIR]...: the installed font file (JSON string)") {
  FV_ASSIGN_OR_RETURN(options o, parseOptions(args, {"--font-dir"}));
  if (o.rest.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int style, parseInt(o.rest[1], "style"));
  canvas::SystemFontMatch m;
  // Given directories replace the default lookup and do not add to it, so a test with its own
  // fonts does not depend on what the machine has installed.
  if (o.has("--font-dir")) {
    // Each occurrence counts here, in the order given, unlike the options that are read through
    // last().
    std::vector<std::filesystem::path> dirs(o.values["--font-dir"].begin(), o.values["--font-dir"].end());
    canvas::SystemFonts fonts(std::move(dirs));
    m = fonts.Find(o.rest[0], canvas::FontStyle(style));
  } else {
    m = canvas::DefaultSystemFonts().Find(o.rest[0], canvas::FontStyle(style));
  }
  // The path is printed only for a match. A miss is an error and not an empty JSON string.
  if (!m.Found) return base::Errorf("failed to find font '%s'", o.rest[0]);
  out << base::JsonCompact(base::Json(m.Path)) << "\n";
  return base::Ok();
}

}  // namespace folivant
