// fvdev area "text", layout operations: line-breaking items and breaks,
// rich-text layout and one-face lines.
#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "canvas/font.h"
#include "canvas/knuth_linebreaker.h"
#include "canvas/rich_text.h"
#include "canvas/text/glyphs_to_items.h"
#include "canvas/text_box_json.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "text_item_args.h"

namespace folivant {
namespace {

namespace ct = canvas::text;
using base::Json;
using fvdev::itemJson;
using fvdev::kItemsLimit;
using fvdev::readItems;

// The finite test is separate from parsing, so a text that parses to infinity or NaN is refused
// before it can enter a width, size or indent.
base::Result<double> parseNumber(const std::string& text, std::string_view what) {
  auto v = base::ParseFloat(text);
  if (!v || !std::isfinite(*v)) return base::Errorf("invalid %s %q", what, text);
  return *v;
}

// A face of the font file at `size` points.
base::Result<canvas::FaceRef> faceOf(const std::string& file, const std::string& size) {
  // The size is checked first, so a bad size is reported without opening the font file.
  FV_ASSIGN_OR_RETURN(double pt, parseNumber(size, "size"));
  auto family = canvas::NewFontFamily("");
  // The file is loaded as the family's regular font and has to be in place before the family is
  // asked for a face.
  FV_TRY(family->LoadFontFile(file, canvas::FontRegular));
  return std::make_shared<const canvas::FontFace>(family->Face(pt));
}

// A text argument ("-" reads standard input).
std::string textArg(const std::string& arg, std::istream& in) { return arg == "-" ? fvdev::ReadAll(in) : arg; }

// Splits flags (--name, or --name VALUE for the valued ones) from the rest.
struct flags {
  std::vector<std::string> rest;
  // One value is kept for each flag, so a repeated flag keeps its last. A bare flag is stored with
  // an empty value and is read through has().
  std::map<std::string, std::string> values;
  bool has(const std::string& k) const { return values.contains(k); }
};

// An argument that matches neither list goes to rest, unknown flags included, and the callers'
// count of positionals then refuses it. A negative number such as -5 also lands there as an
// ordinary argument.
base::Result<flags> parseFlags(const fvdev::Args& args, std::initializer_list<std::string_view> bare,
                               std::initializer_list<std::string_view> valued) {
  flags f;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool matched = false;
    for (std::string_view b : bare) {
      // The comma joins both assignments under the one condition. Split into two statements
      // without braces, the second would run for each argument.
      if (a == b) f.values[a] = "", matched = true;
    }
    for (std::string_view v : valued) {
      if (a == v) {
        if (i + 1 >= args.size()) return fvdev::UsageError();
        // The increment moves the index past the value, but the reference taken above still names
        // the flag, so the remaining comparisons are not made against the value.
        f.values[a] = args[++i];
        matched = true;
      }
    }
    if (!matched) f.rest.push_back(a);
  }
  return f;
}

}  // namespace

FVDEV_OPERATION(text, items,
                "FONT SIZE TEXT [--justify] [--hanging] [--indent MM]: line-breaking items of the shaped text "
                "[{\"t\",\"w\",\"y\",\"z\",\"p\",\"f\",\"n\"}]") {
  FV_ASSIGN_OR_RETURN(flags f, parseFlags(args, {"--justify", "--hanging"}, {"--indent"}));
  if (f.rest.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(canvas::FaceRef face, faceOf(f.rest[0], f.rest[1]));
  // Without --indent the items are built with an indent of zero.
  double indent = 0;
  if (f.has("--indent")) {
    FV_ASSIGN_OR_RETURN(indent, parseNumber(f.values["--indent"], "indent"));
  }
  canvas::RichText rt = canvas::NewRichText(face);
  rt.Write(textArg(f.rest[2], in));
  // The text must be written to the rich text before its shaped glyphs are taken. The two bare
  // flags act here and not in the shaping.
  const auto items = ct::GlyphsToItems(rt.ShapedGlyphs(), f.has("--justify") ? 3 : 0, f.has("--hanging"), indent);
  Json list = Json::array();
  for (const ct::Item& it : items) list.push_back(itemJson(it));
  out << base::JsonCompact(list) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(text, break,
                "ITEMS WIDTH [--tolerance T] [--looseness N]: Knuth-Plass breaks of an item list (a file, - or "
                "JSON) [{\"position\",\"width\",\"stretch\",\"shrink\",\"ratio\"}]") {
  FV_ASSIGN_OR_RETURN(flags f, parseFlags(args, {}, {"--tolerance", "--looseness"}));
  if (f.rest.size() != 2) return fvdev::UsageError();
  // JsonArg settles whether the argument is a file, standard input or JSON and applies the size
  // limit. The text still has to pass readItems before it is a usable item list.
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::JsonArg(f.rest[0], in, kItemsLimit));
  FV_ASSIGN_OR_RETURN(std::vector<ct::Item> items, readItems(text));
  FV_ASSIGN_OR_RETURN(double width, parseNumber(f.rest[1], "width"));
  // The tolerance and looseness keep the breaker's own defaults unless their flags are given, so
  // this operation repeats no default values.
  canvas::KnuthLinebreaker lb;
  if (f.has("--tolerance")) {
    FV_ASSIGN_OR_RETURN(lb.Tolerance, parseNumber(f.values["--tolerance"], "tolerance"));
  }
  if (f.has("--looseness")) {
    auto n = base::ParseInt(f.values["--looseness"]);
    // Both ends of the range are allowed: -1000000 passes and 1000001 is an error. The bound also
    // makes the cast to int below exact.
    if (!n || *n < -1000000 || *n > 1000000) return base::Errorf("invalid looseness %q", f.values["--looseness"]);
    lb.Looseness = static_cast<int>(*n);
  }
  Json list = Json::array();
  for (const ct::Break& b : lb.Linebreak(items, width)) {
    list.push_back(fvdev::breakJson(b));
  }
  out << base::JsonCompact(list) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(text, layout,
                "SPEC: rich-text layout of a spec (a file, - or JSON; see canvas/text_box_json.h); a Text, or a list "
                "of them with \"continue\"") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::JsonArg(args[0], in, canvas::kMaxTextSpecBytes));
  FV_ASSIGN_OR_RETURN(canvas::TextSpec spec, canvas::ReadTextSpec(text));
  // The layout yields a list in both cases. Without Continue just the first text is printed, as a
  // plain object, which relies on the list having at least one entry.
  const std::vector<canvas::Text> texts = canvas::LayoutTextSpec(spec);
  if (!spec.Continue) {
    out << canvas::TextJson(texts.front()) << "\n";
    return base::Ok();
  }
  out << "[";
  // TextJson gives finished JSON text, so the array is put together by hand. The comma goes before
  // each entry but the first, which gives [A,B] for two texts and [] for none.
  for (size_t i = 0; i < texts.size(); ++i) out << (i ? "," : "") << canvas::TextJson(texts[i]);
  out << "]\n";
  return base::Ok();
}

FVDEV_OPERATION(text, line, "FONT SIZE TEXT [--align A]: NewTextLine of the text in one face (a Text)") {
  FV_ASSIGN_OR_RETURN(flags f, parseFlags(args, {}, {"--align"}));
  if (f.rest.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(canvas::FaceRef face, faceOf(f.rest[0], f.rest[1]));
  canvas::TextAlign align = canvas::Left;
  if (f.has("--align")) {
    // An alignment name that cannot be parsed returns here, and without the flag the line is
    // left-aligned.
    FV_ASSIGN_OR_RETURN(align, canvas::ParseTextAlign(f.values["--align"]));
  }
  // Standard input is read at this point, after the font, size and alignment have been accepted,
  // so a bad flag fails without waiting for text.
  out << canvas::TextJson(canvas::NewTextLine(face, textArg(f.rest[2], in), align)) << "\n";
  return base::Ok();
}

}  // namespace folivant
