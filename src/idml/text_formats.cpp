// Text formatting: what paragraph and character styles give through their
// BasedOn chains, what a paragraph or character range sets over them, and
// how both become the document's styles and run overrides.
#include "base/utf8.h"
#include "idml/resources.h"

#include <algorithm>
#include <cctype>

namespace folivant::idml {
namespace {

// The attributes read, in the order of a formatView.
enum key : std::size_t {
  kJustification, kSpaceBefore, kSpaceAfter, kLeftIndent, kRightIndent, kFirstLineIndent, kAutoLeading,
  kKeepWithNext, kKeepAllLinesTogether, kRuleAbove, kRuleBelow, kParagraphBorderOn, kParagraphShadingOn,
  kDropCapLines, kDropCapCharacters, kPointSize, kAppliedFont, kFontStyle, kLeading, kFillColor, kFillTint,
  kStrokeColor, kStrokeTint, kStrokeWeight, kTracking, kHorizontalScale, kVerticalScale, kBaselineShift,
  kCapitalization, kPosition, kUnderline, kStrikeThru, kAppliedLanguage, kKerningMethod, kKerningValue,
  // Read only to count what the document cannot hold (lossOnly).
  kStartParagraph, kKeepLinesTogether, kAlignToBaseline, kParagraphBreakType, kLigatures, kNoBreak,
  kSpanColumnType, kSkew, kCharacterRotation,
  kTabList, kAllNestedStyles, kAllLineStyles, kAllGREPStyles, kBasedOn
};
constexpr std::string_view kNames[kFormatKeys] = {
    "Justification",   "SpaceBefore",    "SpaceAfter",      "LeftIndent",     "RightIndent",
    "FirstLineIndent", "AutoLeading",    "KeepWithNext",    "KeepAllLinesTogether",
    "RuleAbove",       "RuleBelow",      "ParagraphBorderOn", "ParagraphShadingOn",
    "DropCapLines",    "DropCapCharacters", "PointSize",    "AppliedFont",    "FontStyle",
    "Leading",         "FillColor",      "FillTint",        "StrokeColor",    "StrokeTint",
    "StrokeWeight",    "Tracking",       "HorizontalScale", "VerticalScale",  "BaselineShift",
    "Capitalization",  "Position",       "Underline",       "StrikeThru",     "AppliedLanguage",
    "KerningMethod",   "KerningValue",
    "StartParagraph",  "KeepLinesTogether", "AlignToBaseline", "ParagraphBreakType", "Ligatures", "NoBreak",
    "SpanColumnType",  "Skew",           "CharacterRotation",
    "TabList",         "AllNestedStyles", "AllLineStyles",  "AllGREPStyles",  "BasedOn"};
static_assert(kBasedOn + 1 == kFormatKeys);

}  // namespace

// Styles write hundreds of attributes each: the names are looked up among
// those with the same first letter only.
std::size_t formatKeyOf(std::string_view name) {
  static const auto kByLetter = [] {
    std::array<std::vector<std::size_t>, 128> out;
    for (std::size_t i = 0; i < kFormatKeys; ++i) out[static_cast<unsigned char>(kNames[i][0])].push_back(i);
    return out;
  }();
  if (name.empty() || static_cast<unsigned char>(name[0]) >= 128) return kFormatKeys;
  for (std::size_t i : kByLetter[static_cast<unsigned char>(name[0])]) {
    if (kNames[i] == name) return i;
  }
  return kFormatKeys;
}

const std::string* formatAttrs::get(std::string_view name) const {
  const std::size_t k = formatKeyOf(name);
  for (const auto& [key, value] : items) {
    if (key == k) return &value;
  }
  return nullptr;
}

void formatAttrs::set(std::size_t key, std::string value) {
  for (auto& [k, v] : items) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  items.emplace_back(key, std::move(value));
}

namespace {

// Written as Properties children rather than attributes.
bool isPropertyName(std::string_view n) { return n == "BasedOn" || n == "AppliedFont" || n == "Leading"; }
// Lists written as Properties children, kept as the number of their items:
// tab stops, nested, line and GREP styles.
bool isListProperty(std::string_view n) {
  return n == "TabList" || n == "AllNestedStyles" || n == "AllLineStyles" || n == "AllGREPStyles";
}

// `view` with the values `own` writes laid over it.
void layOver(formatView& view, const formatAttrs& own) {
  for (const auto& [k, v] : own.items) view[k] = &v;
}

formatView viewOf(const formatAttrs& own) {
  formatView v{};
  layOver(v, own);
  return v;
}

// A number as written; nullopt when absent or unreadable (an odd value
// loses only that attribute).
std::optional<double> numberOf(const formatView& f, key k) {
  if (f[k] == nullptr || f[k]->empty()) return std::nullopt;
  if (*f[k] == "0") return 0.0;  // by far the most written value
  auto n = parseXMLNumber(*f[k]);
  if (!n) return std::nullopt;
  return *n;
}

bool isTrue(const formatView& f, key k) { return f[k] != nullptr && *f[k] == "true"; }

// Attributes read only to count what the document cannot hold: a range
// writing one makes no paragraph style of its own.
bool lossOnly(std::size_t k) {
  return k == kStartParagraph || k == kKeepLinesTogether || k == kAlignToBaseline || k == kParagraphBreakType ||
         k == kLigatures || k == kNoBreak || k == kSpanColumnType || k == kSkew || k == kCharacterRotation;
}

// The kind of break a StartParagraph or ParagraphBreakType value asks for;
// empty for none ("Anywhere") or a value not known.
std::string_view breakLoss(const std::string* v) {
  if (v == nullptr) return {};
  if (*v == "NextColumn") return kLossColumnBreaks;
  if (*v == "NextFrame") return kLossFrameBreaks;
  if (*v == "NextPage") return kLossPageBreaks;
  if (*v == "NextOddPage" || *v == "NextEvenPage") return kLossOddEvenPageBreaks;
  return {};
}

std::optional<double> positiveNumber(const formatView& f, key k) {
  std::optional<double> v = numberOf(f, k);
  return v && *v > 0 ? v : std::nullopt;
}

// The kerning method as the document names it: "metrics" (the font's
// kerning pairs, what text has when nothing sets it), "optical" or "none";
// another method keeps its name as written.
std::string kerningMethod(std::string_view v) {
  if (v.starts_with("$ID/")) v.remove_prefix(4);
  std::string lower;
  for (char c : v) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("optical") != std::string::npos) return "optical";
  if (lower.find("metric") != std::string::npos) return "metrics";
  if (lower == "none") return "none";
  return lower;
}

// Whether a value is the one text has when nothing sets it: no indent, no
// tracking, no caps, full width, ... Size, font and leading have no neutral
// value: whatever is set is written.
bool neutral(std::size_t k, std::string_view v) {
  if (v.empty()) return true;
  if (v == "0") return k != kHorizontalScale && k != kVerticalScale && k != kFillTint && k != kStrokeTint;
  auto number = [&]() -> std::optional<double> {
    auto n = parseXMLNumber(v);
    return n ? std::optional<double>(*n) : std::nullopt;
  };
  switch (k) {
    case kFillColor:
    case kStrokeColor:
      return v == "None" || v == "Swatch/None";
    case kCapitalization:
    case kPosition:
      return v == "Normal";
    case kStartParagraph:
    case kParagraphBreakType:
      return v == "Anywhere";
    case kSpanColumnType:
      return v == "SingleColumn";
    case kLigatures:
      return v != "false";
    case kUnderline:
    case kStrikeThru:
    case kKeepAllLinesTogether:
    case kKeepLinesTogether:
    case kAlignToBaseline:
    case kNoBreak:
    case kRuleAbove:
    case kRuleBelow:
    case kParagraphBorderOn:
    case kParagraphShadingOn:
      return v != "true";
    case kJustification:
      return v == "LeftAlign";
    case kKerningMethod:
      return kerningMethod(v) == "metrics";
    case kHorizontalScale:
    case kVerticalScale: {
      auto n = number();
      return !n || *n == 100;
    }
    case kFillTint:
    case kStrokeTint: {
      auto n = number();
      return !n || *n < 0 || *n >= 100;
    }
    case kSpaceBefore:
    case kSpaceAfter:
    case kLeftIndent:
    case kRightIndent:
    case kFirstLineIndent:
    case kTracking:
    case kKerningValue:
    case kBaselineShift:
    case kKeepWithNext:
    case kDropCapLines:
    case kDropCapCharacters:
    case kSkew:
    case kCharacterRotation: {
      auto n = number();
      return !n || *n == 0;
    }
    default:
      return false;
  }
}

// Whether attribute `k` of `own` is written: a value that is not neutral
// always; a neutral one where `base` gives another, not neutral, value.
bool written(const formatView& own, const formatView& base, key k) {
  const std::string* v = own[k];
  if (v == nullptr) return false;
  if (!neutral(k, *v)) return true;
  const std::string* b = base[k];
  return b != nullptr && b != v && *b != *v && !neutral(k, *b);
}

// A colour with its tint (percent; -1 or 100 is the colour's own strength).
std::optional<document::Color> tintedRef(std::string_view ref, const std::string* tint, colorTable* colors,
                                         ImportReport& report) {
  std::optional<document::Color> c = resolveColorRef(colors, ref, report);
  if (c && tint != nullptr && *tint != "-1" && *tint != "100") {
    std::vector<double> t = parseFloatList(*tint);
    if (!t.empty() && t[0] >= 0 && t[0] < 100) c = tintedColor(*c, t[0] / 100);
  }
  return c;
}

}  // namespace

std::string languageTag(std::string_view name) {
  if (name.starts_with("Language/")) name.remove_prefix(9);
  if (name.starts_with("$ID/")) name.remove_prefix(4);
  name = base::TrimSpace(name);
  if (name.empty() || name.starts_with('[')) return {};  // "[No Language]"
  // Written as a locale ("de_DE_2006", "ko_KR"): its language and region.
  if (name.size() >= 2 && name.find(':') == std::string_view::npos && name.find(' ') == std::string_view::npos) {
    std::string_view lang = name.substr(0, name.find('_'));
    if (lang.size() == 2 || lang.size() == 3) {
      std::string out(lang);
      std::size_t at = name.find('_');
      if (at != std::string_view::npos) {
        std::string_view region = name.substr(at + 1, 2);
        if (region.size() == 2 && std::isupper(static_cast<unsigned char>(region[0])) &&
            std::isupper(static_cast<unsigned char>(region[1]))) {
          out += '-';
          out += region;
        }
      }
      return out;
    }
  }
  // Written by its name ("English: USA", "German: 2006 Reform").
  static const std::map<std::string_view, std::string_view, std::less<>> kNames = {
      {"English: USA", "en-US"},
      {"English: USA Legal", "en-US"},
      {"English: USA Medical", "en-US"},
      {"English: UK", "en-GB"},
      {"English: Canadian", "en-CA"},
      {"German: Traditional", "de-DE"},
      {"German: Reformed", "de-DE"},
      {"German: 2006 Reform", "de-DE"},
      {"German: 1996 Reform", "de-DE"},
      {"German: Swiss", "de-CH"},
      {"German: Swiss 2006 Reform", "de-CH"},
      {"German: Austria 2006 Reform", "de-AT"},
      {"French: Canadian", "fr-CA"},
      {"French: Swiss", "fr-CH"},
      {"Portuguese: Brazilian", "pt-BR"},
      {"Portuguese: Orthographic Agreement", "pt-PT"},
      {"Spanish: Castilian", "es-ES"},
      {"Spanish: Latin America", "es-419"},
      {"Dutch: 2005 Reform", "nl-NL"},
      {"Dutch: Old Rules", "nl-NL"},
      {"Norwegian: Bokmal", "nb"},
      {"Norwegian: Nynorsk", "nn"},
      {"Chinese: Simplified", "zh-Hans"},
      {"Chinese: Traditional", "zh-Hant"},
  };
  if (auto it = kNames.find(name); it != kNames.end()) return std::string(it->second);
  static const std::map<std::string_view, std::string_view, std::less<>> kPrimary = {
      {"Arabic", "ar"},     {"Bulgarian", "bg"}, {"Catalan", "ca"},   {"Chinese", "zh"},    {"Croatian", "hr"},
      {"Czech", "cs"},      {"Danish", "da"},    {"Dutch", "nl"},     {"English", "en"},    {"Estonian", "et"},
      {"Finnish", "fi"},    {"French", "fr"},    {"German", "de"},    {"Greek", "el"},      {"Hebrew", "he"},
      {"Hungarian", "hu"},  {"Italian", "it"},   {"Japanese", "ja"},  {"Korean", "ko"},     {"Latvian", "lv"},
      {"Lithuanian", "lt"}, {"Norwegian", "no"}, {"Polish", "pl"},    {"Portuguese", "pt"}, {"Romanian", "ro"},
      {"Russian", "ru"},    {"Slovak", "sk"},    {"Slovenian", "sl"}, {"Spanish", "es"},    {"Swedish", "sv"},
      {"Thai", "th"},       {"Turkish", "tr"},   {"Ukrainian", "uk"}, {"Hindi", "hi"},      {"Vietnamese", "vi"},
  };
  std::string_view primary = name.substr(0, name.find(':'));
  if (auto it = kPrimary.find(base::TrimSpace(primary)); it != kPrimary.end()) return std::string(it->second);
  // A language this table does not know keeps its name as written.
  return std::string(name);
}

namespace {

// Whether `own` changes the tint of the colour `base` gives.
bool tintChanged(const formatView& own, const formatView& base, key tint) {
  const std::string* v = own[tint];
  if (v == nullptr || v == base[tint]) return false;
  if (base[tint] == nullptr) return !neutral(tint, *v);
  return *v != *base[tint] && !(neutral(tint, *v) && neutral(tint, *base[tint]));
}

// The character attributes of `own` over `base` into `a` (see written);
// `any` turns true when one is set. A colour takes the tint `own` gives; a
// tint alone applies to the colour `base` gives. With `keep`, the values it
// holds (those a character style sets itself) are written even when
// neutral: a character style that resets tracking, caps or underline
// overrides what the paragraph gives.
void setCharAttrs(const formatView& own, const formatView& base, document::CharAttrs& a, colorTable* colors,
                  ImportReport& report, bool& any, const formatView* keep = nullptr) {
  auto has = [&](key k) {
    return written(own, base, k) || (keep != nullptr && (*keep)[k] != nullptr && own[k] == (*keep)[k]);
  };
  if (auto size = positiveNumber(own, kPointSize)) {
    a.font_size = *size;
    any = true;
  }
  if (own[kAppliedFont] != nullptr && !own[kAppliedFont]->empty()) {
    a.font_family = *own[kAppliedFont];
    any = true;
  }
  if (own[kFontStyle] != nullptr && !own[kFontStyle]->empty()) {
    a.font_style = *own[kFontStyle];
    any = true;
  }
  if (own[kLeading] != nullptr && !own[kLeading]->empty()) {
    if (auto v = positiveNumber(own, kLeading)) {
      a.leading = *v;
      any = true;
    } else if (*own[kLeading] == "Auto" && positiveNumber(base, kLeading)) {
      // Auto leading under a fixed one: the auto value at this size.
      double size = positiveNumber(own, kPointSize).value_or(positiveNumber(base, kPointSize).value_or(12));
      double percent = positiveNumber(own, kAutoLeading).value_or(positiveNumber(base, kAutoLeading).value_or(120));
      a.leading = size * percent / 100;
      any = true;
    }
  }
  if (has(kFillColor) && !neutral(kFillColor, *own[kFillColor])) {
    a.fill_color = tintedRef(*own[kFillColor], own[kFillTint], colors, report);
    any = true;
  } else if (own[kFillColor] == nullptr && base[kFillColor] != nullptr && !neutral(kFillColor, *base[kFillColor]) &&
             tintChanged(own, base, kFillTint)) {
    a.fill_color = tintedRef(*base[kFillColor], own[kFillTint], colors, report);
    any = true;
  }
  if (has(kStrokeColor) && !neutral(kStrokeColor, *own[kStrokeColor])) {
    a.stroke_color = tintedRef(*own[kStrokeColor], own[kStrokeTint], colors, report);
    any = true;
    if (auto w = positiveNumber(own, kStrokeWeight); a.stroke_color && w) a.stroke_width = *w;
  }
  if (has(kTracking)) {
    a.tracking = numberOf(own, kTracking).value_or(0);
    any = true;
  }
  if (has(kBaselineShift)) {
    a.baseline_shift = numberOf(own, kBaselineShift).value_or(0);
    any = true;
  }
  if (has(kUnderline)) {
    a.underline = isTrue(own, kUnderline);
    any = true;
  }
  if (has(kStrikeThru)) {
    a.strikethrough = isTrue(own, kStrikeThru);
    any = true;
  }
  if (own[kAppliedLanguage] != nullptr && has(kAppliedLanguage)) {
    if (std::string tag = languageTag(*own[kAppliedLanguage]); !tag.empty()) {
      a.language = std::move(tag);
      any = true;
    }
  }
  if (has(kKerningMethod) && !own[kKerningMethod]->empty()) {
    a.kerning = kerningMethod(*own[kKerningMethod]);
    any = true;
  }
  if (has(kCapitalization)) {
    const std::string& v = *own[kCapitalization];
    const std::string* b = base[kCapitalization];
    const bool all = v == "AllCaps", small = v == "SmallCaps" || v == "CapToSmallCap";
    const bool reset = keep != nullptr && own[kCapitalization] == (*keep)[kCapitalization];
    if (all || reset || (b != nullptr && *b == "AllCaps")) a.all_caps = all;
    if (small || reset || (b != nullptr && (*b == "SmallCaps" || *b == "CapToSmallCap"))) a.small_caps = small;
    any = true;
  }
  if (has(kPosition)) {
    const std::string& v = *own[kPosition];
    const std::string* b = base[kPosition];
    const bool sup = v == "Superscript" || v == "OTSuperscript", sub = v == "Subscript" || v == "OTSubscript";
    const bool reset = keep != nullptr && own[kPosition] == (*keep)[kPosition];
    if (sup || reset || (b != nullptr && (*b == "Superscript" || *b == "OTSuperscript"))) a.superscript = sup;
    if (sub || reset || (b != nullptr && (*b == "Subscript" || *b == "OTSubscript"))) a.subscript = sub;
    any = true;
  }
}

// The paragraph attributes of `own` over `base` into `ps`.
void setParagraphAttrs(const formatView& own, const formatView& base, document::ParagraphStyle& ps) {
  ps.alignment = mapAlignment(own[kJustification] != nullptr ? std::string_view(*own[kJustification])
                                                              : std::string_view());
  auto length = [&](key k, std::optional<double>& out) {
    if (written(own, base, k)) out = numberOf(own, k).value_or(0);
  };
  length(kSpaceBefore, ps.space_before);
  length(kSpaceAfter, ps.space_after);
  length(kLeftIndent, ps.indent_left);
  length(kRightIndent, ps.indent_right);
  length(kFirstLineIndent, ps.indent_first);
  if (auto v = positiveNumber(own, kLeading)) {
    ps.line_spacing = document::LineSpacing{"exact", *v};
  } else if (own[kLeading] != nullptr || own[kAutoLeading] != nullptr) {
    // Auto leading: a multiple of the largest type on the line.
    ps.line_spacing = document::LineSpacing{"proportional", positiveNumber(own, kAutoLeading).value_or(120) / 100};
  }
  ps.keep_with_next = positiveNumber(own, kKeepWithNext).has_value();
  ps.keep_together = isTrue(own, kKeepAllLinesTogether);
}

// The records of a GREP or nested style list, for styleRecordsOf: the
// text of each field a record writes, as "name=value", fields separated by
// 0x1f and records by 0x1e (neither may appear in XML text).
std::string styleRecords(const xmlElement& list) {
  std::string out;
  for (const xmlElement* item : list.childrenNamed("ListItem")) {
    if (!out.empty()) out += '\x1e';
    bool first = true;
    for (const xmlElement& f : item->children) {
      if (!first) out += '\x1f';
      first = false;
      out += f.local;
      out += '=';
      out += f.text;
    }
    if (first) out += '=';  // a record without fields still counts
  }
  return out;
}

bool spineRelative(const formatView& f) {
  const std::string* j = f[kJustification];
  return j != nullptr && (*j == "ToBindingSide" || *j == "AwayFromBindingSide");
}

constexpr std::string_view kRootParagraph = "ParagraphStyle/$ID/[No paragraph style]";
constexpr std::string_view kRootCharacter = "CharacterStyle/$ID/[No character style]";
// A style chain loops or runs long only in a damaged package.
constexpr int kMaxChain = 64;

void collectFontOf(document::Document& doc, const formatView& f) {
  if (f[kAppliedFont] != nullptr) {
    collectFont(doc, *f[kAppliedFont], f[kFontStyle] != nullptr ? std::string_view(*f[kFontStyle]) : std::string_view());
  }
}

const std::string* basedOn(const formatView& own) {
  const std::string* b = own[kBasedOn];
  return b != nullptr && !b->empty() && *b != "n" ? b : nullptr;
}

}  // namespace

void readFormatAttrs(const xmlElement& e, formatAttrs& out) {
  for (const xmlAttr& a : e.attrs) {
    if (std::size_t k = formatKeyOf(a.local); k < kFormatKeys) out.set(k, a.value);
  }
  for (const xmlElement* p : e.childrenNamed("Properties")) {
    for (const xmlElement& c : p->children) {
      if (isPropertyName(c.local)) {
        out.set(formatKeyOf(c.local), c.text);
      } else if (c.local == "AllGREPStyles" || c.local == "AllNestedStyles") {
        out.set(formatKeyOf(c.local), styleRecords(c));
      } else if (isListProperty(c.local)) {
        out.set(formatKeyOf(c.local), std::to_string(c.childrenNamed("ListItem").size()));
      }
    }
  }
}

void textFormatting::addStyles(idmlStyles& styles) {
  for (idmlParagraphStyle& s : styles.ParagraphStyles) {
    auto& [own, view] = paragraph_[s.Self];
    own = std::move(s.Format);
    if (!s.BasedOnRef.empty()) own.set(kBasedOn, s.BasedOnRef);
    view = viewOf(own);
  }
  for (idmlCharStyle& s : styles.CharacterStyles) {
    auto& [own, view] = character_[s.Self];
    own = std::move(s.Format);
    view = viewOf(own);
  }
  // What was resolved before may change with these styles.
  spine_.clear();
  resolvedParagraph_.clear();
  resolvedCharacter_.clear();
  byID_.clear();
  inherited_.clear();
  made_.clear();
  madeFormats_.clear();
}

const formatView& textFormatting::resolved(bool paragraph, std::string_view self) {
  auto& cache = paragraph ? resolvedParagraph_ : resolvedCharacter_;
  if (auto it = cache.find(self); it != cache.end()) return it->second;
  const auto& styles = paragraph ? paragraph_ : character_;
  const std::string_view root = paragraph ? kRootParagraph : kRootCharacter;
  const std::string_view kind = paragraph ? "ParagraphStyle/" : "CharacterStyle/";
  std::vector<const formatView*> chain;
  formatView out{};
  std::string at(self);
  for (int steps = 0; steps < kMaxChain && !at.empty(); ++steps) {
    if (steps > 0) {
      // A base resolved before ends the walk.
      if (auto done = cache.find(at); done != cache.end()) {
        out = done->second;
        break;
      }
    }
    auto it = styles.find(at);
    if (it == styles.end() && !at.starts_with(kind)) it = styles.find(std::string(kind) + at);
    if (it == styles.end()) break;
    const formatView& own = it->second.second;
    if (std::find(chain.begin(), chain.end(), &own) != chain.end()) break;
    chain.push_back(&own);
    if (const std::string* based = basedOn(own)) {
      at = *based;
    } else {
      // A style based on nothing is based on the root style.
      at = it->first == root ? std::string() : std::string(root);
    }
  }
  for (auto c = chain.rbegin(); c != chain.rend(); ++c) {
    for (std::size_t i = 0; i < kFormatKeys; ++i) {
      if ((**c)[i] != nullptr) out[i] = (**c)[i];
    }
  }
  out[kBasedOn] = nullptr;
  return cache.emplace(std::string(self), out).first->second;
}

void textFormatting::applyStyles(document::Document& doc, colorTable* colors, ImportReport& report) {
  static const formatView kNone{};
  auto baseOf = [&](bool paragraph, const std::string& self, const formatView& own) -> const formatView& {
    const std::string_view root = paragraph ? kRootParagraph : kRootCharacter;
    if (const std::string* based = basedOn(own)) return resolved(paragraph, *based);
    return self == root ? kNone : resolved(paragraph, root);
  };
  for (const auto& [self, own] : paragraph_) {
    auto it = doc.paragraph_styles.find(sanitizeID(self));
    if (it == doc.paragraph_styles.end()) continue;
    document::ParagraphStyle& ps = it->second;
    const formatView& f = resolved(true, self);
    const formatView& base = baseOf(true, self, own.second);
    ps.alignment.reset();
    ps.space_before = ps.space_after = ps.indent_left = ps.indent_right = ps.indent_first = std::nullopt;
    ps.line_spacing.reset();
    setParagraphAttrs(f, base, ps);
    if (spineRelative(f)) spine_[ps.id] = true;
    document::CharAttrs def;
    bool any = false;
    setCharAttrs(f, base, def, colors, report, any);
    ps.default_char.reset();
    if (any) ps.default_char = std::move(def);
    collectFontOf(doc, f);
    byID_[ps.id] = &f;
  }
  // The document's language: that of the root paragraph style, which every
  // text has unless its styles or runs say otherwise.
  if (paragraph_.contains(kRootParagraph)) {
    const formatView& root = resolved(true, kRootParagraph);
    if (root[kAppliedLanguage] != nullptr) {
      if (std::string tag = languageTag(*root[kAppliedLanguage]); !tag.empty()) doc.meta.language = tag;
    }
  }
  for (const auto& [self, own] : character_) {
    auto it = doc.character_styles.find(sanitizeID(self));
    if (it == doc.character_styles.end()) continue;
    const formatView& f = resolved(false, self);
    const formatView& base = baseOf(false, self, own.second);
    // What the style and its bases set themselves, the root style aside:
    // over a paragraph, a neutral value of these counts too.
    formatView keep = f;
    if (self != kRootCharacter) {
      const formatView& root = resolved(false, kRootCharacter);
      for (std::size_t i = 0; i < kFormatKeys; ++i) {
        if (keep[i] == root[i]) keep[i] = nullptr;
      }
    }
    document::CharAttrs attrs;
    bool any = false;
    setCharAttrs(f, base, attrs, colors, report, any, self != kRootCharacter ? &keep : nullptr);
    it->second.EditAttrs() = std::move(attrs);
    collectFontOf(doc, f);
  }
}

std::string textFormatting::paragraphStyleOf(document::Document& doc, const idmlParagraphRun& range,
                                             int64_t paragraphs, colorTable* colors, ImportReport& report,
                                             lossTally* losses) {
  const std::string baseID = sanitizeID(range.AppliedParagraphStyle);
  const formatView& style = resolved(true, range.AppliedParagraphStyle);
  if (!byID_.contains(baseID)) byID_[baseID] = &style;
  std::string id = baseID;
  const formatView* effective = &style;
  formatAttrs local;
  std::string key;
  for (const auto& [i, v] : range.Format.items) {
    if (i >= kBasedOn || lossOnly(i)) continue;
    const std::string* s = style[i];
    if (s != nullptr && *s == v) continue;
    if (s == nullptr && neutral(i, v)) continue;
    local.set(i, v);
    key += '\x1f' + std::to_string(i) + '=' + v;
  }
  if (!local.empty()) {
    key.insert(0, range.AppliedParagraphStyle);
    if (auto made = made_.find(key); made != made_.end()) {
      id = made->second;
    } else {
      do {
        id = (baseID.empty() ? std::string("ParagraphStyle") : baseID) + "_local" + std::to_string(++madeCount_);
      } while (doc.paragraph_styles.contains(id));
      auto& [own, view] = madeFormats_[id];
      own = std::move(local);
      view = style;
      layOver(view, own);
      document::ParagraphStyle ps;
      ps.id = id;
      auto applied = doc.paragraph_styles.find(baseID);
      ps.name = applied != doc.paragraph_styles.end() ? applied->second.name : range.AppliedParagraphStyle;
      ps.based_on = baseID;
      setParagraphAttrs(view, style, ps);
      if (spineRelative(view)) spine_[id] = true;
      document::CharAttrs def;
      bool any = false;
      setCharAttrs(view, style, def, colors, report, any);
      if (any) ps.default_char = std::move(def);
      collectFontOf(doc, view);
      doc.paragraph_styles[id] = std::move(ps);
      byID_[id] = &view;
      made_[key] = id;
    }
    effective = byID_[id];
  }
  if (losses != nullptr && paragraphs > 0) {
    formatView f = *effective;
    for (const auto& [i, v] : range.Format.items) {
      if (lossOnly(i)) f[i] = &v;
    }
    const std::string* j = f[kJustification];
    if (j != nullptr && (*j == "CenterJustified" || *j == "RightJustified" || *j == "FullyJustified")) {
      losses->add(kLossLastLine, paragraphs);
    }
    if (isTrue(f, kRuleAbove) || isTrue(f, kRuleBelow)) losses->add(kLossRules, paragraphs);
    if (isTrue(f, kParagraphBorderOn) || isTrue(f, kParagraphShadingOn)) losses->add(kLossBorders, paragraphs);
    if (positiveNumber(f, kDropCapLines) && positiveNumber(f, kDropCapCharacters)) {
      losses->add(kLossDropCaps, paragraphs);
    }
    if (positiveNumber(f, kTabList)) losses->add(kLossTabStops, paragraphs);
    if (positiveNumber(f, kAllLineStyles)) losses->add(kLossLineStyles, paragraphs);
    if (std::string_view kind = breakLoss(f[kStartParagraph]); !kind.empty()) losses->add(kind, paragraphs);
    // Lines kept at a paragraph's start and end (rather than all of them).
    if (isTrue(f, kKeepLinesTogether) && !isTrue(f, kKeepAllLinesTogether)) losses->add(kLossKeepLines, paragraphs);
    if (isTrue(f, kAlignToBaseline)) losses->add(kLossBaselineGrid, paragraphs);
    if (f[kSpanColumnType] != nullptr && !neutral(kSpanColumnType, *f[kSpanColumnType])) {
      losses->add(kLossSpanColumns, paragraphs);
    }
  }
  return id;
}

const formatView& textFormatting::inherited(std::string_view paragraphStyleID, std::string_view characterStyle) {
  std::string key(paragraphStyleID);
  key += '\x1f';
  key += characterStyle;
  if (auto it = inherited_.find(key); it != inherited_.end()) return it->second;
  formatView out{};
  if (auto p = byID_.find(paragraphStyleID); p != byID_.end()) out = *p->second;
  const formatView& c = resolved(false, characterStyle);
  for (std::size_t i = 0; i < kFormatKeys; ++i) {
    if (c[i] != nullptr) out[i] = c[i];
  }
  return inherited_.emplace(std::move(key), out).first->second;
}

std::optional<document::CharAttrs> textFormatting::runOverrides(const idmlCharRun& run,
                                                                std::string_view paragraphStyleID,
                                                                colorTable* colors, ImportReport& report,
                                                                lossTally* losses) {
  const formatView& base = inherited(paragraphStyleID, run.AppliedCharacterStyle);
  const formatView own = viewOf(run.Format);
  if (losses != nullptr) {
    for (key k : {kHorizontalScale, kVerticalScale}) {
      const std::string* v = own[k] != nullptr ? own[k] : base[k];
      if (v != nullptr && !neutral(k, *v)) {
        losses->add(kLossTextScale);
        break;
      }
    }
  }
  if (losses != nullptr && own[kKerningValue] != nullptr && !neutral(kKerningValue, *own[kKerningValue])) {
    losses->add(kLossManualKerning);
  }
  if (losses != nullptr) {
    auto either = [&](key k) { return own[k] != nullptr ? own[k] : base[k]; };
    // A forced break is written on the run holding its paragraph break.
    if (std::string_view kind = breakLoss(own[kParagraphBreakType]); !kind.empty()) losses->add(kind);
    if (const std::string* v = either(kLigatures); v != nullptr && !neutral(kLigatures, *v)) {
      losses->add(kLossLigaturesOff);
    }
    if (isTrue(own, kNoBreak) || (own[kNoBreak] == nullptr && isTrue(base, kNoBreak))) losses->add(kLossNoBreak);
    for (key k : {kSkew, kCharacterRotation}) {
      if (const std::string* v = either(k); v != nullptr && !neutral(k, *v)) {
        losses->add(kLossSkewRotation);
        break;
      }
    }
  }
  document::CharAttrs a;
  bool any = false;
  if (!run.Format.empty()) setCharAttrs(own, base, a, colors, report, any);
  // A character style that sets a tint without a colour tints the colour
  // the paragraph gives; the document's character style cannot say so.
  if (!a.fill_color && own[kFillColor] == nullptr && own[kFillTint] == nullptr && !run.AppliedCharacterStyle.empty()) {
    const formatView& c = resolved(false, run.AppliedCharacterStyle);
    const formatView& root = resolved(false, kRootCharacter);
    if (c[kFillTint] != nullptr && c[kFillTint] != root[kFillTint] &&
        (c[kFillColor] == nullptr || c[kFillColor] == root[kFillColor]) && base[kFillColor] != nullptr &&
        !neutral(kFillColor, *base[kFillColor]) && !neutral(kFillTint, *c[kFillTint])) {
      a.fill_color = tintedRef(*base[kFillColor], c[kFillTint], colors, report);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return a;
}

const formatView* textFormatting::paragraphFormat(std::string_view paragraphStyleID) const {
  auto it = byID_.find(paragraphStyleID);
  return it != byID_.end() ? it->second : nullptr;
}

void textFormatting::mirrorSpineAlignment(document::Document& doc, const std::map<std::string, bool>& leftHand) {
  if (spine_.empty() || leftHand.empty()) return;
  std::map<std::string, std::string> mirrored;  // style id -> its left-hand twin
  for (const auto& [storyID, left] : leftHand) {
    auto story = doc.stories.find(storyID);
    if (!left || story == doc.stories.end() || !story->second.paragraphs) continue;
    for (document::Paragraph& p : *story->second.paragraphs) {
      const std::string ref = p.style_ref.str();
      if (!spine_.contains(ref)) continue;
      auto done = mirrored.find(ref);
      if (done == mirrored.end()) {
        auto style = doc.paragraph_styles.find(ref);
        if (style == doc.paragraph_styles.end()) continue;
        document::ParagraphStyle twin = style->second;
        std::string id = ref + "_lefthand";
        while (doc.paragraph_styles.contains(id)) id += "_";
        twin.id = id;
        twin.based_on = ref;
        if (twin.alignment == document::kAlignLeft) {
          twin.alignment = std::string(document::kAlignRight);
        } else if (twin.alignment == document::kAlignRight) {
          twin.alignment = std::string(document::kAlignLeft);
        }
        doc.paragraph_styles.emplace(id, std::move(twin));
        done = mirrored.emplace(ref, id).first;
      }
      p.style_ref = done->second;
    }
  }
}

}  // namespace folivant::idml
