// Paragraph and character styles of a Styles part, and the font list.
#include "idml/resources.h"

namespace folivant::idml {
namespace {

std::string withoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

}  // namespace

void collectFont(document::Document& doc, std::string_view family, std::string_view style) {
  if (family.empty()) return;
  std::string key = withoutBlanks(family);
  if (!style.empty() && style != "Regular") key += "-" + withoutBlanks(style);
  if (doc.fonts.contains(key)) return;
  document::FontRef ref;
  ref.family = std::string(family);
  ref.postscript_name = key;
  ref.style = std::string(style);
  doc.fonts.emplace(std::move(key), std::move(ref));
}

std::string mapAlignment(std::string_view justification) {
  if (justification == "RightAlign" || justification == "RightJustified") return std::string(document::kAlignRight);
  if (justification == "CenterAlign" || justification == "CenterJustified") return std::string(document::kAlignCenter);
  if (justification == "FullyJustified") return std::string(document::kAlignJustify);
  return std::string(document::kAlignLeft);
}

xmlKeep xmlKeepFor(idmlStyles*) {
  return [](std::span<const std::string> path) {
    if (path.size() == 2) return path[1] == "RootParagraphStyleGroup" || path[1] == "RootCharacterStyleGroup";
    if (path.size() == 3) {
      return (path[1] == "RootParagraphStyleGroup" && path[2] == "ParagraphStyle") ||
             (path[1] == "RootCharacterStyleGroup" && path[2] == "CharacterStyle");
    }
    return false;
  };
}

base::Status decodeXMLRecord(const xmlElement& root, idmlStyles* out) {
  FV_TRY(expectRoot(root, "Styles", kPackagingNS));
  for (const xmlElement* e : root.path("RootParagraphStyleGroup", "ParagraphStyle")) {
    idmlParagraphStyle& s = out->ParagraphStyles.emplace_back();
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
  }
  for (const xmlElement* e : root.path("RootCharacterStyleGroup", "CharacterStyle")) {
    idmlCharStyle& s = out->CharacterStyles.emplace_back();
    FV_TRY(attrReader(*e)
               .text("Self", &s.Self)
               .text("Name", &s.Name)
               .text("BasedOn", &s.BasedOn)
               .text("FontStyle", &s.FontStyle)
               .text("AppliedFont", &s.AppliedFont)
               .number("PointSize", &s.PointSize)
               .status());
  }
  return base::Ok();
}

void importStyles(document::Document& doc, std::string_view part, ImportReport& report) {
  idmlStyles styles;
  if (auto st = decodeXML(part, &styles); !st) {
    report.warn("failed to parse styles XML: %v", st.error());
    return;
  }
  for (const idmlParagraphStyle& s : styles.ParagraphStyles) {
    document::ParagraphStyle ps;
    ps.id = sanitizeID(s.Self);
    ps.name = s.Name;
    if (!s.BasedOn.empty()) ps.based_on = sanitizeID(s.BasedOn);
    ps.alignment = mapAlignment(s.Justification);
    if (s.SpaceBefore > 0) ps.space_before = s.SpaceBefore;
    if (s.SpaceAfter > 0) ps.space_after = s.SpaceAfter;
    if (s.LeftIndent > 0) ps.indent_left = s.LeftIndent;
    if (s.RightIndent > 0) ps.indent_right = s.RightIndent;
    // Hanging indents are negative first-line indents; keep them.
    if (s.FirstLineIndent != 0) ps.indent_first = s.FirstLineIndent;
    if (s.PointSize > 0 || !s.AppliedFont.empty()) {
      document::CharAttrs& def = ps.default_char.emplace();
      if (s.PointSize > 0) def.font_size = s.PointSize;
      if (!s.AppliedFont.empty()) def.font_family = s.AppliedFont;
      if (!s.FontStyle.empty()) def.font_style = s.FontStyle;
    }
    std::string id = ps.id;
    doc.paragraph_styles[id] = std::move(ps);
    ++report.StylesImported;
    if (!s.AppliedFont.empty()) collectFont(doc, s.AppliedFont, s.FontStyle);
  }
  for (const idmlCharStyle& s : styles.CharacterStyles) {
    document::CharacterStyle cs;
    cs.id = sanitizeID(s.Self);
    cs.name = s.Name;
    if (!s.BasedOn.empty()) cs.based_on = sanitizeID(s.BasedOn);
    if (s.PointSize > 0) cs.attrs.font_size = s.PointSize;
    if (!s.AppliedFont.empty()) cs.attrs.font_family = s.AppliedFont;
    if (!s.FontStyle.empty()) cs.attrs.font_style = s.FontStyle;
    std::string id = cs.id;
    doc.character_styles[id] = std::move(cs);
    ++report.StylesImported;
    if (!s.AppliedFont.empty()) collectFont(doc, s.AppliedFont, s.FontStyle);
  }
}

}  // namespace folivant::idml
