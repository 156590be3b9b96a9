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

namespace {

// Elements that only annotate the text flow: what they hold is read as if
// they were not there.
bool isWrapper(const xmlElement& e) {
  if (e.local == "XMLElement" || e.local == "HyperlinkTextSource") return true;
  if (e.local == "Change") {
    const xmlAttr* type = e.attr("ChangeType");
    return type == nullptr || type->value != "DeletedText";
  }
  return false;
}

// Subtrees that hold no text of the flow (formatting records, tables,
// notes, footnotes) are not kept at all.
bool outsideFlow(std::string_view name) {
  return name == "Properties" || name == "Table" || name == "Note" || name == "Footnote";
}

base::Status decodeParagraph(const xmlElement& e, idmlParagraphRun* out) {
  return attrReader(e).text("AppliedParagraphStyle", &out->AppliedParagraphStyle).status();
}

base::Status decodeCharRun(const xmlElement& e, idmlCharRun* run) {
  return attrReader(e)
      .text("AppliedCharacterStyle", &run->AppliedCharacterStyle)
      .text("FontStyle", &run->FontStyle)
      .text("AppliedFont", &run->AppliedFont)
      .text("FillColor", &run->FillColor)
      .text("StrokeColor", &run->StrokeColor)
      .text("Underline", &run->Underline)
      .text("StrikeThru", &run->StrikeThru)
      .text("Capitalization", &run->Capitalization)
      .text("Position", &run->Position)
      .number("PointSize", &run->PointSize)
      .number("StrokeWeight", &run->StrokeWeight)
      .number("Tracking", &run->Tracking)
      .number("BaselineShift", &run->BaselineShift)
      .status();
}

// One story's paragraph and character ranges, through wrappers. Walked from a
// work list rather than by recursion: tagged content may nest as deep as the
// XML reader allows.
base::Status decodeStory(const xmlElement& se, idmlStory* story) {
  enum class Mode { kStory, kParagraph, kRun };
  struct Frame {
    const xmlElement* element;
    std::size_t next;
    Mode mode;
    std::size_t para, run;  // the range being filled (kParagraph, kRun)
  };
  std::vector<Frame> work{{&se, 0, Mode::kStory, 0, 0}};
  while (!work.empty()) {
    Frame& f = work.back();
    if (f.next == f.element->children.size()) {
      work.pop_back();
      continue;
    }
    const xmlElement& c = f.element->children[f.next++];
    const Frame at = f;  // `f` dies with the next push
    switch (at.mode) {
      case Mode::kStory:
      case Mode::kParagraph:
        if (c.local == "ParagraphStyleRange") {
          FV_TRY(decodeParagraph(c, &story->ParagraphStyleGroups.emplace_back()));
          work.push_back({&c, 0, Mode::kParagraph, story->ParagraphStyleGroups.size() - 1, 0});
        } else if (at.mode == Mode::kParagraph && c.local == "CharacterStyleRange") {
          std::vector<idmlCharRun>& runs = story->ParagraphStyleGroups[at.para].CharRuns;
          FV_TRY(decodeCharRun(c, &runs.emplace_back()));
          work.push_back({&c, 0, Mode::kRun, at.para, runs.size() - 1});
        } else if (isWrapper(c)) {
          work.push_back({&c, 0, at.mode, at.para, 0});
        }
        break;
      case Mode::kRun:
        // Ranges nested inside a range keep their text in place; their own
        // formatting is the enclosing range's.
        if (isWrapper(c) || c.local == "CharacterStyleRange" || c.local == "ParagraphStyleRange") {
          work.push_back({&c, 0, Mode::kRun, at.para, at.run});
        } else {
          story->ParagraphStyleGroups[at.para].CharRuns[at.run].InlineItems.push_back(idmlInlineItem{c.local, c.text});
        }
        break;
    }
  }
  return base::Ok();
}

}  // namespace

xmlKeep xmlKeepFor(idmlStoryRoot*) {
  return [](std::span<const std::string> path) {
    if (path.size() == 2) return path[1] == "Story";
    return path.size() > 2 && !outsideFlow(path.back());
  };
}

base::Status decodeXMLRecord(const xmlElement& root, idmlStoryRoot* out) {
  FV_TRY(expectRoot(root, "Story", kPackagingNS));
  for (const xmlElement* se : root.childrenNamed("Story")) {
    idmlStory& story = out->Stories.emplace_back();
    FV_TRY(attrReader(*se).text("Self", &story.Self).status());
    FV_TRY(decodeStory(*se, &story));
  }
  return base::Ok();
}

namespace {

bool setAndNot(std::string_view v, std::string_view word) { return !v.empty() && v != word; }

// The run's local formatting, or nothing when it sets none of it.
std::optional<document::CharAttrs> overrides(const idmlCharRun& r, colorTable* colors, ImportReport& report) {
  bool any = r.PointSize > 0 || !r.AppliedFont.empty() || !r.FontStyle.empty() || setAndNot(r.FillColor, "None") ||
             setAndNot(r.StrokeColor, "None") || r.Tracking != 0 || r.BaselineShift != 0 || r.Underline == "true" ||
             r.StrikeThru == "true" || setAndNot(r.Capitalization, "Normal") || setAndNot(r.Position, "Normal");
  if (!any) return std::nullopt;
  document::CharAttrs a;
  if (r.PointSize > 0) a.font_size = r.PointSize;
  if (!r.AppliedFont.empty()) a.font_family = r.AppliedFont;
  if (!r.FontStyle.empty()) a.font_style = r.FontStyle;
  if (setAndNot(r.FillColor, "None")) a.fill_color = resolveColorRef(colors, r.FillColor, report);
  if (setAndNot(r.StrokeColor, "None")) {
    a.stroke_color = resolveColorRef(colors, r.StrokeColor, report);
    if (a.stroke_color && r.StrokeWeight > 0) a.stroke_width = r.StrokeWeight;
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

void importStory(document::Document& doc, std::string_view part, storyMap& stories, ImportReport& report,
                 colorTable* colors) {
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
        run.overrides = overrides(r, colors, report);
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
