// Colours of IDML: Graphic part colour definitions, colour references of
// page items and text, and the number lists they are written in.
#include "idml/resources.h"
#include "idml/links_p.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/bytes.h"
#include "base/fields.h"
#include "base/float_parse.h"

namespace folivant::idml {
namespace {

// A finite number or nothing: colour values feed the document's JSON, which
// cannot carry NaN or an infinity.
std::optional<double> finiteNumber(std::string_view field) {
  auto v = base::ParseFloat(field);
  // The finite test is separate because a parse can succeed and still yield a value JSON has no
  // form for.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return *v;
}

}  // namespace

// Fields that are not finite numbers are dropped without leaving a gap, so later values move down:
// "10 x 30" gives {10, 30}. Callers that index the result check its size first.
std::vector<double> parseFloatList(std::string_view text) {
  std::vector<double> out;
  for (std::string_view f : base::Fields(text)) {
    if (auto v = finiteNumber(f)) out.push_back(*v);
  }
  return out;
}

// Reads fields of the form key=percent, in whatever order, so "C=100 M=50" becomes CMYK (1, 0.5,
// 0, 0). A channel that is absent or unreadable is 0, a repeated key takes its last value, and
// nothing is clamped here.
document::Color parseCMYKString(std::string_view text) {
  double c = 0, m = 0, y = 0, k = 0;
  for (std::string_view f : base::Fields(text)) {
    std::size_t eq = f.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = f.substr(0, eq);
    double v = finiteNumber(f.substr(eq + 1)).value_or(0) / 100;
    if (key == "C") {
      c = v;
    } else if (key == "M") {
      m = v;
    } else if (key == "Y") {
      y = v;
    } else if (key == "K") {
      k = v;
    }
  }
  return document::ColorCMYK(c, m, y, k);
}

// Works from the name alone, with no swatch table: the fixed names are tried first, then the "C="
// form, and whatever is left becomes a spot colour of that name with a black alternate. "Color/C=0
// M=100 Y=0 K=0" loses its prefix and comes out as CMYK (0, 1, 0, 0).
document::Color parseIDMLColorRef(std::string_view ref) {
  if (ref.starts_with("Color/")) ref.remove_prefix(6);
  if (ref == "None") {
    // A return value is needed here even though nothing should be painted. lookup and
    // resolveColorRef test for "None" and "Swatch/None" before they call this, so that absent
    // paint reaches their callers as nullopt.
    document::Color none;
    none.space = std::string(document::kSpaceRGB);
    return none;
  }
  if (ref == "Black") return document::ColorBlack();
  if (ref == "Paper" || ref == "White") return document::ColorWhite();
  if (ref == "Registration") return document::ColorCMYK(1, 1, 1, 1);
  if (ref.starts_with("C=")) return parseCMYKString(ref);
  return document::ColorSpotColor(std::string(ref), document::ColorBlack());
}

namespace {

// The process colour of `space` from `values`, or nothing when the space is
// not LAB, RGB or CMYK or there are too few values.
std::optional<document::Color> processColor(std::string_view space, const std::vector<double>& v) {
  // Lab numbers pass through as written, while RGB is scaled from 0–255 and CMYK from percentages:
  // RGB "255 0 51" becomes (1, 0, 0.2). Values beyond the needed three or four are ignored.
  if (space == "LAB" && v.size() >= 3) return document::ColorLab(v[0], v[1], v[2]);
  if (space == "RGB" && v.size() >= 3) return document::ColorRGB(v[0] / 255, v[1] / 255, v[2] / 255);
  if (space == "CMYK" && v.size() >= 4) return document::ColorCMYK(v[0] / 100, v[1] / 100, v[2] / 100, v[3] / 100);
  return std::nullopt;
}

}  // namespace

// The process colour is worked out first because both models use it: a spot colour takes it as its
// alternate, and other models return it directly. Only a colour that is not a spot can reach the
// warning and the black fallback.
document::Color parseGraphicColor(ImportReport& report, std::string_view name, std::string_view model,
                                  std::string_view space, std::string_view value) {
  std::vector<double> values = parseFloatList(value);
  std::optional<document::Color> process = processColor(space, values);
  if (model == "Spot") {
    document::Color alternate;
    // An unknown space gives a black alternate; a known space with too few values leaves the
    // alternate default-constructed.
    if (process) {
      alternate = *process;
    } else if (space != "LAB" && space != "RGB" && space != "CMYK") {
      alternate = document::ColorBlack();
    }
    return document::ColorSpotColor(std::string(name), alternate);
  }
  if (process) return *process;
  report.warn("unparseable color %q (space=%s, values=%q)", name, space, value);
  return document::ColorBlack();
}

// Selects the elements worth keeping by their path from the root, where path[0] is the root
// itself. An element that decodeXMLRecord reads has to be let through here too. path[1] is read
// without a size check, so the predicate relies on being asked only about elements below the root.
xmlKeep xmlKeepFor(idmlGraphicRoot*) {
  return [](std::span<const std::string> path) {
    if (path.size() == 2) {
      return path[1] == "Color" || path[1] == "Tint" || path[1] == "Gradient" || path[1] == "Swatch" ||
             path[1] == "MixedInk" || path[1] == "Ink";
    }
    if (path[1] == "Color" || path[1] == "MixedInk") {
      // A mixed ink's list of inks.
      return (path.size() == 3 && path[2] == "Properties") || (path.size() == 4 && path[3] == "InkList") ||
             (path.size() == 5 && path[4] == "ListItem");
    }
    return path.size() == 3 && path[1] == "Gradient" && path[2] == "GradientStop";
  };
}

base::Status decodeXMLRecord(const xmlElement& root, idmlGraphicRoot* out) {
  FV_TRY(expectRoot(root, "Graphic", kPackagingNS));
  for (const xmlElement& e : root.children) {
    if (e.local == "Color" || e.local == "MixedInk") {
      idmlColorDef& c = out->Colors.emplace_back();
      FV_TRY(attrReader(e)
                 .text("Self", &c.Self)
                 .text("Name", &c.Name)
                 .text("Model", &c.Model)
                 .text("Space", &c.Space)
                 .text("ColorValue", &c.ColorValue)
                 .status());
      // The nested list takes precedence: the InkList attribute is consulted only if this loop
      // found no inks.
      for (const xmlElement* list : e.path("Properties", "InkList")) {
        for (const xmlElement* item : list->childrenNamed("ListItem")) c.Inks.push_back(item->text);
      }
      // The attribute form names each ink %-encoded ("Ink/PANTONE%20292%20U");
      // a name that does not decode is kept as written, and then not found.
      if (const xmlAttr* list = e.attr("InkList"); list != nullptr && c.Inks.empty()) {
        for (std::string_view f : base::Fields(list->value)) {
          auto decoded = pathUnescape(f);
          c.Inks.push_back(decoded ? std::move(*decoded) : std::string(f));
        }
      }
      if (const xmlAttr* pct = e.attr("InkPercentages")) c.InkPercentages = pct->value;
      // Any one of these signs is enough, and a list of inks counts by itself. The flag decides
      // whether importGraphicSwatches mixes the colour from its inks or parses its own values.
      c.Mixed = e.local == "MixedInk" || c.Model == "MixedModel" || c.Space == "MixedInk" || !c.Inks.empty();
    } else if (e.local == "Tint") {
      idmlTintDef& t = out->Tints.emplace_back();
      FV_TRY(attrReader(e).text("Self", &t.Self).text("BaseColor", &t.BaseColor).text("TintValue", &t.TintValue).status());
    } else if (e.local == "Gradient") {
      idmlGradientDef& g = out->Gradients.emplace_back();
      FV_TRY(attrReader(e).text("Self", &g.Self).text("Name", &g.Name).status());
      for (const xmlElement* s : e.childrenNamed("GradientStop")) {
        idmlGradientStop& stop = g.Stops.emplace_back();
        FV_TRY(attrReader(*s).text("StopColor", &stop.StopColor).text("Location", &stop.Location).status());
      }
    } else if (e.local == "Ink") {
      idmlInkDef& ink = out->Inks.emplace_back();
      FV_TRY(attrReader(e).text("Name", &ink.Name).text("AliasInkName", &ink.Alias).status());
    } else if (e.local == "Swatch") {
      idmlSwatchDef& w = out->Swatches.emplace_back();
      FV_TRY(attrReader(e).text("Self", &w.Self).text("Name", &w.Name).status());
    }
  }
  return base::Ok();
}

namespace {

// How a mixed ink was converted; the ways it could not be are the reasons
// it is black.
enum class mixResult { kExact, kApproximated, kUnknownInk, kUnreadable, kNoAlternate };

// The package's inks and spot colours, as the mixed inks name them.
struct inkBook {
  // The transparent comparator lets both maps be searched with a string_view without building a
  // string.
  std::map<std::string, document::Color, std::less<>> spots;  // spot colours by Name
  std::map<std::string, std::string, std::less<>> aliases;    // ink -> the ink it prints as
};

// The CMYK plate of a process ink's name ("$ID/Process Cyan", or "Process
// Cyan" as some packages write it); -1 for any other.
int processPlate(std::string_view ink) {
  // The number returned indexes the cmyk array in mixedInkColor, so it must keep the order C, M,
  // Y, K.
  if (ink.starts_with("$ID/")) ink.remove_prefix(4);
  if (ink == "Process Cyan") return 0;
  if (ink == "Process Magenta") return 1;
  if (ink == "Process Yellow") return 2;
  if (ink == "Process Black") return 3;
  return -1;
}

// The process colour of a mixed ink (see importGraphicSwatches); black when
// it cannot be made, `how` saying why.
document::Color mixedInkColor(const idmlColorDef& c, const inkBook& book, mixResult* how) {
  *how = mixResult::kExact;
  // Percentages pair with inks by position. Unreadable fields have already been dropped from the
  // list, so a count shorter than the ink list means the pairing is lost and the colour is given
  // up; surplus values are ignored.
  std::vector<double> values = parseFloatList(c.InkPercentages.empty() ? c.ColorValue : c.InkPercentages);
  if (c.Inks.empty() || values.size() < c.Inks.size()) {
    *how = mixResult::kUnreadable;
    return document::ColorBlack();
  }
  // Plates are summed ink by ink. Process Black at 50 with a spot whose alternate is CMYK (0, 1,
  // 1, 0) at 40 gives (0, 0.4, 0.4, 0.5), reported as approximated because a spot's alternate was
  // used.
  double cmyk[4] = {0, 0, 0, 0};
  bool approximated = false;
  for (std::size_t i = 0; i < c.Inks.size(); ++i) {
    std::string_view ink = c.Inks[i];
    if (ink.starts_with("Ink/")) ink.remove_prefix(4);
    // An alias prints as its ink; a chain of them is followed a few steps.
    for (int step = 0; step < 8; ++step) {
      auto alias = book.aliases.find(ink);
      // An ink that is its own alias ends the walk here. A longer loop, such as A to B to A, is
      // ended by the step limit, and the name reached by then is the one looked up.
      if (alias == book.aliases.end() || alias->second.empty() || alias->second == ink) break;
      ink = alias->second;
      if (ink.starts_with("Ink/")) ink.remove_prefix(4);
    }
    const double v = std::clamp(values[i], 0.0, 100.0) / 100;
    // Process inks go straight onto their plate and leave the result exact.
    if (const int plate = processPlate(ink); plate >= 0) {
      cmyk[plate] += v;
      continue;
    }
    auto spot = book.spots.find(ink);
    // One ink that cannot be found turns the whole mix black, whatever was summed before it.
    if (spot == book.spots.end()) {
      *how = mixResult::kUnknownInk;
      return document::ColorBlack();
    }
    const document::Color& color = spot->second;
    // The book also holds process colours, which serve as their own alternate. An alternate that
    // is itself a spot is refused, so no chain is followed here.
    const document::Color* alt = color.space == document::kSpaceSpot ? color.Spot().alternate.get() : &color;
    if (alt == nullptr || alt->space == document::kSpaceSpot) {
      *how = mixResult::kNoAlternate;
      return document::ColorBlack();
    }
    const std::array<double, 4> p = alt->ToCMYK();
    // A value that is not finite counts as 0, since the clamp below would let a NaN through.
    for (int k = 0; k < 4; ++k) cmyk[k] += v * (std::isfinite(p[k]) ? p[k] : 0);
    approximated = true;
  }
  if (approximated) *how = mixResult::kApproximated;
  // Inks sharing a plate can exceed full coverage: two at 80% sum to 1.6 and are cut to 1.
  for (double& x : cmyk) x = std::clamp(x, 0.0, 1.0);
  return document::ColorCMYK(cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
}

}  // namespace

// The steps depend on their order: the ink book must be complete before any mixed ink is computed,
// and the mixed colours must exist before the swatches and the colour table take them. If the part
// does not parse, the document and the table are left untouched.
void importGraphicSwatches(document::Document& doc, std::string_view part, ImportReport& report,
                           colorTable* colors, lossTally* losses) {
  idmlGraphicRoot root;
  if (auto st = decodeXML(part, &root); !st) {
    report.warn("failed to parse graphic XML: %v", st.error());
    return;
  }
  // The spot colours by name, for the inks of mixed inks; a process colour
  // named like an ink stands for it too (packages that turned a spot colour
  // into process keep its ink).
  inkBook book;
  for (idmlColorDef& c : root.Colors) {
    if (c.Mixed || c.Name.empty()) continue;
    // A spot colour wins over a process colour of the same name in either order: a later spot
    // overwrites the entry, a later process colour is skipped.
    if (c.Model != "Spot" && book.spots.contains(c.Name)) continue;
    // Warnings are discarded here because the swatch loop below parses the same colours again with
    // the real report.
    ImportReport quiet;
    book.spots[c.Name] = parseGraphicColor(quiet, c.Name, c.Model, c.Space, c.ColorValue);
  }
  for (const idmlInkDef& ink : root.Inks) {
    // An empty alias, a bare "$ID/" or the ink's own name is treated as no alias, so it never
    // enters the chain that mixedInkColor follows.
    if (!ink.Alias.empty() && ink.Alias != "$ID/" && ink.Alias != ink.Name) book.aliases[ink.Name] = ink.Alias;
  }
  // With a tally from the caller, losses are only counted and reporting them is left to the
  // caller. Without one they are collected here and reported once the mixed inks are done.
  lossTally own;
  lossTally* tally = losses != nullptr ? losses : &own;
  std::map<std::string, document::Color> mixed;  // by Self
  for (const idmlColorDef& c : root.Colors) {
    if (!c.Mixed) continue;
    mixResult how = mixResult::kExact;
    mixed[c.Self] = mixedInkColor(c, book, &how);
    switch (how) {
      case mixResult::kExact: break;
      case mixResult::kApproximated: tally->add(kLossMixedInkApprox); break;
      case mixResult::kUnknownInk: tally->add(kLossMixedInkUnknown); break;
      case mixResult::kUnreadable: tally->add(kLossMixedInkUnreadable); break;
      case mixResult::kNoAlternate: tally->add(kLossMixedInkNoAlternate); break;
    }
  }
  if (losses == nullptr) reportLosses(own, report);
  for (const idmlColorDef& c : root.Colors) {
    if (c.Name.empty()) continue;
    document::Swatch swatch;
    swatch.name = c.Name;
    // Swatches are keyed by name, so the last definition of a repeated name stands.
    swatch.color = c.Mixed ? mixed[c.Self] : parseGraphicColor(report, c.Name, c.Model, c.Space, c.ColorValue);
    swatch.tint = 1;
    doc.swatches[c.Name] = std::move(swatch);
  }
  if (colors != nullptr) {
    // The swatches above already warned about unreadable colours.
    ImportReport quiet;
    // add() runs every colour through parseGraphicColor, mixed inks included, so the computed
    // mixes must be set afterwards to replace those entries.
    colors->add(root, quiet);
    for (const auto& [self, color] : mixed) {
      if (!self.empty()) colors->set(self, color);
    }
  }
}

// ---- colour references ---------------------------------------------------------------

document::Color tintedColor(const document::Color& c, double tint) {
  // Moves a colour towards white: tint 1 leaves it as it is and 0 leaves no ink. At 0.25, a CMYK
  // channel of 0.8 becomes 0.2, while an RGB channel of 0.2 becomes 1 - 0.25 * 0.8 = 0.8, because
  // RGB and gray are lightest at 1.
  document::Color out = c;
  const double t = std::clamp(tint, 0.0, 1.0);
  auto towardsOne = [t](double v) { return 1 - t * (1 - v); };
  if (c.space == document::kSpaceCMYK) {
    out.c = c.c * t, out.m = c.m * t, out.y = c.y * t, out.k = c.k * t;
  } else if (c.space == document::kSpaceRGB) {
    out.r = towardsOne(c.r), out.g = towardsOne(c.g), out.b = towardsOne(c.b);
  } else if (c.space == document::kSpaceGray) {
    out.gray = towardsOne(c.gray);
  } else if (c.space == document::kSpaceLab) {
    // Lightness moves towards 100 and both colour axes towards 0: L 40 at tint 0.5 becomes 70.
    out.l = 100 - t * (100 - c.l), out.a = c.a * t, out.ab = c.ab * t;
  } else if (c.space == document::kSpaceSpot) {
    // A spot keeps its ink, and the tint is stored beside it, replacing the one it had.
    out.EditSpot().tint = t;
  }
  return out;
}

void colorTable::set(const std::string& self, const document::Color& color) {
  colors_[self] = color;
  // lookup tests noPaint_ first, so a mark left there would hide the colour just set.
  noPaint_.erase(self);
}

// Adds to what the table already holds; a later definition with the same Self replaces the earlier
// one.
void colorTable::add(const idmlGraphicRoot& root, ImportReport& report) {
  for (const idmlColorDef& c : root.Colors) {
    if (c.Self.empty()) continue;
    colors_[c.Self] = parseGraphicColor(report, c.Name, c.Model, c.Space, c.ColorValue);
    noPaint_.erase(c.Self);
  }
  for (const idmlTintDef& t : root.Tints) {
    if (!t.Self.empty()) tints_[t.Self] = t;
  }
  for (const idmlGradientDef& g : root.Gradients) {
    if (!g.Self.empty()) gradients_[g.Self] = g;
  }
  for (const idmlSwatchDef& w : root.Swatches) {
    if (w.Self.empty()) continue;
    // Marked after the colours are stored, so within one call a "None" swatch wins over a colour
    // with the same Self.
    if (w.Name == "None") noPaint_[w.Self] = true;
  }
}

// The package's own definitions are tried before the name is interpreted. nullopt means "paint
// nothing", not "unknown": an unknown reference still gives a colour, read from its name.
std::optional<document::Color> colorTable::lookup(std::string_view ref, ImportReport& report, int depth) {
  if (auto it = noPaint_.find(ref); it != noPaint_.end()) return std::nullopt;
  if (auto it = colors_.find(ref); it != colors_.end()) return it->second;
  // Tints of tints and gradients of tints are legal; a loop is not.
  constexpr int kMaxDepth = 8;
  // At the limit the tint and gradient tables are skipped and the reference is read from its name,
  // which is what ends a loop.
  if (depth < kMaxDepth) {
    if (auto it = tints_.find(ref); it != tints_.end()) {
      std::optional<document::Color> base = lookup(it->second.BaseColor, report, depth + 1);
      std::vector<double> v = parseFloatList(it->second.TintValue);
      // No paint stays no paint under a tint, and a missing or negative tint value leaves the base
      // colour as it is.
      if (!base || v.empty() || v[0] < 0) return base;
      return tintedColor(*base, v[0] / 100);
    }
    if (auto it = gradients_.find(ref); it != gradients_.end()) {
      // emplace reports an insertion only the first time, so each reference is warned about once
      // in the life of the table.
      if (warned_.emplace(std::string(ref), true).second) {
        report.warn("gradient %q is imported as the solid color of its first stop", ref);
      }
      // A gradient without stops paints nothing.
      if (it->second.Stops.empty()) return std::nullopt;
      return lookup(it->second.Stops.front().StopColor, report, depth + 1);
    }
  }
  if (ref == "None" || ref == "Swatch/None") return std::nullopt;
  if (warned_.emplace(std::string(ref), true).second) {
    report.warn("color %q is not among the package's swatches and was read from its name", ref);
  }
  return parseIDMLColorRef(ref);
}

std::optional<document::Color> colorTable::resolve(std::string_view ref, ImportReport& report) {
  return lookup(ref, report, 0);
}

// Without a table, tints and gradients cannot be followed and the name is all there is to go on;
// no warning is given in that case.
std::optional<document::Color> resolveColorRef(colorTable* colors, std::string_view ref, ImportReport& report) {
  if (colors != nullptr) return colors->resolve(ref, report);
  if (ref == "None" || ref == "Swatch/None") return std::nullopt;
  return parseIDMLColorRef(ref);
}

}  // namespace folivant::idml
