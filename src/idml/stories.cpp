// Stories of a Story part: paragraphs per ParagraphStyleRange, runs per
// CharacterStyleRange with text, and the run's local formatting.
#include "idml/resources.h"

namespace folivant::idml {

std::string idmlCharRun::text() const {
  std::string out;
  for (const idmlInlineItem& item : InlineItems) {
    if (item.Name == "Content") {
      out += item.Data;
    } else if (item.Name == "Br") {
      out += '\n';
    } else if (item.Name == "Tab") {
      out += '\t';
    }
  }
  return out;
}

// Story > ParagraphStyleRange > CharacterStyleRange > any inline item, whose
// own children are not read (only its direct character data).
xmlKeep xmlKeepFor(idmlStoryRoot*) {
  return [](std::span<const std::string> path) {
    switch (path.size()) {
      case 2: return path[1] == "Story";
      case 3: return path[2] == "ParagraphStyleRange";
      case 4: return path[3] == "CharacterStyleRange";
      case 5: return true;
      default: return false;
    }
  };
}

base::Status decodeXMLRecord(const xmlElement& root, idmlStoryRoot* out) {
  FV_TRY(expectRoot(root, "Story", kPackagingNS));
  for (const xmlElement* se : root.childrenNamed("Story")) {
    idmlStory& story = out->Stories.emplace_back();
    FV_TRY(attrReader(*se).text("Self", &story.Self).status());
    for (const xmlElement* pe : se->childrenNamed("ParagraphStyleRange")) {
      idmlParagraphRun& para = story.ParagraphStyleGroups.emplace_back();
      FV_TRY(attrReader(*pe).text("AppliedParagraphStyle", &para.AppliedParagraphStyle).status());
      for (const xmlElement* ce : pe->childrenNamed("CharacterStyleRange")) {
        idmlCharRun& run = para.CharRuns.emplace_back();
        FV_TRY(attrReader(*ce)
                   .text("AppliedCharacterStyle", &run.AppliedCharacterStyle)
                   .text("FontStyle", &run.FontStyle)
                   .text("AppliedFont", &run.AppliedFont)
                   .text("FillColor", &run.FillColor)
                   .text("StrokeColor", &run.StrokeColor)
                   .text("Underline", &run.Underline)
                   .text("StrikeThru", &run.StrikeThru)
                   .text("Capitalization", &run.Capitalization)
                   .text("Position", &run.Position)
                   .number("PointSize", &run.PointSize)
                   .number("StrokeWeight", &run.StrokeWeight)
                   .number("Tracking", &run.Tracking)
                   .number("BaselineShift", &run.BaselineShift)
                   .status());
        for (const xmlElement& item : ce->children) run.InlineItems.push_back(idmlInlineItem{item.local, item.text});
      }
    }
  }
  return base::Ok();
}

namespace {

bool setAndNot(std::string_view v, std::string_view word) { return !v.empty() && v != word; }

// The run's local formatting, or nothing when it sets none of it.
std::optional<document::CharAttrs> overrides(const idmlCharRun& r) {
  bool any = r.PointSize > 0 || !r.AppliedFont.empty() || !r.FontStyle.empty() || setAndNot(r.FillColor, "None") ||
             setAndNot(r.StrokeColor, "None") || r.Tracking != 0 || r.BaselineShift != 0 || r.Underline == "true" ||
             r.StrikeThru == "true" || setAndNot(r.Capitalization, "Normal") || setAndNot(r.Position, "Normal");
  if (!any) return std::nullopt;
  document::CharAttrs a;
  if (r.PointSize > 0) a.font_size = r.PointSize;
  if (!r.AppliedFont.empty()) a.font_family = r.AppliedFont;
  if (!r.FontStyle.empty()) a.font_style = r.FontStyle;
  if (setAndNot(r.FillColor, "None")) a.fill_color = parseIDMLColorRef(r.FillColor);
  if (setAndNot(r.StrokeColor, "None")) {
    a.stroke_color = parseIDMLColorRef(r.StrokeColor);
    if (r.StrokeWeight > 0) a.stroke_width = r.StrokeWeight;
  }
  if (r.Tracking != 0) a.tracking = r.Tracking;
  if (r.BaselineShift != 0) a.baseline_shift = r.BaselineShift;
  if (r.Underline == "true") a.underline = true;
  if (r.StrikeThru == "true") a.strikethrough = true;
  if (r.Capitalization == "AllCaps") a.all_caps = true;
  if (r.Capitalization == "SmallCaps") a.small_caps = true;
  if (r.Position == "Subscript") a.subscript = true;
  if (r.Position == "Superscript") a.superscript = true;
  return a;
}

}  // namespace

void importStory(document::Document& doc, std::string_view part, storyMap& stories, ImportReport& report) {
  idmlStoryRoot root;
  if (auto st = decodeXML(part, &root); !st) {
    report.warn("failed to parse story XML: %v", st.error());
    return;
  }
  for (const idmlStory& s : root.Stories) {
    document::Story story;
    story.id = sanitizeID(s.Self);
    for (const idmlParagraphRun& p : s.ParagraphStyleGroups) {
      document::Paragraph para;
      para.style_ref = sanitizeID(p.AppliedParagraphStyle);
      for (const idmlCharRun& r : p.CharRuns) {
        std::string text = r.text();
        if (text.empty()) continue;  // formatting without content: no run, no font
        document::Run run;
        run.text = std::move(text);
        run.style_ref = sanitizeID(r.AppliedCharacterStyle);
        run.overrides = overrides(r);
        if (!r.AppliedFont.empty()) collectFont(doc, r.AppliedFont, r.FontStyle);
        if (!para.runs) para.runs.emplace();
        para.runs->push_back(std::move(run));
      }
      if (!para.runs) continue;
      if (!story.paragraphs) story.paragraphs.emplace();
      story.paragraphs->push_back(std::move(para));
    }
    std::string id = story.id;
    doc.stories[id] = std::move(story);
    stories[s.Self] = id;
    ++report.StoriesCreated;
  }
}

}  // namespace folivant::idml
