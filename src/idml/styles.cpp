// Paragraph and character styles of a Styles part, and the font list.
#include "idml/resources.h"

namespace folivant::idml {
namespace {

// Drops U+0020 only; tabs and other white space stay in the result.
std::string withoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

// The id of a style named by a reference, which the Properties form writes
// without the kind ("$ID/[No paragraph style]").
std::string styleID(std::string_view ref, std::string_view kind) {
  // A reference with the kind and one without it give the same id: "ParagraphStyle/Body" and
  // "Body" both become sanitizeID("ParagraphStyle/Body"). That form matches the ids importStyles
  // makes from Self.
  return sanitizeID(ref.starts_with(kind) ? std::string(ref) : std::string(kind) + std::string(ref));
}

}  // namespace

// Adds a font once, under a key built from family and style: "Minion Pro" with "Bold Italic" gives
// "MinionPro-BoldItalic". The import calls this for style after style, so repeats are normal and
// the first entry stays.
void collectFont(document::Document& doc, std::string_view family, std::string_view style) {
  if (family.empty()) return;
  std::string key = withoutBlanks(family);
  // "Regular" and an empty style share the bare family key, so whichever arrives first decides the
  // style stored in the entry.
  if (!style.empty() && style != "Regular") key += "-" + withoutBlanks(style);
  if (doc.fonts.contains(key)) return;
  document::FontRef ref;
  ref.family = std::string(family);
  // Copied here because the key itself is moved into the map below.
  ref.postscript_name = key;
  ref.style = std::string(style);
  doc.fonts.emplace(std::move(key), std::move(ref));
}

// Spine-relative values are read as on a right-hand page: AwayFromBindingSide gives right, and
// ToBindingSide falls through to left. mirrorSpineAlignment swaps the two later for left-hand
// stories. An empty or unknown value also gives left.
std::string mapAlignment(std::string_view justification) {
  if (justification == "RightAlign" || justification == "AwayFromBindingSide") {
    return std::string(document::kAlignRight);
  }
  if (justification == "CenterAlign") return std::string(document::kAlignCenter);
  // Justified text, whatever its last line does.
  if (justification == "LeftJustified" || justification == "RightJustified" ||
      justification == "CenterJustified" || justification == "FullyJustified") {
    return std::string(document::kAlignJustify);
  }
  return std::string(document::kAlignLeft);
}

// The parameter only picks the overload. The returned predicate sees an element's path of local
// names, root first, and answers by that path alone. An element that decodeXMLRecord or
// readFormatAttrs looks for must be accepted here, and so must its parents.
xmlKeep xmlKeepFor(idmlStyles*) {
  // Styles may sit in groups nested to any depth below the root group.
  return [](std::span<const std::string> path) {
    // The tests below index path[1], so a path needs two names to go on.
    if (path.size() < 2) return false;
    if (path[1] == "RootObjectStyleGroup") {
      // Object styles, through their groups, with their anchoring and base.
      std::size_t i = 2;
      while (i < path.size() && path[i] == "ObjectStyleGroup") ++i;
      // The path ends at the root group or at a nested group, which must be kept for the styles
      // inside it to be reached.
      if (i >= path.size()) return true;
      if (path[i] != "ObjectStyle") return false;
      if (i + 1 == path.size()) return true;
      if (i + 2 == path.size()) {
        return path[i + 1] == "AnchoredObjectSetting" || path[i + 1] == "Properties" ||
               path[i + 1] == "TextWrapPreference" || path[i + 1] == "TransparencySetting" ||
               path[i + 1] == "TextFramePreference";
      }
      // One level below the setting is kept under any name, BlendingSetting among them.
      if (i + 3 == path.size() && path[i + 1] == "TransparencySetting") return true;
      // A text frame preference's insets written as a list.
      if (path[i + 1] == "TextFramePreference") {
        // Depth tells these cases apart. With the style at i = 2,
        // Styles/RootObjectStyleGroup/ObjectStyle/TextFramePreference/Properties/InsetSpacing/ListItem
        // has seven names and passes by the i + 5 case.
        return (i + 3 == path.size() && path[i + 2] == "Properties") ||
               (i + 4 == path.size() && path[i + 3] == "InsetSpacing") ||
               (i + 5 == path.size() && path[i + 4] == "ListItem");
      }
      return i + 3 == path.size() && path[i + 1] == "Properties" && path[i + 2] == "BasedOn";
    }
    // This test and the three after it count from the end of the path, so the depth of the style
    // groups does not matter. Four names are the least that keep the owner's index above the root.
    if (path.size() >= 4 && path[path.size() - 2] == "Properties") {
      // A style's base, font and leading, and a paragraph style's list
      // settings, written as properties.
      const std::string& owner = path[path.size() - 3];
      const std::string& name = path.back();
      if (name == "BasedOn" || name == "AppliedFont" || name == "Leading") {
        return owner == "ParagraphStyle" || owner == "CharacterStyle";
      }
      return owner == "ParagraphStyle" && (name == "BulletChar" || name == "NumberingFormat" ||
                                           name == "AppliedNumberingList" || name == "NumberingExpression" ||
                                           name == "TabList" || name == "AllNestedStyles" ||
                                           name == "AllLineStyles" || name == "AllGREPStyles");
    }
    // The items of those lists.
    if (path.size() >= 5 && path.back() == "ListItem" && path[path.size() - 3] == "Properties" &&
        path[path.size() - 4] == "ParagraphStyle") {
      const std::string& list = path[path.size() - 2];
      // readFormatAttrs needs the items of all four lists: it counts those of TabList and
      // AllLineStyles and reads the fields of the other two.
      return list == "TabList" || list == "AllNestedStyles" || list == "AllLineStyles" || list == "AllGREPStyles";
    }
    // The fields of nested and GREP style records, which are applied.
    if (path.size() >= 6 && path[path.size() - 2] == "ListItem" && path[path.size() - 4] == "Properties" &&
        path[path.size() - 5] == "ParagraphStyle") {
      const std::string& list = path[path.size() - 3];
      // styleRecords turns these fields into text. Fields of tab stops and line styles end at the
      // group loop below, which rejects them because ParagraphStyle is not a group name.
      return list == "AllNestedStyles" || list == "AllGREPStyles";
    }
    if (path.size() >= 3 && path.back() == "Properties") {
      return path[path.size() - 2] == "ParagraphStyle" || path[path.size() - 2] == "CharacterStyle";
    }
    const bool para = path[1] == "RootParagraphStyleGroup";
    if (!para && path[1] != "RootCharacterStyleGroup") return false;
    const std::string_view group = para ? "ParagraphStyleGroup" : "CharacterStyleGroup";
    const std::string_view style = para ? "ParagraphStyle" : "CharacterStyle";
    // Checks the names between the root group and the last one, which must be groups of the same
    // kind. The last name is left to the return below; for a root group alone the loop does not
    // run.
    for (std::size_t i = 2; i + 1 < path.size(); ++i) {
      if (path[i] != group) return false;
    }
    return path.size() == 2 || path.back() == group || path.back() == style;
  };
}

namespace {

// The styles named `style` below `root`, through groups named `group`, in
// document order; groups may nest as deep as the XML reader allows.
std::vector<const xmlElement*> stylesIn(const xmlElement& root, std::string_view group, std::string_view style) {
  std::vector<const xmlElement*> out;
  // The callback's answer says whether to go into the element: a match is taken without looking
  // inside it, and only groups are entered.
  walkXMLElements(root, [&](const xmlElement& c) {
    if (c.local == style) {
      out.push_back(&c);
      return false;
    }
    return c.local == group;
  });
  return out;
}

// The pointers lead into the XML tree, so `root` must outlive the result. Several root groups of
// one name are joined in document order.
std::vector<const xmlElement*> stylesUnder(const xmlElement& root, std::string_view rootGroup, std::string_view group,
                                           std::string_view style) {
  std::vector<const xmlElement*> out;
  for (const xmlElement* g : root.childrenNamed(rootGroup)) {
    std::vector<const xmlElement*> found = stylesIn(*g, group, style);
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

}  // namespace

// Appends to the lists in `out` without clearing them. An error returns at once and leaves the
// records read so far, the failing one included, so a caller should use `out` only on success, as
// importStyles does.
base::Status decodeXMLRecord(const xmlElement& root, idmlStyles* out) {
  FV_TRY(expectRoot(root, "Styles", kPackagingNS));
  for (const xmlElement* e : stylesUnder(root, "RootParagraphStyleGroup", "ParagraphStyleGroup", "ParagraphStyle")) {
    idmlParagraphStyle& s = out->ParagraphStyles.emplace_back();
    // An error from this reader ends the whole decode, unlike the lenient reads of object styles
    // further down.
    FV_TRY(attrReader(*e)
               .text("Self", &s.Self)
               .text("Name", &s.Name)
               .text("BasedOn", &s.BasedOn)
               .text("Justification", &s.Justification)
               .text("FontStyle", &s.FontStyle)
               .text("AppliedFont", &s.AppliedFont)
               .number("SpaceBefore", &s.SpaceBefore)
               .number("SpaceAfter", &s.SpaceAfter)
               .number("LeftIndent", &s.LeftIndent)
               .number("RightIndent", &s.RightIndent)
               .number("FirstLineIndent", &s.FirstLineIndent)
               .number("PointSize", &s.PointSize)
               .status());
    // The attribute wins over the Properties child, which counts only when the attribute is empty.
    // BasedOn itself keeps what the attribute held.
    s.BasedOnRef = s.BasedOn;
    if (s.BasedOnRef.empty()) {
      for (const xmlElement* b : e->path("Properties", "BasedOn")) s.BasedOnRef = b->text;
    }
    readListSettings(*e, s.List);
    // Keeps the attributes a second time as text, which is what textFormatting resolves through
    // the chain of bases.
    readFormatAttrs(*e, s.Format);
  }
  for (const xmlElement* e : stylesUnder(root, "RootObjectStyleGroup", "ObjectStyleGroup", "ObjectStyle")) {
    idmlObjectStyle& s = out->ObjectStyles.emplace_back();
    FV_TRY(attrReader(*e).text("Self", &s.Self).text("BasedOn", &s.BasedOn).status());
    // The Enable... switches land here too, where objectStyleAttr looks them up next to the values
    // they govern.
    for (const xmlAttr& a : e->attrs) s.Attrs[a.local] = a.value;
    for (const xmlElement* w : e->childrenNamed("TextWrapPreference")) {
      // Comes after the copy of the style's own attributes, so the child's value replaces one of
      // the same name.
      if (const xmlAttr* mode = w->attr("TextWrapMode")) s.Attrs["TextWrapMode"] = mode->value;
    }
    for (const xmlElement* t : e->childrenNamed("TextFramePreference")) readObjectFramePreferences(*t, s.Attrs);
    for (const xmlElement* t : e->childrenNamed("TransparencySetting")) {
      // Set even if the setting turns out to hold nothing, so such a style still ends the search
      // in objectStyleTransparency.
      s.HasTransparency = true;
      collectEffects(*t, false, s.Effects);
      for (const xmlElement* b : t->childrenNamed("BlendingSetting")) {
        // Read leniently: an odd value only loses the style's opacity.
        if (const xmlAttr* o = b->attr("Opacity")) {
          if (auto v = parseXMLNumber(o->value)) s.Opacity = *v;
        }
        if (const xmlAttr* m = b->attr("BlendMode")) s.BlendMode = m->value;
      }
    }
    if (s.BasedOn.empty()) {
      for (const xmlElement* b : e->path("Properties", "BasedOn")) s.BasedOn = b->text;
    }
    if (const xmlAttr* en = e->attr("EnableAnchoredObjectOptions")) {
      // Read leniently: an odd value only loses the style's anchoring.
      auto v = parseXMLBool(en->value);
      // Three states result: no attribute leaves this unset, which anchoringOf takes as enabled;
      // "true" enables; "false" or an unreadable value disables.
      s.AnchoringEnabled = v && *v;
    }
    for (const xmlElement* a : e->childrenNamed("AnchoredObjectSetting")) {
      for (const xmlAttr& attr : a->attrs) s.Anchoring[attr.local] = attr.value;
    }
  }
  for (const xmlElement* e : stylesUnder(root, "RootCharacterStyleGroup", "CharacterStyleGroup", "CharacterStyle")) {
    idmlCharStyle& s = out->CharacterStyles.emplace_back();
    FV_TRY(attrReader(*e)
               .text("Self", &s.Self)
               .text("Name", &s.Name)
               .text("BasedOn", &s.BasedOn)
               .text("FontStyle", &s.FontStyle)
               .text("AppliedFont", &s.AppliedFont)
               .number("PointSize", &s.PointSize)
               .status());
    // Also picks up a BasedOn written under Properties, which importStyles then reads from Format.
    readFormatAttrs(*e, s.Format);
  }
  return base::Ok();
}

// Takes the anchoring of the nearest style that has any and is enabled, as one set: styles in a
// chain are not merged. The item's own attributes are then laid over it name by name. Without
// styles the result is a copy of `own`.
std::map<std::string, std::string> anchoringOf(const objectStyleMap* styles, const std::string& style,
                                               const std::map<std::string, std::string>& own) {
  std::map<std::string, std::string> out;
  if (styles != nullptr) {
    std::string at = style;
    // A chain that loops or runs long ends the search.
    for (int steps = 0; steps < 64 && !at.empty(); ++steps) {
      auto it = styles->find(at);
      // A reference may lack the kind: "$ID/[None]" is found as "ObjectStyle/$ID/[None]".
      if (it == styles->end() && !at.starts_with("ObjectStyle/")) it = styles->find("ObjectStyle/" + at);
      if (it == styles->end()) break;
      const idmlObjectStyle& s = it->second;
      // A style with anchoring switched off does not end the search; its base is asked next.
      if (s.AnchoringEnabled.value_or(true) && !s.Anchoring.empty()) {
        out = s.Anchoring;
        break;
      }
      // An empty base ends the walk here, with no step to the root style as in objectStyleAttr.
      at = s.BasedOn;
    }
  }
  for (const auto& [k, v] : own) out[k] = v;
  return out;
}

namespace {

constexpr std::string_view kRootObjectStyle = "ObjectStyle/$ID/[None]";

// The category of an object style an item attribute belongs to, named by
// its Enable... switch.
std::string_view categoryOf(std::string_view attr) {
  if (attr.starts_with("Fill")) return "EnableFill";
  if (attr.starts_with("Stroke") || attr == "EndCap" || attr == "EndJoin" || attr == "MiterLimit") {
    return "EnableStroke";
  }
  // Searched anywhere in the name, since corner attributes carry the word in the middle, as in
  // "TopLeftCornerRadius". Names starting with Fill or Stroke have been settled before this.
  if (attr.find("Corner") != std::string_view::npos) return "EnableStrokeAndCornerOptions";
  if (attr == "TextWrapMode") return "EnableTextWrapAndOthers";
  if (attr == "InsetSpacing" || attr == "VerticalJustification" || attr == "AutoSizingType" ||
      attr == "FirstBaselineOffset" || attr == "MinimumFirstBaselineOffset" || attr == "TextColumnCount" ||
      attr == "TextColumnGutter") {
    return "EnableTextFrameGeneralOptions";
  }
  // An empty category means no switch governs the attribute, so objectStyleAttr takes its value as
  // it stands.
  return {};
}

}  // namespace

// Resolves one attribute at a time: the nearest style that writes it, with its category not
// switched off, gives the value. If a style writes FillColor but has EnableFill "false", the
// FillColor of its base is returned. nullopt means that no style reached gives one.
std::optional<std::string> objectStyleAttr(const objectStyleMap* styles, const std::string& style,
                                           std::string_view attr) {
  if (styles == nullptr) return std::nullopt;
  const std::string_view category = categoryOf(attr);
  std::string at = style.empty() ? std::string(kRootObjectStyle) : style;
  for (int steps = 0; steps < 64 && !at.empty(); ++steps) {
    auto it = styles->find(at);
    if (it == styles->end() && !at.starts_with("ObjectStyle/")) it = styles->find("ObjectStyle/" + at);
    if (it == styles->end()) return std::nullopt;
    const idmlObjectStyle& s = it->second;
    // end() stands for "no switch written", which counts as enabled below; only the exact text
    // "false" disables.
    auto enabled = category.empty() ? s.Attrs.end() : s.Attrs.find(std::string(category));
    // Older packages switch corners with the stroke.
    if (enabled == s.Attrs.end() && category == "EnableStrokeAndCornerOptions") enabled = s.Attrs.find("EnableStroke");
    if (enabled == s.Attrs.end() || enabled->second != "false") {
      if (auto a = s.Attrs.find(std::string(attr)); a != s.Attrs.end()) return a->second;
    }
    // A style based on nothing is based on the root style.
    at = !s.BasedOn.empty() ? s.BasedOn : at == kRootObjectStyle ? std::string() : std::string(kRootObjectStyle);
  }
  return std::nullopt;
}

// Walks the chain as objectStyleAttr does, but takes the first style with a transparency setting
// as a whole and asks no switch. The pointer leads into `styles` and holds only while that entry
// stays in the map.
const idmlObjectStyle* objectStyleTransparency(const objectStyleMap* styles, const std::string& style) {
  if (styles == nullptr) return nullptr;
  std::string at = style.empty() ? std::string(kRootObjectStyle) : style;
  for (int steps = 0; steps < 64 && !at.empty(); ++steps) {
    auto it = styles->find(at);
    if (it == styles->end() && !at.starts_with("ObjectStyle/")) it = styles->find("ObjectStyle/" + at);
    if (it == styles->end()) return nullptr;
    if (it->second.HasTransparency) return &it->second;
    const std::string& based = it->second.BasedOn;
    at = !based.empty() ? based : at == kRootObjectStyle ? std::string() : std::string(kRootObjectStyle);
  }
  return nullptr;
}

// Parses first, so a part that fails leaves the document and the maps untouched apart from the
// warning. The three pointers are optional.
void importStyles(document::Document& doc, std::string_view part, ImportReport& report,
                  objectStyleMap* objectStyles, paragraphStyleMap* paragraphStyles, textFormatting* formats) {
  idmlStyles styles;
  if (auto st = decodeXML(part, &styles); !st) {
    report.warn("failed to parse styles XML: %v", st.error());
    return;
  }
  if (paragraphStyles != nullptr) {
    for (const idmlParagraphStyle& s : styles.ParagraphStyles) {
      (*paragraphStyles)[s.Self] = paragraphListStyle{s.BasedOnRef, s.List};
    }
  }
  if (objectStyles != nullptr) {
    for (idmlObjectStyle& s : styles.ObjectStyles) {
      // Keyed by Self as written, not by the sanitized id, because the lookups follow references
      // as written. The records in styles.ObjectStyles are moved from after this loop.
      std::string self = s.Self;
      (*objectStyles)[self] = std::move(s);
    }
  }
  // Only id, name and base are set here. applyStyles finds the entry by the same sanitized id and
  // fills in the rest, so these entries must exist before it runs.
  for (const idmlParagraphStyle& s : styles.ParagraphStyles) {
    document::ParagraphStyle ps;
    ps.id = sanitizeID(s.Self);
    ps.name = s.Name;
    if (!s.BasedOnRef.empty()) ps.based_on = styleID(s.BasedOnRef, "ParagraphStyle/");
    std::string id = ps.id;
    doc.paragraph_styles[id] = std::move(ps);
    // Counts records read: two styles with one id count twice, though the later replaces the
    // earlier.
    ++report.StylesImported;
  }
  for (const idmlCharStyle& s : styles.CharacterStyles) {
    document::CharacterStyle cs;
    cs.id = sanitizeID(s.Self);
    cs.Edit().name = s.Name;
    // Format holds the Properties child if there is one, else the attribute, so here the child
    // wins, the reverse of paragraph styles. The pointer leads into `s` and must be used before
    // addStyles moves Format away.
    const std::string* based = s.Format.get("BasedOn") != nullptr ? s.Format.get("BasedOn") : &s.BasedOn;
    if (!based->empty()) cs.Edit().based_on = styleID(*based, "CharacterStyle/");
    const document::SharedText id = cs.id;
    doc.character_styles[id] = std::move(cs);
    ++report.StylesImported;
  }
  // Every style's attributes come from its whole chain of bases. The
  // import applies them once the package's colours are known; a part
  // converted on its own reads its colours by their text.
  if (formats != nullptr) {
    // Moves the formats out of `styles`, so this has to come after the loops above.
    formats->addStyles(styles);
    return;
  }
  textFormatting own;
  own.addStyles(styles);
  // The null colour table is what makes colours resolve from their text alone.
  own.applyStyles(doc, nullptr, report);
}

}  // namespace folivant::idml
