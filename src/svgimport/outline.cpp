// Text outlining: every `text` element becomes a `g` holding one `path` per
// text run, drawn with the run's glyph outlines from an installed font, so
// the drawing engine's reader only ever meets paths.
//
// Only a narrow, explicitly styled form of text is accepted: x and y,
// font-family and font-size on the text element or each run, paint and
// stroke attributes, and direct tspan children. Anything whose look would
// depend on inherited or cascaded text properties is refused rather than
// guessed, so the outlines match what the author saw.
#include "svgimport/svgimport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "applog/applog.h"
#include "base/fault.h"
#include "base/float_parse.h"
#include "base/utf8.h"
#include "canvas/font.h"
#include "canvas/svg/svg_reader.h"
#include "canvas/system_font.h"
#include "fontpkg/index.h"
#include "svgimport/svgimport_p.h"
#include "svgimport/xml_tokens.h"

namespace folivant::svgimport {

namespace {

using AttrMap = std::map<std::string, std::string, std::less<>>;

// Properties that text inherits from its ancestors; any of them on an
// enclosing element would change the outlines, so it is refused there.
const char* const kInheritedTextProperties[] = {
    "font",          "font-family",   "font-size",         "font-weight",  "font-style",
    "font-stretch",  "font-variant",  "text-anchor",       "letter-spacing", "word-spacing",
    "dominant-baseline", "alignment-baseline", "baseline-shift", "direction", "unicode-bidi",
    "writing-mode",  "text-transform", "white-space",      "text-decoration"};

// Paint and stroke attributes carried from a text element to its group and
// from a run to its path, in the order they are written.
const char* const kGroupAttrs[] = {"id", "transform", "fill", "stroke", "stroke-width",
                                   "stroke-linecap", "stroke-linejoin", "stroke-miterlimit"};
const char* const kPathAttrs[] = {"fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin",
                                  "stroke-miterlimit"};

const char* const kNeedsFont =
    "SVG text needs explicit font-family and font-size to create editable outlines; set both attributes or "
    "convert it to paths";
const char* const kBadFontSize = "SVG text font-size must be a positive supported length";

base::Error refuse(std::string message) { return base::Error(std::move(message)); }

struct svgTextRun {
  std::optional<AttrMap> attrs;  // the tspan's; none for direct text
  std::string value;
};

struct svgTextCapture {
  size_t start = 0;
  int depth = 1;
  AttrMap attrs;
  std::vector<svgTextRun> runs;
  std::string direct;
  std::optional<svgTextRun> span;
  std::string spanText;
};

AttrMap svgAttributes(const XMLToken& t) {
  AttrMap m;
  for (const XMLAttr& a : t.Attr) m[a.Name.Local] = a.Value;
  return m;
}

std::string_view attr(const AttrMap& m, std::string_view name) {
  auto it = m.find(name);
  return it == m.end() ? std::string_view() : std::string_view(it->second);
}

base::Status validateSVGTextAttributes(std::string_view element, const XMLToken& t) {
  static const std::set<std::string, std::less<>> allowed{
      "id", "x", "y", "fill", "stroke", "stroke-width", "stroke-linecap", "stroke-linejoin", "stroke-miterlimit",
      "font-family", "font-size"};
  for (const XMLAttr& a : t.Attr) {
    const std::string& n = a.Name.Local;
    if (allowed.contains(n) || (element == "text" && n == "transform")) continue;
    // A text property restating its initial value changes no outline.
    if (a.Name.Space.empty() && isInitialValue(n, a.Value) &&
        std::find(std::begin(kInheritedTextProperties), std::end(kInheritedTextProperties), n) !=
            std::end(kInheritedTextProperties)) {
      continue;
    }
    return base::Unexpected(base::Errorf("SVG <%s> %s is unsupported for editable text outlining", element, n));
  }
  return base::Ok();
}

base::Status validateSVGTextAncestors(const std::vector<XMLToken>& open) {
  for (const XMLToken& anc : open) {
    for (const XMLAttr& a : anc.Attr) {
      const std::string name = lowerASCII(a.Name.Local);
      for (const char* p : kInheritedTextProperties) {
        if ((name == p && !isInitialValue(p, a.Value)) || (name == "style" && cssSetsProperty(a.Value, p))) {
          return base::Unexpected(base::Errorf(
              "SVG text inherits %s from <%s>; put supported font attributes on <text> or convert it to paths", p,
              anc.Name.Local));
        }
      }
      if (name == "space" && a.Name.Space == kXMLNamespace) {
        return base::Unexpected(
            base::Errorf("SVG text inherits xml:space from <%s>; convert it to paths", anc.Name.Local));
      }
    }
  }
  return base::Ok();
}

bool svgCollapsibleSpace(char32_t r) { return r == ' ' || r == '\t' || r == '\n' || r == '\f' || r == '\r'; }

std::vector<svgTextRun> normalizedSVGTextRuns(const std::vector<svgTextRun>& runs) {
  std::vector<svgTextRun> out;
  bool pending = false;
  for (const svgTextRun& run : runs) {
    std::string value;
    const std::string& v = run.value;
    for (size_t i = 0; i < v.size();) {
      const base::DecodedRune d = base::DecodeRune(v, i);
      if (svgCollapsibleSpace(d.rune)) {
        pending = true;
        i += d.size;
        continue;
      }
      if (pending) {
        if (!value.empty()) {
          value += ' ';
        } else if (!out.empty()) {
          out.back().value += ' ';
        }
        pending = false;
      }
      value.append(v, i, d.size);
      i += d.size;
    }
    if (!value.empty()) out.push_back({run.attrs, std::move(value)});
  }
  return out;
}

base::Result<double> textLengthInUserUnits(std::string_view value) {
  const std::string v = base::ToLower(base::TrimSpace(value));
  std::string num, unit;
  if (!RE2::FullMatch(v, tables().svgSignedLengthPattern, &num, &unit)) {
    return base::Unexpected(base::Errorf("SVG text coordinate or font size %q is unsupported", value));
  }
  auto n = base::ParseFloat(num);
  if (!n || !std::isfinite(*n)) {
    return base::Unexpected(refuse("SVG text contains a non-finite coordinate or font size"));
  }
  const double x = *n;
  if (std::fabs(x) > kMaxTextCoordinate) {
    return base::Unexpected(refuse("SVG text coordinate or font size exceeds the import limit"));
  }
  if (unit.empty() || unit == "px") return x;
  if (unit == "in") return x * 96;
  if (unit == "cm") return x * 96 / 2.54;
  if (unit == "mm") return x * 96 / 25.4;
  if (unit == "q") return x * 96 / 101.6;
  if (unit == "pt") return x * 96 / 72;
  return x * 16;  // pc
}

// Text of white space only (Unicode's White_Space: ASCII spaces, the
// no-break spaces, the typographic spaces), none of which has an outline.
bool blankText(std::string_view s) {
  for (const char32_t cp : base::DecodeUTF8(s)) {
    const bool space = (cp >= 0x09 && cp <= 0x0D) || cp == ' ' || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                       (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                       cp == 0x205F || cp == 0x3000;
    if (!space) return false;
  }
  return true;
}

class svgTextOutliner {
 public:
  explicit svgTextOutliner(fontpkg::FontIndex& index) : index_(index) {}

  base::Result<std::shared_ptr<canvas::FontFamily>> font(std::string_view familyList) {
    // The families the drawing engine's reader would draw the text with:
    // each named family, then the installed ones that stand in for it
    // (metric-compatible faces for Times, Arial and the like; generic
    // names as the families they stand for).
    for (const std::string& item : canvas::SVGFontFamilies(familyList)) {
      // Any lookup error means "not installed here": the next name is tried.
      auto path = index_.FindFile(item);
      if (!path) continue;
      if (auto it = families_.find(*path); it != families_.end()) return it->second;
      auto family = canvas::NewFontFamily(item);
      if (auto st = family->LoadFontFile(*path, canvas::FontRegular); !st) {
        return base::Unexpected(base::Errorf("SVG text font %q could not be loaded for outlining", item));
      }
      families_.emplace(*path, family);
      return family;
    }
    return base::Unexpected(base::Errorf(
        "SVG text font %q is unavailable; install the requested face or convert text to paths", familyList));
  }

  base::Result<std::string> render(const svgTextCapture& c) {
    const std::vector<svgTextRun> runs = normalizedSVGTextRuns(c.runs);
    if (runs.empty()) return std::string();
    double penX = 0, penY = 0;
    if (auto x = attr(c.attrs, "x"); !x.empty()) {
      FV_ASSIGN_OR_RETURN(penX, textLengthInUserUnits(x));
    }
    if (auto y = attr(c.attrs, "y"); !y.empty()) {
      FV_ASSIGN_OR_RETURN(penY, textLengthInUserUnits(y));
    }
    std::string markup = "<g";
    writeAttrs(markup, c.attrs, kGroupAttrs);
    markup += '>';
    size_t glyphs = 0;
    for (const svgTextRun& run : runs) {
      glyphs += runeCount(run.value);
      if (glyphs > static_cast<size_t>(kMaxTextCharacters)) {
        return base::Unexpected(base::Errorf("SVG text exceeds the %d glyph import limit", kMaxTextCharacters));
      }
      static const AttrMap none;
      const AttrMap& ra = run.attrs ? *run.attrs : none;
      if (auto x = attr(ra, "x"); !x.empty()) {
        FV_ASSIGN_OR_RETURN(penX, textLengthInUserUnits(x));
      }
      if (auto y = attr(ra, "y"); !y.empty()) {
        FV_ASSIGN_OR_RETURN(penY, textLengthInUserUnits(y));
      }
      std::string_view family = attr(ra, "font-family");
      if (family.empty()) family = attr(c.attrs, "font-family");
      std::string_view size = attr(ra, "font-size");
      if (size.empty()) size = attr(c.attrs, "font-size");
      if (family.empty() || size.empty()) return base::Unexpected(refuse(kNeedsFont));
      auto s = textLengthInUserUnits(size);
      if (!s || !(*s > 0) || !std::isfinite(*s) || *s > kMaxTextFontSize) {
        return base::Unexpected(refuse(kBadFontSize));
      }
      FV_ASSIGN_OR_RETURN(std::shared_ptr<canvas::FontFamily> fam, font(family));
      // s × 72 / 96 points make one em exactly s user units.
      const canvas::FontFace face = fam->Face(*s * 72 / 96);
      canvas::TextPath tp = outlined(face, *s * 72 / 96, run.value);
      if (tp.Err) return base::Unexpected(base::Errorf("SVG text could not be outlined with font %q", family));
      if (tp.Path.Empty() && blankText(run.value)) {
        // Only white space (graphviz writes a no-break space for an empty
        // label): nothing to draw, only the pen moves.
        penX += tp.Advance * 96 / 25.4;
        continue;
      }
      if (tp.Path.Empty()) {
        return base::Unexpected(base::Errorf("SVG text font %q has no outlines for the requested glyphs", family));
      }
      const double ox = penX, oy = penY;
      tp.Path.TransformFunc([ox, oy](canvas::Point p) {
        return canvas::Point{p.X * 96 / 25.4 + ox, oy - p.Y * 96 / 25.4};
      });
      markup += "<path d=\"";
      markup += escapedSVGAttribute(tp.Path.ToSVG());
      markup += '"';
      writeAttrs(markup, ra, kPathAttrs);
      markup += "/>";
      penX += tp.Advance * 96 / 25.4;
      if (markup.size() > kMaxOutlineMarkupBytes) {
        return base::Unexpected(refuse("SVG outlined text exceeds the import size limit"));
      }
    }
    markup += "</g>";
    return markup;
  }

  // The characters left out, no installed face having them: how often, and
  // which.
  std::size_t missingCount() const { return missingCount_; }
  const std::vector<char32_t>& missing() const { return missing_; }

  // The outline of text in face, each character the face's font lacks
  // drawn by the first installed face that has it (at size_pt); one no
  // face has is left out, with a warning.
  canvas::TextPath outlined(const canvas::FontFace& face, double size_pt, std::string_view text) {
    std::vector<std::pair<std::string, const canvas::FontFace*>> pieces;
    std::vector<canvas::FontFace> others;
    const std::u32string runes = base::DecodeUTF8(text);
    // Reserved whole: the pieces point into it.
    others.reserve(runes.size());
    for (const char32_t cp : runes) {
      const canvas::FontFace* use = &face;
      std::string ch;
      base::AppendRune(ch, cp);
      if (cp >= 0x20 && !blankText(ch) && (face.Font->GlyphIndex(cp) == 0 || !face.Font->SFNT().HasOutlines())) {
        const canvas::SystemFonts::Covering c = canvas::DefaultSystemFonts().FindCovering(cp, canvas::FontRegular);
        if (c.match.Found) {
          const std::string key = c.match.Path + "#" + std::to_string(c.match.Index);
          std::shared_ptr<canvas::FontFamily>& fam = fallbacks_[key];
          if (!fam) {
            auto f = canvas::NewFontFamily(c.family);
            if (f->LoadFontCollection(c.match.Path, c.match.Index, canvas::FontRegular)) fam = std::move(f);
          }
          if (fam) {
            others.push_back(fam->Face(size_pt));
            use = &others.back();
          }
        } else {
          // Left out rather than outlined as the face's missing-glyph box,
          // and counted for the import's warning.
          ++missingCount_;
          if (std::find(missing_.begin(), missing_.end(), cp) == missing_.end()) missing_.push_back(cp);
          continue;
        }
      }
      if (pieces.empty() || pieces.back().second->Font != use->Font) pieces.emplace_back(std::string(), use);
      pieces.back().first += ch;
    }
    canvas::TextPath out;
    for (const auto& [piece, f] : pieces) {
      canvas::TextPath tp = f->ToPath(piece);
      if (tp.Err) return tp;
      const double dx = out.Advance;
      tp.Path.TransformFunc([dx](canvas::Point p) { return canvas::Point{p.X + dx, p.Y}; });
      out.Path.Append(tp.Path);
      out.Advance += tp.Advance;
    }
    return out;
  }

 private:
  std::map<std::string, std::shared_ptr<canvas::FontFamily>> fallbacks_;
  std::vector<char32_t> missing_;  // each once, in the order met
  std::size_t missingCount_ = 0;

  template <size_t N>
  static void writeAttrs(std::string& out, const AttrMap& m, const char* const (&names)[N]) {
    for (const char* n : names) {
      std::string_view v = attr(m, n);
      if (v.empty()) continue;
      out += ' ';
      out += n;
      out += "=\"";
      out += escapedSVGAttribute(v);
      out += '"';
    }
  }

  fontpkg::FontIndex& index_;
  std::map<std::string, std::shared_ptr<canvas::FontFamily>> families_;
};

base::Result<std::string> outline(std::string_view doc, fontpkg::FontIndex& index,
                                  std::vector<std::string>* warnings) {
  svgTextOutliner outliner(index);
  XMLTokenReader r(doc);
  std::vector<XMLToken> ancestors;
  bool stylesheet = false;
  std::optional<svgTextCapture> cap;
  std::vector<svgReplacement> replacements;
  for (;;) {
    auto next = r.Next();
    if (!next) return base::Unexpected(base::Errorf("invalid SVG text XML: %w", next.error()));
    if (!*next) break;
    XMLToken& t = **next;
    if (!cap) {
      if (t.Kind == XMLTokenKind::StartElement) {
        const std::string& n = t.Name.Local;
        if (n == "tspan") return base::Unexpected(refuse("SVG <tspan> must be inside <text>"));
        if (n == "text") {
          FV_TRY(validateSVGTextAncestors(ancestors));
          FV_TRY(validateSVGTextAttributes("text", t));
          cap.emplace();
          cap->start = t.Begin;
          cap->attrs = svgAttributes(t);
        } else {
          if (n == "style") stylesheet = true;
          ancestors.push_back(std::move(t));
        }
      } else if (t.Kind == XMLTokenKind::EndElement) {
        if (!ancestors.empty()) ancestors.pop_back();
      }
      continue;
    }
    switch (t.Kind) {
      case XMLTokenKind::CharData:
        (cap->depth == 2 ? cap->spanText : cap->direct) += t.Data;
        break;
      case XMLTokenKind::StartElement:
        if (t.Name.Local == "tspan" && cap->depth == 1) {
          if (!cap->direct.empty()) {
            cap->runs.push_back({std::nullopt, std::move(cap->direct)});
            cap->direct.clear();
          }
          FV_TRY(validateSVGTextAttributes("tspan", t));
          cap->span = svgTextRun{svgAttributes(t), ""};
          cap->spanText.clear();
          cap->depth = 2;
          break;
        }
        return base::Unexpected(refuse(
            "SVG text supports only plain content and direct <tspan> children; convert other text layout to paths"));
      case XMLTokenKind::EndElement:
        if (cap->depth == 2) {
          cap->span->value = std::move(cap->spanText);
          cap->spanText.clear();
          if (!cap->span->value.empty()) cap->runs.push_back(std::move(*cap->span));
          cap->span.reset();
          cap->depth = 1;
        } else {
          if (!cap->direct.empty()) {
            cap->runs.push_back({std::nullopt, std::move(cap->direct)});
            cap->direct.clear();
          }
          FV_ASSIGN_OR_RETURN(std::string markup, outliner.render(*cap));
          replacements.push_back({cap->start, t.End, std::move(markup)});
          cap.reset();
        }
        break;
      default:
        break;
    }
  }
  if (!replacements.empty() && stylesheet) {
    return base::Unexpected(refuse("SVG live text with a stylesheet must be converted to paths before editable import"));
  }
  if (outliner.missingCount() > 0) {
    const std::string w = canvas::MissingCharactersText(outliner.missingCount(), outliner.missing());
    applog::Default().Warn("svg import characters without a font", {{"left_out", w}});
    if (warnings != nullptr) warnings->push_back(w);
  }
  return applySVGReplacements(doc, replacements);
}

}  // namespace

base::Result<std::string> outlineText(std::string_view document, fontpkg::FontIndex* fonts,
                                      std::vector<std::string>* warnings) {
  fontpkg::FontIndex& index = fonts != nullptr ? *fonts : fontpkg::SystemFontIndex();
  // A fault inside the font engine must not end the program; the import
  // fails with one plain reason instead.
  try {
    return outline(document, index, warnings);
  } catch (const std::exception&) {
    return base::Unexpected(refuse("SVG text could not be outlined"));
  }
}

std::string applySVGReplacements(std::string_view document, const std::vector<svgReplacement>& replacements) {
  if (replacements.empty()) return std::string(document);
  std::string out;
  size_t size = document.size();
  for (const svgReplacement& r : replacements) size += r.value.size();
  out.reserve(size);
  size_t at = 0;
  for (const svgReplacement& r : replacements) {
    out.append(document.substr(at, r.start - at));
    out += r.value;
    at = r.end;
  }
  out.append(document.substr(at));
  return out;
}

std::string escapedSVGAttribute(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const base::DecodedRune d = base::DecodeRune(text, i);
    const char32_t r = d.rune;
    switch (r) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default: {
        const bool allowed = (r >= 0x20 && r <= 0xD7FF) || (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
        // An invalid byte decodes as U+FFFD with size 1 and is written as that character.
        if (!allowed || (r == base::kReplacementChar && d.size == 1)) {
          base::AppendRune(out, base::kReplacementChar);
        } else {
          out.append(text, i, d.size);
        }
      }
    }
    i += d.size;
  }
  return out;
}

}  // namespace folivant::svgimport
