// Content balancing and the AcroForm field builder (see forms.h).
//
// Field entries of the description, by kind (all numbers in points):
//   textfield:        width, height, value, multiline, locked
//   datefield:        width, value, format, locked (height kDefaultFieldHeight)
//   checkbox:         width (a square), value (flag), locked
//   combobox:         width, options, value, edit, locked (height kDefaultFieldHeight)
//   radiobuttongroup: width (one button), orientation ("hor"/"vert"),
//                     buttons {values, gap, label {width, gap, pos, font}},
//                     value, locked
// Radio buttons are laid out from "pos" rightwards ("hor") or upwards
// ("vert", the first option on top); each option's label is drawn on the
// page, after the page's own (balanced) content, clipped to the label width.
//
// Values and labels are drawn in Helvetica with the code page. The texts
// the code page cannot hold are gathered first and, when the caller's hook
// gives a font for them, drawn in that embedded font instead (two-byte
// codes, hex strings); a text field showing such a value also names that
// font in its /DA.
#include "platform/pdf/forms.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "platform/pdf/document.h"
#include "platform/pdf/document_p.h"
#include "platform/pdf/object.h"

namespace folivant::platform::pdf {
namespace {

using QOH = QPDFObjectHandle;
using base::Json;

// Heights of the kinds whose description gives only a width.
constexpr double kDefaultFieldHeight = 20;
// The largest description read (a form of many thousand fields fits).
constexpr std::size_t kMaxDescriptionBytes = std::size_t{64} << 20;

// Field flags.
constexpr int kFlagReadOnly = 1;
// The PDF standard counts flag bits from 1, so its bit 13 is written 1 << 12 here, and the flags
// below follow the same shift.
constexpr int kFlagMultiline = 1 << 12;
constexpr int kFlagNoToggleToOff = 1 << 14;
constexpr int kFlagRadio = 1 << 15;
constexpr int kFlagCombo = 1 << 17;
constexpr int kFlagEdit = 1 << 18;
// Annotation flag: print.
constexpr int kAnnotPrint = 4;

// Run is called inside Catch in AddFormFields, so the helpers below throw instead of returning a
// status.
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("form description: " + what); }

// Returns a reference into the parsed description, so the result must not outlive that JSON tree.
// A missing key throws.
const Json& member(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) bad(std::string("missing \"") + key + "\"");
  return *it;
}

// Infinite and NaN values are refused here, so sizes and gaps read through this function can go
// into layout sums unchecked.
double number(const Json& o, const char* key) {
  const Json& v = member(o, key);
  if (!v.is_number()) bad(std::string("\"") + key + "\" is not a number");
  const double d = v.get<double>();
  if (!std::isfinite(d)) bad(std::string("\"") + key + "\" is not finite");
  return d;
}

// A JSON null counts as missing. A missing optional text comes back empty, so callers cannot tell
// it from an empty one, while a value of another type throws even when the text is optional.
std::string text(const Json& o, const char* key, bool required = true) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) {
    if (required) bad(std::string("missing \"") + key + "\"");
    return {};
  }
  if (!it->is_string()) bad(std::string("\"") + key + "\" is not a text");
  return it->get<std::string>();
}

// Missing and null both mean false, but a number or a text such as "true" throws instead of being
// converted.
bool flag(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return false;
  if (!it->is_boolean()) bad(std::string("\"") + key + "\" is not a flag");
  return it->get<bool>();
}

// The list itself is required, though it may be empty. One item that is not a text rejects the
// whole list.
std::vector<std::string> texts(const Json& o, const char* key) {
  const Json& v = member(o, key);
  if (!v.is_array()) bad(std::string("\"") + key + "\" is not a list");
  std::vector<std::string> out;
  for (const Json& item : v) {
    if (!item.is_string()) bad(std::string("\"") + key + "\" holds a non-text");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A number as content-stream text: at most 4 decimals, no exponent, no
// trailing zeros.
std::string fmt(double v) {
  // NaN and infinity have no PDF notation, so they are written as 0.
  if (!std::isfinite(v)) v = 0;
  v = std::round(v * 10000) / 10000;
  // Negative zero compares equal to zero, so this assignment drops its sign: -0.00001 rounds to -0
  // and is then written as "0".
  if (v == 0) v = 0;  // no "-0"
  // A number too long for this buffer, such as 1e100, makes to_chars report an error, and the
  // result is "0".
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  if (ec != std::errc()) return "0";
  // Four decimals are present at this point, so stripping zeros cannot reach the integer part:
  // 12.5 goes from "12.5000" to "12.5", and 100 goes from "100.0000" through "100." to "100".
  std::string s(buf, end);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s.empty() || s == "-" ? "0" : s;
}

// Built from the text of fmt, so numbers in dictionaries and in content streams are rounded in the
// same way.
QOH realObject(double v) { return QOH::newReal(fmt(v)); }

// Corner order is lower left, then upper right, as /Rect and /BBox expect.
QOH rectObject(double x0, double y0, double x1, double y1) {
  QOH a = QOH::newArray();
  for (double v : {x0, y0, x1, y1}) a.appendItem(realObject(v));
  return a;
}

// Size is in points; the colour components run from 0 to 1.
struct Font {
  double size = 12;
  std::array<double, 3> rgb{0, 0, 0};
};

// Gives the three operands without an operator; the caller appends RG for strokes or rg for fills.
std::string rgbText(const std::array<double, 3>& c) { return fmt(c[0]) + " " + fmt(c[1]) + " " + fmt(c[2]); }

QOH rgbObject(const std::array<double, 3>& c) {
  QOH a = QOH::newArray();
  for (double v : c) a.appendItem(realObject(v));
  return a;
}

// A circle as four Bézier curves.
std::string circle(double cx, double cy, double r) {
  // Distance of the control points that makes a cubic curve follow a quarter circle closely; for r
  // = 10 it is 5.523. The path starts at the rightmost point, runs counterclockwise and is closed
  // but not painted, so the caller adds S or f.
  const double k = 0.5523 * r;
  std::string s = fmt(cx + r) + " " + fmt(cy) + " m\n";
  s += fmt(cx + r) + " " + fmt(cy + k) + " " + fmt(cx + k) + " " + fmt(cy + r) + " " + fmt(cx) + " " + fmt(cy + r) + " c\n";
  s += fmt(cx - k) + " " + fmt(cy + r) + " " + fmt(cx - r) + " " + fmt(cy + k) + " " + fmt(cx - r) + " " + fmt(cy) + " c\n";
  s += fmt(cx - r) + " " + fmt(cy - k) + " " + fmt(cx - k) + " " + fmt(cy - r) + " " + fmt(cx) + " " + fmt(cy - r) + " c\n";
  s += fmt(cx + k) + " " + fmt(cy - r) + " " + fmt(cx + r) + " " + fmt(cy - k) + " " + fmt(cx + r) + " " + fmt(cy) + " c\nh\n";
  return s;
}

const std::array<double, 3> kBorderGray{0.6, 0.6, 0.6};

// Turns one parsed description into widgets, appearance streams, page labels and the /AcroForm
// entry. Run prepares the fonts first, because appearances and labels refer to them, then builds
// page by page while fields_ collects the top-level fields, and registers those fields last. The
// collected state is not reset, so one object serves one run.
class Builder {
 public:
  // Both arguments are kept by reference and must outlive the builder.
  Builder(QPDF& q, const FormHooks& hooks) : q_(q), hooks_(hooks) {}

  void Run(const Json& d) {
    if (!d.is_object()) bad("not an object");
    // A missing origin is accepted. Any value but "LowerLeft" throws, since positions are used as
    // PDF coordinates without conversion.
    if (auto o = d.find("origin"); o != d.end() && !(o->is_string() && o->get<std::string>() == "LowerLeft")) {
      bad("unsupported origin");
    }
    // These defaults come before "fonts" is read because font() replaces only the properties it
    // finds valid and takes the rest from them.
    input_ = Font{12, {0, 0, 0}};
    label_ = Font{10, {0.2, 0.2, 0.2}};
    if (auto f = d.find("fonts"); f != d.end() && f->is_object()) {
      if (auto in = f->find("input"); in != f->end()) input_ = font(*in, input_);
      if (auto lb = f->find("label"); lb != f->end()) label_ = font(*lb, label_);
    }
    const std::vector<QPDFObjectHandle> pages = q_.getAllPages();
    // Made indirect so that the appearance resources, the form's /DR and the page resources can
    // all point to one font object.
    helv_ = q_.makeIndirectObject(QOH::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                             "/Encoding /WinAnsiEncoding >>"));
    QOH fonts = QOH::newDictionary();
    fonts.replaceKey("/" + std::string(kFormFontName), helv_);
    // Both hooks are needed: one tells which texts the code page cannot hold, the other supplies
    // the font for them. Without either, values go through encoded().
    if (hooks_.InCodePage && hooks_.UnicodeFont) {
      std::vector<std::string> beyond;
      for (const std::string& t : shownTexts(d)) {
        // The insert succeeds only for a text not seen before, so a label used on several pages is
        // passed to the font hook once.
        if (!hooks_.InCodePage(t) && uniTexts_.insert(t).second) beyond.push_back(t);
      }
      std::optional<FormFont> f;
      if (!beyond.empty()) f = hooks_.UnicodeFont(beyond);
      if (f && f->Codes) {
        uniFont_ = std::move(*f);
        uni_ = makeFont(uniFont_);
        fonts.replaceKey("/" + std::string(kFormUnicodeFontName), uni_);
      } else {
        // Emptying the set makes embedded() answer false, so these texts are drawn in Helvetica
        // and nothing refers to the font that was not made.
        uniTexts_.clear();
      }
    }
    QOH res = QOH::newDictionary();
    res.replaceKey("/Font", fonts);
    // One shared resource dictionary serves the appearance streams. It has to exist before
    // buildPage runs, as appearance() stores a reference to it.
    apResources_ = q_.makeIndirectObject(res);

    const Json& ps = member(d, "pages");
    if (!ps.is_object()) bad("\"pages\" is not an object");
    for (const auto& [key, page] : ps.items()) {
      int n = 0;
      // The whole key must be consumed, so "3" is accepted while "", "3a", " 3" and "0" are
      // rejected.
      auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), n);
      if (ec != std::errc() || end != key.data() + key.size() || n < 1) bad("page key is not a page number");
      if (static_cast<size_t>(n) > pages.size()) {
        throw std::runtime_error("page " + std::to_string(n) + " out of range");
      }
      // Page keys count from 1, the page vector from 0.
      buildPage(pages[static_cast<size_t>(n - 1)], page);
    }
    // A description without fields leaves the catalog as it was.
    if (!fields_.empty()) setAcroForm();
  }

 private:
  // The pointer refers into the parsed description, which stays alive for the whole of Run.
  struct Entry {
    std::string kind;
    const Json* json;
  };

  // Lenient, unlike the field readers: a missing, mistyped or out-of-range property keeps the
  // fallback's value. With a fallback of 12 points, a size of 0, -3 or 2000 gives 12.
  Font font(const Json& f, const Font& fallback) const {
    Font out = fallback;
    if (!f.is_object()) return out;
    if (auto s = f.find("size"); s != f.end() && s->is_number()) {
      const double v = s->get<double>();
      if (std::isfinite(v) && v > 0 && v <= 1000) out.size = v;
    }
    if (auto c = f.find("col"); c != f.end() && c->is_string() && hooks_.Color) {
      out.rgb = hooks_.Color(c->get<std::string>());
      // The hook's components are forced into 0 to 1, with NaN and infinity becoming 0, before
      // they reach a content stream.
      for (double& v : out.rgb) v = std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0;
    }
    return out;
  }

  // The values and labels the fields show, read leniently: a malformed
  // description is reported by the pass that builds the fields.
  static std::vector<std::string> shownTexts(const Json& d) {
    // The texts are gathered before any field is built because the font hook receives them in one
    // call. Combo box options are left out, since the appearance shows just the current value.
    std::vector<std::string> out;
    auto add = [&out](const Json& v) {
      if (v.is_string()) out.push_back(v.get<std::string>());
    };
    const auto ps = d.find("pages");
    if (ps == d.end() || !ps->is_object()) return out;
    for (const auto& [key, page] : ps->items()) {
      // The contains test must come before the subscript: on a const JSON object, operator[]
      // requires the key to exist.
      if (!page.is_object() || !page.contains("content") || !page["content"].is_object()) continue;
      for (const auto& [kind, list] : page["content"].items()) {
        if (!list.is_array()) continue;
        for (const Json& e : list) {
          if (!e.is_object()) continue;
          // A radio group draws its option texts as labels. Its own "value" is only compared with
          // them and never drawn, so it is not gathered.
          if (kind == "radiobuttongroup") {
            if (auto b = e.find("buttons"); b != e.end() && b->is_object()) {
              if (auto v = b->find("values"); v != b->end() && v->is_array()) {
                for (const Json& t : *v) add(t);
              }
            }
          } else if (auto v = e.find("value"); v != e.end()) {
            add(*v);
          }
        }
      }
    }
    return out;
  }

  // The Type0 font of the caller's FormFont.
  QOH makeFont(const FormFont& f) {
    // Characters that would need escaping in a PDF name are dropped, so "My Font#1" becomes
    // "MyFont1". The plus sign stays, which keeps a subset prefix such as "ABCDEF+" intact.
    std::string name;
    for (char c : f.BaseFont) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '_' || c == '-') name += c;
    }
    if (name.empty()) name = "FvFormFont";
    QOH program = q_.newStream(f.Program);
    // The two outline kinds differ in four places that must agree: the stream's own key here, the
    // descriptor's font file key, the CID font subtype and the glyph map. /Length1 is the size of
    // the font program before any compression.
    if (f.CFF) {
      program.getDict().replaceKey("/Subtype", QOH::newName("/OpenType"));
    } else {
      program.getDict().replaceKey("/Length1", QOH::newInteger(static_cast<long long>(f.Program.size())));
    }
    QOH desc = QOH::newDictionary();
    desc.replaceKey("/Type", QOH::newName("/FontDescriptor"));
    desc.replaceKey("/FontName", QOH::newName("/" + name));
    // Value 4 is the standard's symbolic flag, meaning the glyphs are not limited to the standard
    // Latin set.
    desc.replaceKey("/Flags", QOH::newInteger(4));
    QOH bbox = QOH::newArray();
    for (int64_t v : f.BBox) bbox.appendItem(QOH::newInteger(v));
    desc.replaceKey("/FontBBox", bbox);
    desc.replaceKey("/ItalicAngle", realObject(f.ItalicAngle));
    desc.replaceKey("/Ascent", QOH::newInteger(f.Ascent));
    desc.replaceKey("/Descent", QOH::newInteger(f.Descent));
    desc.replaceKey("/CapHeight", QOH::newInteger(f.CapHeight));
    desc.replaceKey("/StemV", QOH::newInteger(80));
    desc.replaceKey(f.CFF ? "/FontFile3" : "/FontFile2", program);
    QOH info = QOH::newDictionary();
    info.replaceKey("/Registry", QOH::newString("Adobe"));
    info.replaceKey("/Ordering", QOH::newString("Identity"));
    info.replaceKey("/Supplement", QOH::newInteger(0));
    QOH widths = QOH::newArray();
    for (int64_t w : f.Widths) widths.appendItem(QOH::newInteger(w));
    QOH w = QOH::newArray();
    // The array has the form [0 [w0 w1 ...]], so Widths[i] is the width of CID i, counted from 0.
    // Widths of 500 and 600 give [0 [500 600]].
    w.appendItem(QOH::newInteger(0));
    w.appendItem(widths);
    QOH cid = QOH::newDictionary();
    cid.replaceKey("/Type", QOH::newName("/Font"));
    cid.replaceKey("/Subtype", QOH::newName(f.CFF ? "/CIDFontType0" : "/CIDFontType2"));
    cid.replaceKey("/BaseFont", QOH::newName("/" + name));
    cid.replaceKey("/CIDSystemInfo", info);
    cid.replaceKey("/FontDescriptor", q_.makeIndirectObject(desc));
    cid.replaceKey("/W", w);
    // Maps each CID to the glyph of the same number. The entry belongs to TrueType-based CID
    // fonts, so the CFF case has none.
    if (!f.CFF) cid.replaceKey("/CIDToGIDMap", QOH::newName("/Identity"));
    QOH descendants = QOH::newArray();
    descendants.appendItem(q_.makeIndirectObject(cid));
    QOH font = QOH::newDictionary();
    font.replaceKey("/Type", QOH::newName("/Font"));
    font.replaceKey("/Subtype", QOH::newName("/Type0"));
    font.replaceKey("/BaseFont", QOH::newName("/" + name));
    // Identity-H reads two bytes at a time and takes them as the CID, so the hook's Codes must
    // return two bytes per glyph, high byte first.
    font.replaceKey("/Encoding", QOH::newName("/Identity-H"));
    font.replaceKey("/DescendantFonts", descendants);
    // Glyph codes carry no character meaning by themselves; this map lets viewers search and copy
    // the text.
    font.replaceKey("/ToUnicode", q_.newStream(f.ToUnicode));
    return q_.makeIndirectObject(font);
  }

  // Whether a text is drawn in the embedded font.
  bool embedded(const std::string& text) const { return !uniTexts_.empty() && uniTexts_.contains(text); }

  // The string operand of one line: a hex string of the embedded font's
  // codes, or the escaped literal in the code page.
  std::string shown(std::string_view line, bool uni) const {
    // The caller decides on the font from the whole value, because uniTexts_ holds whole values
    // and a single line of a multiline text would not be found there.
    if (!uni) return literal(line);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "<";
    // Each code byte becomes two hex digits, so the bytes 00 4A turn into <004a>. Hex strings need
    // no escaping.
    for (unsigned char c : uniFont_.Codes(line)) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    return out + ">";
  }

  std::string encoded(std::string_view utf8) const {
    if (hooks_.Encode) return hooks_.Encode(utf8);
    std::string out;
    for (unsigned char c : utf8) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
  }

  // The escaped literal of one line of text in the code page.
  std::string literal(std::string_view utf8) const { return LiteralStringText(encoded(utf8)); }

  // Serves both as the /DA entry and as the text setup inside appearance streams. The font name
  // must therefore exist in the form's /DR and in apResources_, which is why both are filled under
  // the same names.
  std::string da(const Font& f, bool uni = false) const {
    return "/" + std::string(uni ? kFormUnicodeFontName : kFormFontName) + " " + fmt(f.size) + " Tf " +
           rgbText(f.rgb) + " rg";
  }

  // The box starts at 0 0, so content is written relative to the field's lower left corner, not in
  // page coordinates. The stream is already an indirect object and can be placed in a dictionary
  // directly.
  QOH appearance(double w, double h, const std::string& content) {
    QOH s = q_.newStream(content);
    QOH d = s.getDict();
    d.replaceKey("/Type", QOH::newName("/XObject"));
    d.replaceKey("/Subtype", QOH::newName("/Form"));
    d.replaceKey("/BBox", rectObject(0, 0, w, h));
    d.replaceKey("/Resources", apResources_);
    return s;
  }

  // The path is inset by half the line width to keep the stroke inside the box: for w = 100 it
  // runs from 0.375 to 99.625. A box narrower than the line gets a width of 0, not a negative one.
  static std::string border(double w, double h) {
    return rgbText(kBorderGray) + " RG 0.75 w 0.375 0.375 " + fmt(std::max(0.0, w - 0.75)) + " " +
           fmt(std::max(0.0, h - 0.75)) + " re S\n";
  }

  std::string textAppearance(double w, double h, const Font& f, const std::string& value, bool multiline) const {
    const bool uni = embedded(value);
    std::vector<std::string> lines;
    // Multiline text is split at line feeds and carriage returns are dropped, so "a\r\nb" gives
    // two lines. In a single-line field each of the two becomes a space.
    if (multiline) {
      std::string line;
      for (char c : value) {
        if (c == '\n') {
          lines.push_back(line);
          line.clear();
        } else if (c != '\r') {
          line += c;
        }
      }
      // The last line is added even when empty, so an empty value still yields one line and the
      // text block keeps its form.
      lines.push_back(line);
    } else {
      std::string line;
      for (char c : value) line += (c == '\n' || c == '\r') ? ' ' : c;
      lines.push_back(line);
    }
    // The /Tx marked content encloses the variable text, the part a viewer replaces when the user
    // edits the field.
    std::string s = "/Tx BMC\nq\n" + border(w, h);
    // Text is clipped one point inside the box. Long lines are not wrapped but cut off at this
    // edge.
    s += "1 1 " + fmt(std::max(0.0, w - 2)) + " " + fmt(std::max(0.0, h - 2)) + " re W n\nBT\n" + da(f, uni) + "\n";
    const double leading = f.size * 1.15;
    // Baseline of the first line. At size 12, a single line in a height of 20 sits at (20 - 8.4) /
    // 2 = 5.8, roughly centring the capitals; a multiline box of height 60 starts at 60 - 2 - 10.2
    // = 47.8.
    double y = multiline ? h - 2 - f.size * 0.85 : (h - f.size * 0.7) / 2;
    s += "2 " + fmt(y) + " Td\n";
    for (size_t i = 0; i < lines.size(); ++i) {
      // Td moves relative to the start of the previous line, so the x offset is 0 here and the
      // left margin of 2 is kept.
      if (i > 0) s += "0 " + fmt(-leading) + " Td\n";
      s += shown(lines[i], uni) + " Tj\n";
    }
    s += "ET\nQ\nEMC\n";
    return s;
  }

  // Returns a direct dictionary holding what the field kinds share. The caller adds its own
  // entries and then makes it indirect.
  QOH widget(const QOH& page, double x0, double y0, double x1, double y1) const {
    QOH d = QOH::newDictionary();
    d.replaceKey("/Type", QOH::newName("/Annot"));
    d.replaceKey("/Subtype", QOH::newName("/Widget"));
    d.replaceKey("/Rect", rectObject(x0, y0, x1, y1));
    d.replaceKey("/F", QOH::newInteger(kAnnotPrint));
    d.replaceKey("/P", page);
    QOH mk = QOH::newDictionary();
    mk.replaceKey("/BC", rgbObject(kBorderGray));
    d.replaceKey("/MK", mk);
    return d;
  }

  // The id is required and becomes the field name; a missing tip is stored as an empty string.
  void named(QOH& d, const Json& e) const {
    d.replaceKey("/T", QOH::newUnicodeString(text(e, "id")));
    d.replaceKey("/TU", QOH::newUnicodeString(text(e, "tip", false)));
  }

  // Reads the lower left corner of the field and throws unless "pos" is exactly two finite
  // numbers.
  static void position(const Json& e, double& x, double& y) {
    const Json& pos = member(e, "pos");
    if (!pos.is_array() || pos.size() != 2 || !pos[0].is_number() || !pos[1].is_number()) {
      bad("\"pos\" is not two numbers");
    }
    x = pos[0].get<double>();
    y = pos[1].get<double>();
    if (!std::isfinite(x) || !std::isfinite(y)) bad("\"pos\" is not finite");
  }

  // A negative size or gap becomes 0, so rectangles are never turned inside out; a missing one
  // still throws.
  static double extent(const Json& e, const char* key) { return std::max(0.0, number(e, key)); }

  // One text-like field (text, date, combo box) as a field merged with its widget.
  void textLike(const QOH& page, const Json& e, const std::string& kind, std::vector<QOH>& annots) {
    double x, y;
    position(e, x, y);
    const double w = extent(e, "width");
    const double h = kind == "textfield" ? extent(e, "height") : kDefaultFieldHeight;
    const std::string value = text(e, "value", false);
    // Flag bits are collected here and in the branches below, and written once the kind has added
    // its own.
    int ff = flag(e, "locked") ? kFlagReadOnly : 0;
    bool multiline = false;
    QOH d = widget(page, x, y, x + w, y + h);
    named(d, e);
    if (kind == "combobox") {
      d.replaceKey("/FT", QOH::newName("/Ch"));
      ff |= kFlagCombo;
      if (flag(e, "edit")) ff |= kFlagEdit;
      QOH opt = QOH::newArray();
      for (const std::string& o : texts(e, "options")) opt.appendItem(QOH::newUnicodeString(o));
      d.replaceKey("/Opt", opt);
    } else {
      d.replaceKey("/FT", QOH::newName("/Tx"));
      multiline = kind == "textfield" && flag(e, "multiline");
      if (multiline) ff |= kFlagMultiline;
    }
    d.replaceKey("/Ff", QOH::newInteger(ff));
    d.replaceKey("/V", QOH::newUnicodeString(value));
    // Chooses the font by the same test as textAppearance, so an edited value starts from the font
    // the stored appearance shows.
    d.replaceKey("/DA", QOH::newString(da(input_, embedded(value))));
    QOH ap = QOH::newDictionary();
    ap.replaceKey("/N", appearance(w, h, textAppearance(w, h, input_, value, multiline)));
    d.replaceKey("/AP", ap);
    // Made indirect before it is stored, so that /Fields and the page's /Annots refer to the same
    // object.
    d = q_.makeIndirectObject(d);
    fields_.push_back(d);
    annots.push_back(d);
  }

  void checkbox(const QOH& page, const Json& e, std::vector<QOH>& annots) {
    double x, y;
    position(e, x, y);
    const double s = extent(e, "width");
    const bool on = flag(e, "value");
    QOH d = widget(page, x, y, x + s, y + s);
    named(d, e);
    d.replaceKey("/FT", QOH::newName("/Btn"));
    d.replaceKey("/Ff", QOH::newInteger(flag(e, "locked") ? kFlagReadOnly : 0));
    // /V and /AS must both name a key of the /N dictionary built below, as /AS selects the
    // appearance that is shown.
    d.replaceKey("/V", QOH::newName(on ? "/Yes" : "/Off"));
    d.replaceKey("/AS", QOH::newName(on ? "/Yes" : "/Off"));
    d.replaceKey("/DA", QOH::newString(da(input_)));
    const std::string off = border(s, s);
    // The tick scales with the box: for s = 10 the line is 1.2 wide and runs from (2.2, 5.2) down
    // to (4.2, 2.8) and up to (7.8, 7.4). Small boxes keep a line of at least 0.5.
    const std::string tick = "q\n" + rgbText(input_.rgb) + " RG " + fmt(std::max(0.5, s * 0.12)) + " w 1 J 1 j\n" +
                             fmt(s * 0.22) + " " + fmt(s * 0.52) + " m " + fmt(s * 0.42) + " " + fmt(s * 0.28) +
                             " l " + fmt(s * 0.78) + " " + fmt(s * 0.74) + " l S\nQ\n";
    QOH states = QOH::newDictionary();
    // The checked look is the border with the tick drawn over it.
    states.replaceKey("/Yes", appearance(s, s, off + tick));
    states.replaceKey("/Off", appearance(s, s, off));
    QOH ap = QOH::newDictionary();
    ap.replaceKey("/N", states);
    d.replaceKey("/AP", ap);
    d = q_.makeIndirectObject(d);
    fields_.push_back(d);
    annots.push_back(d);
  }

  // Builds one parent field with a widget per option. The drawing operators of the option texts
  // are appended to labels, which buildPage adds to the page afterwards.
  void radioGroup(const QOH& page, const Json& e, std::vector<QOH>& annots, std::string& labels) {
    double x, y;
    position(e, x, y);
    const double b = extent(e, "width");
    // Any orientation other than "vert" is laid out horizontally, but the entry itself must be
    // present.
    const bool vertical = text(e, "orientation") == "vert";
    const Json& buttons = member(e, "buttons");
    if (!buttons.is_object()) bad("\"buttons\" is not an object");
    const std::vector<std::string> values = texts(buttons, "values");
    const double gap = extent(buttons, "gap");
    const Json& label = member(buttons, "label");
    if (!label.is_object()) bad("\"label\" is not an object");
    const double lw = extent(label, "width");
    const double lgap = extent(label, "gap");
    const bool left = text(label, "pos", false) == "left";
    // An absent font passes a null JSON value, for which font() returns label_ unchanged.
    const Font lf = font(label.contains("font") ? label["font"] : Json(), label_);
    const std::string value = text(e, "value", false);

    QOH parent = QOH::newDictionary();
    named(parent, e);
    parent.replaceKey("/FT", QOH::newName("/Btn"));
    parent.replaceKey("/Ff", QOH::newInteger(kFlagRadio | kFlagNoToggleToOff |
                                             (flag(e, "locked") ? kFlagReadOnly : 0)));
    parent.replaceKey("/DA", QOH::newString(da(input_)));
    QOH opt = QOH::newArray();
    for (const std::string& v : values) opt.appendItem(QOH::newUnicodeString(v));
    parent.replaceKey("/Opt", opt);
    // On states are the option's index: option texts never become names.
    std::string selected = "/Off";
    // The first match wins, so with equal option texts only the first is selected. Without a match
    // the group stays at /Off.
    for (size_t i = 0; i < values.size(); ++i) {
      if (values[i] == value) {
        selected = "/" + std::to_string(i);
        break;
      }
    }
    parent.replaceKey("/V", QOH::newName(selected));
    // The parent needs its object number before the loop, because each kid refers to it through
    // /Parent. Its /Kids entry is added through the same handle afterwards.
    parent = q_.makeIndirectObject(parent);

    const double r = b / 2;
    // The outline's radius is reduced by half the line width to stay inside the box. For b = 10, r
    // is 5, the outline 4.625 and the dot of the selected state 2.25.
    const std::string offLook = rgbText(kBorderGray) + " RG 0.75 w\n" + circle(r, r, std::max(0.0, r - 0.375)) + "S\n";
    const std::string onLook = offLook + rgbText(input_.rgb) + " rg\n" + circle(r, r, r * 0.45) + "f\n";
    QOH kids = QOH::newArray();
    const double n = static_cast<double>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      const double di = static_cast<double>(i);
      double bx = x, by = y;
      // For three options with b = 10, gap = 5 and y = 100, the vertical positions are 130, 115
      // and 100, so the last option sits at "pos".
      if (vertical) {
        by = y + (n - 1 - di) * (b + gap);
        if (left) bx = x + lw + lgap;
      } else {
        // One step covers button, label and both gaps: b = 10, lgap = 3, lw = 50 and gap = 5 give
        // 68. Labels on the left push the button a further 53 to the right within its step.
        bx = x + di * (b + lgap + lw + gap) + (left ? lw + lgap : 0);
      }
      const std::string state = "/" + std::to_string(i);
      QOH k = widget(page, bx, by, bx + b, by + b);
      k.replaceKey("/Parent", parent);
      k.replaceKey("/AS", QOH::newName(state == selected ? state : "/Off"));
      QOH states = QOH::newDictionary();
      // The on state is named after the option's index, so it differs between kids and matches the
      // parent's /V for the selected one.
      states.replaceKey(state, appearance(b, b, onLook));
      states.replaceKey("/Off", appearance(b, b, offLook));
      QOH ap = QOH::newDictionary();
      ap.replaceKey("/N", states);
      k.replaceKey("/AP", ap);
      k = q_.makeIndirectObject(k);
      kids.appendItem(k);
      annots.push_back(k);

      // The label area starts at this x on either side; its text is left-aligned there, even when
      // the label stands left of the button.
      const double lx = left ? bx - lgap - lw : bx + b + lgap;
      const double base = by + (b - lf.size * 0.7) / 2;
      const bool uni = embedded(values[i]);
      // The clip limits the label to lw across but leaves one font size of room above and below
      // the button, so letters taller than a small button are not cut. The q and Q pair keeps clip
      // and colour from reaching the next label.
      labels += "q\n" + fmt(lx) + " " + fmt(by - lf.size) + " " + fmt(lw) + " " + fmt(b + 2 * lf.size) +
                " re W n\nBT\n/" + (uni ? uniLabelFont_ : labelFont_) + " " + fmt(lf.size) + " Tf " +
                rgbText(lf.rgb) + " rg\n" + fmt(lx) + " " + fmt(base) + " Td\n" + shown(values[i], uni) +
                " Tj\nET\nQ\n";
    }
    // Only the parent joins fields_; the widgets are reached through /Kids and are listed
    // separately in the page's /Annots.
    parent.replaceKey("/Kids", kids);
    fields_.push_back(parent);
  }

  // The page's own resources (copied when shared or inherited) with
  // Helvetica under a name of its own, for the labels.
  void addLabelFont(QOH page) {
    QPDFPageObjectHelper helper(page);
    // The true argument asks qpdf to give the page its own copy of shared resources, so the fonts
    // added below do not appear on other pages.
    QOH res = helper.getAttribute("/Resources", true);
    if (!res.isDictionary()) {
      res = QOH::newDictionary();
      page.replaceKey("/Resources", res);
    }
    QOH fonts = res.getKey("/Font");
    // The font dictionary can itself be shared, hence a copy before it is changed.
    fonts = fonts.isDictionary() ? fonts.shallowCopy() : QOH::newDictionary();
    res.replaceKey("/Font", fonts);
    int suffix = 1;
    // The name must be unused in the page's resources, or the page's own text would change font.
    // The leading slash is cut off because the users of labelFont_ add it themselves.
    labelFont_ = res.getUniqueResourceName("/FvFormHelv", suffix).substr(1);
    fonts.replaceKey("/" + labelFont_, helv_);
    // The handle stays uninitialised when no embedded font was made, and then there is nothing to
    // register.
    if (uni_.isInitialized() && !uni_.isNull()) {
      uniLabelFont_ = res.getUniqueResourceName("/FvFormUni", suffix).substr(1);
      fonts.replaceKey("/" + uniLabelFont_, uni_);
    }
  }

  // Works in two passes: the first checks kinds and entry types and collects the entries, the
  // second builds them. Labels and annotations are gathered on the side and attached to the page
  // at the end.
  void buildPage(QOH page, const Json& p) {
    if (!p.is_object()) bad("a page is not an object");
    const Json& content = member(p, "content");
    if (!content.is_object()) bad("\"content\" is not an object");
    std::vector<Entry> entries;
    for (const auto& [kind, list] : content.items()) {
      if (kind != "textfield" && kind != "datefield" && kind != "checkbox" && kind != "combobox" &&
          kind != "radiobuttongroup") {
        bad("unknown field kind");
      }
      if (!list.is_array()) bad("a field list is not a list");
      for (const Json& e : list) {
        if (!e.is_object()) bad("a field entry is not an object");
        entries.push_back({kind, &e});
      }
    }
    // Duplicate ids: the later entry wins.
    std::map<std::string, size_t> last;
    // Later indexes overwrite earlier ones: for the ids a, b, a the map holds a = 2 and b = 1, so
    // entry 0 is skipped below. Ids are compared across kinds but within this page. An entry
    // without an id throws here, before anything is drawn.
    for (size_t i = 0; i < entries.size(); ++i) last[text(*entries[i].json, "id")] = i;

    std::vector<QOH> annots;
    std::string labels;
    bool labelFont = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      const Json& e = *entries[i].json;
      if (last[text(e, "id")] != i) continue;
      const std::string& kind = entries[i].kind;
      if (kind == "checkbox") {
        checkbox(page, e, annots);
      } else if (kind == "radiobuttongroup") {
        // Done once per page and before radioGroup, which writes the names chosen here into the
        // label operators. Pages without radio groups keep their resources untouched.
        if (!labelFont) {
          addLabelFont(page);
          labelFont = true;
        }
        radioGroup(page, e, annots, labels);
      } else {
        textLike(page, e, kind, annots);
      }
    }
    // The false argument appends the stream after the existing content. The label coordinates are
    // page coordinates, so they hold only if the earlier content has restored the graphics state.
    if (!labels.empty()) QPDFPageObjectHelper(page).addPageContents(q_.newStream(labels), false);
    if (annots.empty()) return;
    QOH list = page.getKey("/Annots");
    // Existing annotations are kept; the copy avoids changing an array that another object may
    // refer to.
    list = list.isArray() ? list.shallowCopy() : QOH::newArray();
    for (const QOH& a : annots) list.appendItem(a);
    page.replaceKey("/Annots", list);
  }

  // Merges the new fields into an existing form or creates one, keeping the fields and resources
  // already there.
  void setAcroForm() {
    QOH root = q_.getRoot();
    QOH form = root.getKey("/AcroForm");
    if (!form.isDictionary()) {
      form = q_.makeIndirectObject(QOH::newDictionary());
      root.replaceKey("/AcroForm", form);
    }
    QOH fields = form.getKey("/Fields");
    fields = fields.isArray() ? fields.shallowCopy() : QOH::newArray();
    for (const QOH& f : fields_) fields.appendItem(f);
    form.replaceKey("/Fields", fields);
    QOH dr = form.getKey("/DR");
    dr = dr.isDictionary() ? dr.shallowCopy() : QOH::newDictionary();
    QOH fonts = dr.getKey("/Font");
    fonts = fonts.isDictionary() ? fonts.shallowCopy() : QOH::newDictionary();
    const std::string key = "/" + std::string(kFormFontName);
    // A font already registered under this name stays, because fields already in the document may
    // rely on it.
    if (!fonts.hasKey(key)) fonts.replaceKey(key, helv_);
    if (uni_.isInitialized() && !uni_.isNull()) fonts.replaceKey("/" + std::string(kFormUnicodeFontName), uni_);
    dr.replaceKey("/Font", fonts);
    form.replaceKey("/DR", dr);
    // Size 0 lets the viewer choose the text size. This is a default for the form; the fields
    // built here carry their own /DA.
    if (!form.hasKey("/DA")) form.replaceKey("/DA", QOH::newString("/" + std::string(kFormFontName) + " 0 Tf 0 g"));
    // Every widget carries its appearance.
    form.removeKey("/NeedAppearances");
  }

  QPDF& q_;
  const FormHooks& hooks_;
  Font input_, label_;
  QOH helv_, apResources_;
  // Names without the leading slash; addLabelFont sets them anew for each page that has a radio
  // group, so they are valid only while that page is built.
  std::string labelFont_ = "FvFormHelv";
  std::string uniLabelFont_ = "FvFormUni";
  // The embedded font and the texts drawn in it (none without the font).
  FormFont uniFont_;
  // Left uninitialised unless the font hook delivered a usable font, which the code tests before
  // registering it.
  QOH uni_;
  std::set<std::string> uniTexts_;
  // Top-level fields in building order; for a radio group this is the parent, not its buttons.
  std::vector<QOH> fields_;
};

}  // namespace

// Encloses the content of each page between a q and a Q stream, so that changes to matrix, colour
// or clip end with the page's own content, provided its own q and Q pair up. A second call adds
// another pair around the first.
base::Status Document::BalancePageContent() {
  QPDF& q = *rep_->qpdf;
  QOH open, close;
  // Both streams are finished before a page is touched, so an error here leaves the pages
  // unchanged. The newline before Q separates it from the last token of the page's content. The
  // two streams are shared by the pages.
  for (auto [data, slot] : {std::pair{std::string_view("q\n"), &open}, std::pair{std::string_view("\nQ\n"), &close}}) {
    auto built = Catch([&]() -> base::Result<QOH> { return QOH::newStream(&q); });
    if (!built) return base::Unexpected(base::Errorf("build content stream: %w", built.error()));
    auto encoded = Catch([&]() -> base::Status {
      // Null filter and parameters mean that the bytes are stored as they are, without
      // compression.
      built->replaceStreamData(std::string(data), QOH::newNull(), QOH::newNull());
      return base::Ok();
    });
    if (!encoded) return base::Unexpected(base::Errorf("encode content stream: %w", encoded.error()));
    auto registered = Catch([&]() -> base::Result<QOH> {
      // A stream handle that is already indirect is used directly; registering it again is
      // unnecessary.
      QOH h = built->isIndirect() ? *built : q.makeIndirectObject(*built);
      if (h.getObjectID() == 0) return base::Unexpected(base::Error("the stream has no object number"));
      return h;
    });
    if (!registered) return base::Unexpected(base::Errorf("register content stream: %w", registered.error()));
    *slot = *registered;
  }
  std::vector<QOH> pages;
  try {
    pages = q.getAllPages();
  } catch (const std::exception&) {
    return base::Ok();  // no page can be had: nothing to wrap
  }
  for (QOH& page : pages) {
    try {
      if (!page.isDictionary()) continue;
      QOH contents = page.getKey("/Contents");
      // A page without content has no graphics state to restore and stays as it is.
      if (contents.isNull()) continue;
      QOH wrapped = QOH::newArray();
      wrapped.appendItem(open);
      // The items are taken over one by one, since /Contents may not hold nested arrays: [a b]
      // becomes [q a b Q], and a single stream a becomes [q a Q].
      if (contents.isArray()) {
        for (const QOH& item : contents.getArrayAsVector()) wrapped.appendItem(item);
      } else {
        wrapped.appendItem(contents);
      }
      wrapped.appendItem(close);
      // The page is changed only after the new array is complete, so a failure while reading
      // leaves its old content in place.
      page.replaceKey("/Contents", wrapped);
    } catch (const std::exception&) {
      continue;  // a page that cannot be read is passed over
    }
  }
  return base::Ok();
}

// Parses the description under the size limit and builds the fields inside Catch. It does not
// balance the page content itself, so labels rely on BalancePageContent having been called where
// the content leaves its state changed. Pages are altered as Run goes along, so an error on a
// later page can leave earlier ones already changed.
base::Status Document::AddFormFields(std::string_view description, const FormHooks& hooks) {
  auto parsed = base::ParseJson(description, kMaxDescriptionBytes);
  if (!parsed) return base::Unexpected(base::Errorf("form description: %w", parsed.error()));
  return Catch([&]() -> base::Status {
    Builder(*rep_->qpdf, hooks).Run(*parsed);
    return base::Ok();
  });
}

}  // namespace folivant::platform::pdf
