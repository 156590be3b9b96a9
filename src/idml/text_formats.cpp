// Text formatting: what paragraph and character styles give through their
// BasedOn chains, what a paragraph or character range sets over them, and
// how both become the document's styles and run overrides.
#include "idml/resources.h"

#include <algorithm>

#include "base/bytes.h"

namespace folivant::idml {
namespace {

constexpr std::string_view kParagraphNames[] = {
    "Justification",    "SpaceBefore",       "SpaceAfter",         "LeftIndent",   "RightIndent",
    "FirstLineIndent",  "AutoLeading",       "KeepWithNext",       "KeepAllLinesTogether",
    "RuleAbove",        "RuleBelow",         "ParagraphBorderOn",  "ParagraphShadingOn",
    "DropCapLines",     "DropCapCharacters"};
constexpr std::string_view kCharacterNames[] = {
    "PointSize", "AppliedFont",     "FontStyle",     "Leading",       "FillColor",      "FillTint",
    "StrokeColor", "StrokeTint",    "StrokeWeight",  "Tracking",      "HorizontalScale", "VerticalScale",
    "BaselineShift", "Capitalization", "Position",   "Underline",     "StrikeThru"};

bool isFormatName(std::string_view n) {
  return std::find(std::begin(kParagraphNames), std::end(kParagraphNames), n) != std::end(kParagraphNames) ||
         std::find(std::begin(kCharacterNames), std::end(kCharacterNames), n) != std::end(kCharacterNames);
}

// Written as Properties children rather than attributes.
bool isPropertyName(std::string_view n) { return n == "BasedOn" || n == "AppliedFont" || n == "Leading"; }

const std::string* valueOf(const formatAttrs& f, std::string_view key) {
  auto it = f.find(key);
  return it != f.end() ? &it->second : nullptr;
}

// A number as written; nullopt when absent or unreadable (an odd value
// loses only that attribute).
std::optional<double> numberOf(const formatAttrs& f, std::string_view key) {
  const std::string* v = valueOf(f, key);
  if (v == nullptr) return std::nullopt;
  auto n = parseXMLNumber(*v);
  if (!n || v->empty()) return std::nullopt;
  return *n;
}

bool isTrue(const formatAttrs& f, std::string_view key) {
  const std::string* v = valueOf(f, key);
  return v != nullptr && *v == "true";
}

// Whether a value is the one text has when nothing sets it: no indent, no
// tracking, no caps, full width, ... Size, font and leading have no neutral
// value: whatever is set is written.
bool neutral(std::string_view key, std::string_view v) {
  if (v.empty()) return true;
  if (key == "FillColor" || key == "StrokeColor") return v == "None" || v == "Swatch/None";
  if (key == "Capitalization" || key == "Position") return v == "Normal";
  if (key == "Underline" || key == "StrikeThru" || key == "KeepAllLinesTogether") return v != "true";
  if (key == "Justification") return v == "LeftAlign";
  if (key == "HorizontalScale" || key == "VerticalScale") {
    auto n = parseXMLNumber(v);
    return !n || *n == 100;
  }
  if (key == "FillTint" || key == "StrokeTint") {
    auto n = parseXMLNumber(v);
    return !n || *n < 0 || *n >= 100;
  }
  if (key == "SpaceBefore" || key == "SpaceAfter" || key == "LeftIndent" || key == "RightIndent" ||
      key == "FirstLineIndent" || key == "Tracking" || key == "BaselineShift" || key == "KeepWithNext") {
    auto n = parseXMLNumber(v);
    return !n || *n == 0;
  }
  return false;
}

// Whether `key` of `own` is written: a value that is not neutral always; a
// neutral one where `base` gives another, not neutral, value.
bool written(const formatAttrs& own, const formatAttrs& base, std::string_view key) {
  const std::string* v = valueOf(own, key);
  if (v == nullptr) return false;
  if (!neutral(key, *v)) return true;
  const std::string* b = valueOf(base, key);
  return b != nullptr && !neutral(key, *b) && *b != *v;
}

std::optional<double> positiveNumber(const formatAttrs& f, std::string_view key) {
  std::optional<double> v = numberOf(f, key);
  return v && *v > 0 ? v : std::nullopt;
}

// A colour with its tint (percent; -1 or 100 is the colour's own strength).
std::optional<document::Color> tintedRef(std::string_view ref, const std::string* tint, colorTable* colors,
                                         ImportReport& report) {
  std::optional<document::Color> c = resolveColorRef(colors, ref, report);
  if (c && tint != nullptr) {
    std::vector<double> t = parseFloatList(*tint);
    if (!t.empty() && t[0] >= 0 && t[0] < 100) c = tintedColor(*c, t[0] / 100);
  }
  return c;
}

// The character attributes of `own` over `base` into `a` (see written);
// `any` turns true when one is set. A colour takes the tint `own` gives.
void setCharAttrs(const formatAttrs& own, const formatAttrs& base, document::CharAttrs& a, colorTable* colors,
                  ImportReport& report, bool& any) {
  auto has = [&](std::string_view key) { return written(own, base, key); };
  if (auto size = positiveNumber(own, "PointSize")) {
    a.font_size = *size;
    any = true;
  }
  if (const std::string* f = valueOf(own, "AppliedFont"); f != nullptr && !f->empty()) {
    a.font_family = *f;
    any = true;
  }
  if (const std::string* s = valueOf(own, "FontStyle"); s != nullptr && !s->empty()) {
    a.font_style = *s;
    any = true;
  }
  if (const std::string* lead = valueOf(own, "Leading"); lead != nullptr && !lead->empty()) {
    if (auto v = positiveNumber(own, "Leading")) {
      a.leading = *v;
      any = true;
    } else if (*lead == "Auto" && positiveNumber(base, "Leading")) {
      // Auto leading under a fixed one: the auto value at this size.
      double size = positiveNumber(own, "PointSize").value_or(positiveNumber(base, "PointSize").value_or(12));
      double percent =
          positiveNumber(own, "AutoLeading").value_or(positiveNumber(base, "AutoLeading").value_or(120));
      a.leading = size * percent / 100;
      any = true;
    }
  }
  if (has("FillColor")) {
    const std::string& ref = *valueOf(own, "FillColor");
    if (!neutral("FillColor", ref)) {
      a.fill_color = tintedRef(ref, valueOf(own, "FillTint"), colors, report);
      any = true;
    }
  }
  if (has("StrokeColor")) {
    const std::string& ref = *valueOf(own, "StrokeColor");
    if (!neutral("StrokeColor", ref)) {
      a.stroke_color = tintedRef(ref, valueOf(own, "StrokeTint"), colors, report);
      any = true;
      if (auto w = positiveNumber(own, "StrokeWeight"); a.stroke_color && w) a.stroke_width = *w;
    }
  }
  if (has("Tracking")) {
    a.tracking = numberOf(own, "Tracking").value_or(0);
    any = true;
  }
  if (has("BaselineShift")) {
    a.baseline_shift = numberOf(own, "BaselineShift").value_or(0);
    any = true;
  }
  if (has("Underline")) {
    a.underline = isTrue(own, "Underline");
    any = true;
  }
  if (has("StrikeThru")) {
    a.strikethrough = isTrue(own, "StrikeThru");
    any = true;
  }
  if (has("Capitalization")) {
    const std::string& v = *valueOf(own, "Capitalization");
    const std::string* b = valueOf(base, "Capitalization");
    const bool all = v == "AllCaps", small = v == "SmallCaps" || v == "CapToSmallCap";
    if (all || (b != nullptr && *b == "AllCaps")) a.all_caps = all;
    if (small || (b != nullptr && (*b == "SmallCaps" || *b == "CapToSmallCap"))) a.small_caps = small;
    any = true;
  }
  if (has("Position")) {
    const std::string& v = *valueOf(own, "Position");
    const std::string* b = valueOf(base, "Position");
    const bool sup = v == "Superscript" || v == "OTSuperscript", sub = v == "Subscript" || v == "OTSubscript";
    if (sup || (b != nullptr && (*b == "Superscript" || *b == "OTSuperscript"))) a.superscript = sup;
    if (sub || (b != nullptr && (*b == "Subscript" || *b == "OTSubscript"))) a.subscript = sub;
    any = true;
  }
}

// The paragraph attributes of `own` over `base` into `ps`.
void setParagraphAttrs(const formatAttrs& own, const formatAttrs& base, document::ParagraphStyle& ps) {
  const std::string* j = valueOf(own, "Justification");
  ps.alignment = mapAlignment(j != nullptr ? std::string_view(*j) : std::string_view());
  auto length = [&](std::string_view key, std::optional<double>& out) {
    if (written(own, base, key)) out = numberOf(own, key).value_or(0);
  };
  length("SpaceBefore", ps.space_before);
  length("SpaceAfter", ps.space_after);
  length("LeftIndent", ps.indent_left);
  length("RightIndent", ps.indent_right);
  length("FirstLineIndent", ps.indent_first);
  if (auto v = positiveNumber(own, "Leading")) {
    ps.line_spacing = document::LineSpacing{"exact", *v};
  } else if (valueOf(own, "Leading") != nullptr || valueOf(own, "AutoLeading") != nullptr) {
    // Auto leading: a multiple of the largest type on the line.
    ps.line_spacing = document::LineSpacing{"proportional", positiveNumber(own, "AutoLeading").value_or(120) / 100};
  }
  ps.keep_with_next = positiveNumber(own, "KeepWithNext").has_value();
  ps.keep_together = isTrue(own, "KeepAllLinesTogether");
}

constexpr std::string_view kRootParagraph = "ParagraphStyle/$ID/[No paragraph style]";
constexpr std::string_view kRootCharacter = "CharacterStyle/$ID/[No character style]";
// A style chain loops or runs long only in a damaged package.
constexpr int kMaxChain = 64;

void collectFontOf(document::Document& doc, const formatAttrs& f) {
  const std::string* family = valueOf(f, "AppliedFont");
  const std::string* style = valueOf(f, "FontStyle");
  if (family != nullptr) collectFont(doc, *family, style != nullptr ? std::string_view(*style) : std::string_view());
}

}  // namespace

void readFormatAttrs(const xmlElement& e, formatAttrs& out) {
  for (const xmlAttr& a : e.attrs) {
    if (isFormatName(a.local) || a.local == "BasedOn") out[a.local] = a.value;
  }
  for (const xmlElement* p : e.childrenNamed("Properties")) {
    for (const xmlElement& c : p->children) {
      if (isPropertyName(c.local)) out[c.local] = c.text;
    }
  }
}

void textFormatting::addStyles(const idmlStyles& styles) {
  for (const idmlParagraphStyle& s : styles.ParagraphStyles) {
    formatAttrs& f = paragraph_[s.Self] = s.Format;
    if (!s.BasedOnRef.empty()) f["BasedOn"] = s.BasedOnRef;
  }
  for (const idmlCharStyle& s : styles.CharacterStyles) character_[s.Self] = s.Format;
  resolvedParagraph_.clear();
  resolvedCharacter_.clear();
  byID_.clear();
  inherited_.clear();
}

const formatAttrs& textFormatting::resolved(bool paragraph, std::string_view self) {
  auto& cache = paragraph ? resolvedParagraph_ : resolvedCharacter_;
  if (auto it = cache.find(self); it != cache.end()) return it->second;
  const auto& styles = paragraph ? paragraph_ : character_;
  const std::string_view root = paragraph ? kRootParagraph : kRootCharacter;
  const std::string_view kind = paragraph ? "ParagraphStyle/" : "CharacterStyle/";
  std::vector<const formatAttrs*> chain;
  std::string at(self);
  for (int steps = 0; steps < kMaxChain && !at.empty(); ++steps) {
    auto it = styles.find(at);
    if (it == styles.end() && !at.starts_with(kind)) it = styles.find(std::string(kind) + at);
    if (it == styles.end()) break;
    if (std::find(chain.begin(), chain.end(), &it->second) != chain.end()) break;
    chain.push_back(&it->second);
    const std::string* based = valueOf(it->second, "BasedOn");
    if (based != nullptr && !based->empty() && *based != "n") {
      at = *based;
    } else {
      // A style based on nothing is based on the root style.
      at = it->first == root ? std::string() : std::string(root);
    }
  }
  formatAttrs out;
  for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
    for (const auto& [k, v] : **c) out[k] = v;
  }
  out.erase("BasedOn");
  return cache.emplace(std::string(self), std::move(out)).first->second;
}

void textFormatting::applyStyles(document::Document& doc, colorTable* colors, ImportReport& report) {
  static const formatAttrs kNone;
  auto baseOf = [&](bool paragraph, const std::string& self, const formatAttrs& own) -> const formatAttrs& {
    const std::string_view root = paragraph ? kRootParagraph : kRootCharacter;
    const std::string* based = valueOf(own, "BasedOn");
    if (based != nullptr && !based->empty() && *based != "n") return resolved(paragraph, *based);
    return self == root ? kNone : resolved(paragraph, root);
  };
  for (const auto& [self, own] : paragraph_) {
    auto it = doc.paragraph_styles.find(sanitizeID(self));
    if (it == doc.paragraph_styles.end()) continue;
    document::ParagraphStyle& ps = it->second;
    const formatAttrs& f = resolved(true, self);
    const formatAttrs& base = baseOf(true, self, own);
    ps.alignment.reset();
    ps.space_before = ps.space_after = ps.indent_left = ps.indent_right = ps.indent_first = std::nullopt;
    ps.line_spacing.reset();
    setParagraphAttrs(f, base, ps);
    document::CharAttrs def;
    bool any = false;
    setCharAttrs(f, base, def, colors, report, any);
    ps.default_char.reset();
    if (any) ps.default_char = std::move(def);
    collectFontOf(doc, f);
    byID_[ps.id] = f;
  }
  for (const auto& [self, own] : character_) {
    auto it = doc.character_styles.find(sanitizeID(self));
    if (it == doc.character_styles.end()) continue;
    const formatAttrs& f = resolved(false, self);
    const formatAttrs& base = baseOf(false, self, own);
    document::CharAttrs attrs;
    bool any = false;
    setCharAttrs(f, base, attrs, colors, report, any);
    it->second.attrs = std::move(attrs);
    collectFontOf(doc, f);
  }
}

std::string textFormatting::paragraphStyleOf(document::Document& doc, const idmlParagraphRun& range,
                                             int64_t paragraphs, colorTable* colors, ImportReport& report,
                                             lossTally* losses) {
  const std::string baseID = sanitizeID(range.AppliedParagraphStyle);
  const formatAttrs& style = resolved(true, range.AppliedParagraphStyle);
  if (!byID_.contains(baseID)) byID_[baseID] = style;
  std::string id = baseID;
  const formatAttrs* effective = &style;
  formatAttrs local;
  std::string key = range.AppliedParagraphStyle;
  for (const auto& [k, v] : range.Format) {
    if (k == "BasedOn") continue;
    const std::string* s = valueOf(style, k);
    if (s != nullptr && *s == v) continue;
    if (s == nullptr && neutral(k, v)) continue;
    local[k] = v;
    key += '\x1f' + k + '=' + v;
  }
  if (!local.empty()) {
    if (auto made = made_.find(key); made != made_.end()) {
      id = made->second;
    } else {
      do {
        id = (baseID.empty() ? std::string("ParagraphStyle") : baseID) + "_local" + std::to_string(++madeCount_);
      } while (doc.paragraph_styles.contains(id));
      formatAttrs f = style;
      for (const auto& [k, v] : local) f[k] = v;
      document::ParagraphStyle ps;
      ps.id = id;
      auto applied = doc.paragraph_styles.find(baseID);
      ps.name = applied != doc.paragraph_styles.end() ? applied->second.name : range.AppliedParagraphStyle;
      ps.based_on = baseID;
      setParagraphAttrs(f, style, ps);
      document::CharAttrs def;
      bool any = false;
      setCharAttrs(f, style, def, colors, report, any);
      if (any) ps.default_char = std::move(def);
      collectFontOf(doc, f);
      doc.paragraph_styles[id] = std::move(ps);
      byID_[id] = std::move(f);
      made_[key] = id;
    }
    effective = &byID_[id];
  }
  if (losses != nullptr && paragraphs > 0) {
    const std::string* j = valueOf(*effective, "Justification");
    if (j != nullptr && (*j == "CenterJustified" || *j == "RightJustified" || *j == "FullyJustified")) {
      losses->add(kLossLastLine, paragraphs);
    }
    if (isTrue(*effective, "RuleAbove") || isTrue(*effective, "RuleBelow")) losses->add(kLossRules, paragraphs);
    if (isTrue(*effective, "ParagraphBorderOn") || isTrue(*effective, "ParagraphShadingOn")) {
      losses->add(kLossBorders, paragraphs);
    }
    if (positiveNumber(*effective, "DropCapLines") && positiveNumber(*effective, "DropCapCharacters")) {
      losses->add(kLossDropCaps, paragraphs);
    }
  }
  return id;
}

const formatAttrs& textFormatting::inherited(std::string_view paragraphStyleID, std::string_view characterStyle) {
  std::string key(paragraphStyleID);
  key += '\x1f';
  key += characterStyle;
  if (auto it = inherited_.find(key); it != inherited_.end()) return it->second;
  formatAttrs out;
  if (auto p = byID_.find(paragraphStyleID); p != byID_.end()) out = p->second;
  for (const auto& [k, v] : resolved(false, characterStyle)) out[k] = v;
  return inherited_.emplace(std::move(key), std::move(out)).first->second;
}

std::optional<document::CharAttrs> textFormatting::runOverrides(const idmlCharRun& run,
                                                                std::string_view paragraphStyleID,
                                                                colorTable* colors, ImportReport& report,
                                                                lossTally* losses) {
  const formatAttrs& base = inherited(paragraphStyleID, run.AppliedCharacterStyle);
  if (losses != nullptr) {
    for (std::string_view k : {"HorizontalScale", "VerticalScale"}) {
      const std::string* v = valueOf(run.Format, k);
      if (v == nullptr) v = valueOf(base, k);
      if (v != nullptr && !neutral(k, *v)) {
        losses->add(kLossTextScale);
        break;
      }
    }
  }
  if (run.Format.empty()) return std::nullopt;
  document::CharAttrs a;
  bool any = false;
  setCharAttrs(run.Format, base, a, colors, report, any);
  if (!any) return std::nullopt;
  return a;
}

}  // namespace folivant::idml
