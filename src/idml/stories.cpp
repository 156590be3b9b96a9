// Stories of a Story part: paragraphs per ParagraphStyleRange, runs per
// CharacterStyleRange with text, and the run's local formatting.
#include "idml/resources.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>

#include "base/utf8.h"
#include "idml/page_items.h"

namespace folivant::idml {

namespace {

// The code of a special character's instruction data ("18"), or -1.
int aceCode(std::string_view data) {
  std::string_view t = base::TrimSpace(data);
  int v = -1;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() ? v : -1;
}

// Appends what a special character prints where its page is not known:
// a tab for the right indent tab, nothing for the markers that print
// nothing (end of nested style, note number, indent to here). False for
// the others.
bool appendSpecial(int code, std::string& out) {
  if (code == 8) {
    out += '\t';
    return true;
  }
  return code == 3 || code == 4 || code == 7;
}

}  // namespace

std::string idmlCharRun::text(textMarks* marks) const {
  std::string out;
  for (const idmlInlineItem& item : InlineItems) {
    if (item.Name == "Content") {
      out += item.Data;
    } else if (item.Name == "Br") {
      out += '\n';
      if (marks != nullptr) marks->breaks.push_back(out.size());
    } else if (item.Name == "Tab") {
      out += '\t';
    } else if (item.Name == "TextVariableInstance") {
      out += item.Data;
    } else if (item.Name == "?ACE") {
      const int code = aceCode(item.Data);
      if (code == 3 && marks != nullptr) marks->nestedEnds.push_back(out.size());
      if (code == 18 || code == 19) {
        if (marks != nullptr) marks->numbers.emplace_back(out.size(), code);
      } else if (!appendSpecial(code, out) && marks != nullptr) {
        ++marks->dropped;
      }
    }
  }
  return out;
}

namespace {

// The items of a Content element: its text, split where special characters
// were written inside it.
void appendContentItems(const xmlElement& content, std::vector<idmlInlineItem>& out) {
  std::size_t at = 0;
  bool split = false;
  for (const xmlElement& pi : content.children) {
    if (!pi.local.starts_with('?')) continue;
    std::size_t offset = at;
    if (const xmlAttr* o = pi.attr("offset")) {
      std::size_t v = 0;
      auto [end, ec] = std::from_chars(o->value.data(), o->value.data() + o->value.size(), v);
      if (ec == std::errc() && v >= at && v <= content.text.size()) offset = v;
    }
    if (offset > at) out.push_back(idmlInlineItem{"Content", content.text.substr(at, offset - at)});
    out.push_back(idmlInlineItem{pi.local, pi.text});
    at = offset;
    split = true;
  }
  if (!split) {
    out.push_back(idmlInlineItem{"Content", content.text});
  } else if (at < content.text.size()) {
    out.push_back(idmlInlineItem{"Content", content.text.substr(at)});
  }
}

// The text of a Content element with its special characters as
// appendSpecial has them; the others counted in `dropped`.
void appendContentText(const xmlElement& content, std::string& out, int64_t* dropped) {
  std::vector<idmlInlineItem> items;
  appendContentItems(content, items);
  for (const idmlInlineItem& i : items) {
    if (i.Name == "Content") {
      out += i.Data;
    } else if (i.Name == "?ACE" && !appendSpecial(aceCode(i.Data), out) && dropped != nullptr) {
      ++*dropped;
    }
  }
}

// Elements that only annotate the text flow: what they hold is read as if
// they were not there.
bool isWrapper(const xmlElement& e) {
  if (e.local == "XMLElement" || e.local == "HyperlinkTextSource" || e.local == "CrossReferenceSource") return true;
  if (e.local == "Change") {
    const xmlAttr* type = e.attr("ChangeType");
    return type == nullptr || type->value != "DeletedText";
  }
  return false;
}

// Subtrees that hold no text of the flow (formatting records, editorial
// notes) are not kept at all.
bool outsideFlow(std::string_view name) { return name == "Properties" || name == "Note"; }

// Text written straight into a paragraph range or a story.
bool isLooseText(std::string_view name) {
  return name == "Content" || name == "Br" || name == "Tab" || name == "TextVariableInstance" || name == "?ACE";
}

bool isPageItemName(std::string_view name) {
  return name == "Rectangle" || name == "Oval" || name == "Polygon" || name == "GraphicLine" || name == "TextFrame" ||
         name == "Group";
}

// Tables inside table cells deeper than this keep no text: each level is a
// call of the text readers below.
constexpr int kMaxTableDepth = 16;

std::string tableText(const xmlElement& table, int depth, idmlStory* story);
void addAnchored(const xmlElement& c, idmlStory* story);
void addFootnote(const xmlElement& c, idmlStory* story, std::string& text);

// The text of a cell or a note: Content, Br as a line feed, Tab as a tab, a
// text variable's result, nested tables as tableText; a footnote in a cell
// its number (the note goes to the story's Footnotes), page items to the
// story's Anchored items; formatting and editorial notes keep none.
std::string flowText(const xmlElement& root, int depth, idmlStory* story) {
  std::string out;
  walkXMLElements(root, [&](const xmlElement& c) {
    if (c.local == "Content") {
      appendContentText(c, out, &story->DroppedSpecials);
    } else if (c.local == "?ACE") {
      if (!appendSpecial(aceCode(c.text), out)) ++story->DroppedSpecials;
    } else if (c.local == "Footnote") {
      addFootnote(c, story, out);
    } else if (isPageItemName(c.local)) {
      addAnchored(c, story);
    } else if (isUnreadItem(c.local)) {
      ++story->UnreadItems;
      return false;
    } else if (c.local == "Br") {
      out += '\n';
    } else if (c.local == "Tab") {
      out += '\t';
    } else if (c.local == "TextVariableInstance") {
      if (const xmlAttr* r = c.attr("ResultText")) out += r->value;
    } else if (c.local == "Table") {
      if (depth < kMaxTableDepth) out += tableText(c, depth + 1, story);
    } else if (c.local == "Note" || c.local == "Properties") {
      return false;
    } else {
      // Deleted text of a tracked change is not part of the text.
      return c.local != "Change" || c.attr("ChangeType") == nullptr || c.attr("ChangeType")->value != "DeletedText";
    }
    return false;
  });
  return out;
}

int64_t numberOr(std::string_view text, int64_t fallback) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : fallback;
}

// A row a line, cells separated by tabs; a cell's own line breaks become
// spaces. Cells go by the row, then the column, of their Name ("column:row").
std::string tableText(const xmlElement& table, int depth, idmlStory* story) {
  struct cell {
    int64_t row, column;
    std::size_t order;
    std::string text;
  };
  std::vector<cell> cells;
  for (const xmlElement* c : table.childrenNamed("Cell")) {
    int64_t row = 0, column = static_cast<int64_t>(cells.size());
    if (const xmlAttr* name = c->attr("Name")) {
      std::string_view n = name->value;
      std::size_t colon = n.find(':');
      if (colon != std::string_view::npos) {
        column = numberOr(n.substr(0, colon), column);
        row = numberOr(n.substr(colon + 1), 0);
      }
    }
    std::string text = flowText(*c, depth, story);
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ') text.pop_back();
    cells.push_back(cell{row, column, cells.size(), std::move(text)});
  }
  std::stable_sort(cells.begin(), cells.end(), [](const cell& a, const cell& b) {
    return a.row != b.row ? a.row < b.row : a.column < b.column;
  });
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out += cells[i].row == cells[i - 1].row ? '\t' : '\n';
    out += cells[i].text;
  }
  return out;
}

// A page item in the text: one of the story's Anchored items.
void addAnchored(const xmlElement& c, idmlStory* story) {
  if (!story->Anchored) story->Anchored = std::make_shared<idmlItemLists>();
  idmlItemLists& lists = *story->Anchored;
  if (auto st = decodePageItem(c, &lists, 0); !st) {
    // The item is lost, not the story's text: take back what was begun.
    if (c.local == "Rectangle") lists.Rectangles.pop_back();
    if (c.local == "Oval") lists.Ovals.pop_back();
    if (c.local == "Polygon") lists.Polygons.pop_back();
    if (c.local == "GraphicLine") lists.GraphicLines.pop_back();
    if (c.local == "TextFrame") lists.TextFrames.pop_back();
    if (c.local == "Group") lists.Groups.pop_back();
    story->AnchoredErrors.push_back(st.error().Message());
  }
}

// A note's paragraph style: that of its first paragraph range. Read
// leniently: the note's text matters more than its style.
std::string noteStyle(const xmlElement& c) {
  std::vector<const xmlElement*> ps = c.childrenNamed("ParagraphStyleRange");
  if (ps.empty()) return {};
  const xmlAttr* a = ps.front()->attr("AppliedParagraphStyle");
  return a != nullptr ? a->value : std::string();
}

// A footnote: its number in the text, its record in the story.
void addFootnote(const xmlElement& c, idmlStory* story, std::string& text) {
  idmlFootnote note;
  note.Number = std::to_string(story->Footnotes.size() + 1);
  note.ParagraphStyle = noteStyle(c);
  note.Text = flowText(c, 0, story);
  text += note.Number;
  story->Footnotes.push_back(std::move(note));
}

// What a table, footnote, endnote or page item in the flow leaves in the
// text, and their records. False for any other element.
base::Status flattenInFlow(const xmlElement& c, idmlStory* story, idmlCharRun* run, bool* done) {
  *done = true;
  if (c.local == "Table") {
    std::string text = tableText(c, 0, story);
    run->InlineItems.push_back(idmlInlineItem{"Content", std::move(text)});
    ++story->Tables;
  } else if (c.local == "Footnote") {
    std::string number;
    addFootnote(c, story, number);
    run->InlineItems.push_back(idmlInlineItem{"Content", std::move(number)});
  } else if (c.local == "EndnoteRange") {
    idmlFootnote note;
    note.Number = std::to_string(story->Endnotes.size() + 1);
    note.ParagraphStyle = noteStyle(c);
    note.Text = flowText(c, 0, story);
    story->Endnotes.push_back(std::move(note));
  } else if (isPageItemName(c.local)) {
    addAnchored(c, story);
  } else if (isUnreadItem(c.local)) {
    ++story->UnreadItems;
  } else {
    *done = false;
  }
  return base::Ok();
}

base::Status decodeParagraph(const xmlElement& e, idmlParagraphRun* out) {
  readListSettings(e, out->List);
  readFormatAttrs(e, out->Format);
  return attrReader(e).text("AppliedParagraphStyle", &out->AppliedParagraphStyle).status();
}

base::Status decodeCharRun(const xmlElement& e, idmlCharRun* run) {
  readFormatAttrs(e, run->Format);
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
      .text("FillTint", &run->FillTint)
      .text("StrokeTint", &run->StrokeTint)
      .number("PointSize", &run->PointSize)
      .number("StrokeWeight", &run->StrokeWeight)
      .number("Tracking", &run->Tracking)
      .number("BaselineShift", &run->BaselineShift)
      .status();
}

// Text written outside a character range, onto `run`.
void appendLooseText(const xmlElement& c, idmlCharRun& run) {
  if (c.local == "Content") {
    appendContentItems(c, run.InlineItems);
  } else if (c.local == "TextVariableInstance") {
    const xmlAttr* r = c.attr("ResultText");
    run.InlineItems.push_back(idmlInlineItem{c.local, r != nullptr ? r->value : std::string()});
  } else {
    run.InlineItems.push_back(idmlInlineItem{c.local, c.text});
  }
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
    // The range made for text outside character ranges (kParagraph: a run
    // of `para`; kStory: a paragraph), joined by loose text that follows it.
    std::size_t loose = SIZE_MAX;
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
          if (c.local == "HyperlinkTextSource") ++story->Hyperlinks;
          work.push_back({&c, 0, at.mode, at.para, 0});
        } else if (at.mode == Mode::kParagraph && (c.local == "Table" || c.local == "Footnote" ||
                                                    c.local == "EndnoteRange" || isPageItemName(c.local) ||
                                                    isUnreadItem(c.local))) {
          // Outside any character range: it gets a range of its own.
          bool done = false;
          FV_TRY(flattenInFlow(c, story, &story->ParagraphStyleGroups[at.para].CharRuns.emplace_back(), &done));
        } else if (isLooseText(c.local)) {
          // Text outside any character range, as some writers put it: a
          // range of its own (in a story, a paragraph of its own too).
          std::vector<idmlParagraphRun>& paras = story->ParagraphStyleGroups;
          std::size_t para = at.para;
          if (at.mode == Mode::kStory) {
            if (paras.empty() || work.back().loose != paras.size() - 1) {
              paras.emplace_back().CharRuns.emplace_back();
              work.back().loose = paras.size() - 1;
            }
            para = paras.size() - 1;
          } else {
            std::vector<idmlCharRun>& runs = paras[para].CharRuns;
            if (runs.empty() || work.back().loose != runs.size() - 1) {
              runs.emplace_back();
              work.back().loose = runs.size() - 1;
            }
          }
          appendLooseText(c, paras[para].CharRuns.back());
        }
        break;
      case Mode::kRun:
        // Ranges nested inside a range keep their text in place; their own
        // formatting is the enclosing range's.
        if (c.local == "Properties") {
          // The range's own formatting, read with its attributes.
        } else if (isWrapper(c) || c.local == "CharacterStyleRange" || c.local == "ParagraphStyleRange") {
          if (c.local == "HyperlinkTextSource") ++story->Hyperlinks;
          work.push_back({&c, 0, Mode::kRun, at.para, at.run});
        } else if (c.local == "TextVariableInstance") {
          const xmlAttr* r = c.attr("ResultText");
          story->ParagraphStyleGroups[at.para].CharRuns[at.run].InlineItems.push_back(
              idmlInlineItem{c.local, r != nullptr ? r->value : std::string()});
        } else if (c.local == "Content") {
          appendContentItems(c, story->ParagraphStyleGroups[at.para].CharRuns[at.run].InlineItems);
        } else {
          idmlCharRun& run = story->ParagraphStyleGroups[at.para].CharRuns[at.run];
          bool done = false;
          FV_TRY(flattenInFlow(c, story, &run, &done));
          if (!done) run.InlineItems.push_back(idmlInlineItem{c.local, c.text});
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
    if (path.size() <= 2) return false;
    if (path.back() == "Properties") {
      // An anchored item's outline is in its Properties, and a paragraph
      // range's bullet character, a range's font and leading.
      if (path[path.size() - 2] == "ParagraphStyleRange" || path[path.size() - 2] == "CharacterStyleRange") {
        return true;
      }
      return std::any_of(path.begin() + 2, path.end() - 1, [](const std::string& n) { return isPageItemName(n); });
    }
    return !outsideFlow(path.back());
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

// A run's text and what it holds besides.
struct runText {
  std::string text;
  textMarks marks;
};

}  // namespace

namespace {

// A note as a paragraph at the end of its story: its number, then its text.
document::Paragraph noteParagraph(const idmlFootnote& note) {
  document::Paragraph para;
  para.style_ref = sanitizeID(note.ParagraphStyle);
  document::Run run;
  run.text = note.Number;
  // The note's own text usually starts with the tab after its number.
  if (!note.Text.empty() && note.Text.front() != '\t' && note.Text.front() != ' ') run.text += ' ';
  run.text += note.Text;
  para.runs.emplace().push_back(std::move(run));
  return para;
}

}  // namespace

void importStory(document::Document& doc, std::string_view part, storyMap& stories, ImportReport& report,
                 colorTable* colors, anchoredMap* anchored, storySupport* support) {
  idmlStoryRoot root;
  if (auto st = decodeXML(part, &root); !st) {
    report.warn("failed to parse story XML: %v", st.error());
    return;
  }
  lossTally* losses = support != nullptr ? support->losses : nullptr;
  // Without the import's styles, ranges are resolved against none.
  textFormatting none;
  textFormatting& formats = support != nullptr && support->formats != nullptr ? *support->formats : none;
  for (const idmlStory& s : root.Stories) {
    document::Story story;
    story.id = sanitizeID(s.Self);
    const std::vector<idmlParagraphRun>& ranges = s.ParagraphStyleGroups;
    // Each run's text, and where in the runs each paragraph begins: at a
    // range's start when the range before ended its paragraph, and after
    // every paragraph break that text follows.
    std::vector<std::vector<runText>> texts(ranges.size());
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> begins(ranges.size());
    std::vector<int64_t> starts(ranges.size());
    bool pending = true;
    int64_t dropped = s.DroppedSpecials;
    for (std::size_t pi = 0; pi < ranges.size(); ++pi) {
      texts[pi].resize(ranges[pi].CharRuns.size());
      for (std::size_t ri = 0; ri < ranges[pi].CharRuns.size(); ++ri) {
        runText& rt = texts[pi][ri];
        rt.text = ranges[pi].CharRuns[ri].text(&rt.marks);
        dropped += rt.marks.dropped;
        // Formatting without content: no run, no font. A page number alone
        // is content.
        if (rt.text.empty() && rt.marks.numbers.empty()) continue;
        if (pending) begins[pi].emplace_back(ri, 0);
        pending = false;
        for (std::size_t at : rt.marks.breaks) {
          if (at < rt.text.size()) {
            begins[pi].emplace_back(ri, at);
          } else {
            pending = true;
          }
        }
      }
      starts[pi] = static_cast<int64_t>(begins[pi].size());
    }
    const std::vector<std::vector<std::string>> labels =
        listLabels(ranges, starts, support != nullptr ? support->paragraphStyles : nullptr);
    std::vector<pageNumberMark> marks;
    for (std::size_t pi = 0; pi < ranges.size(); ++pi) {
      const idmlParagraphRun& p = ranges[pi];
      if (starts[pi] == 0 && std::all_of(texts[pi].begin(), texts[pi].end(), [](const runText& rt) {
            return rt.text.empty() && rt.marks.numbers.empty();
          })) {
        continue;
      }
      document::Paragraph para;
      para.style_ref = formats.paragraphStyleOf(doc, p, starts[pi], colors, report, losses);
      const std::size_t paraIndex = story.paragraphs ? story.paragraphs->size() : 0;
      std::size_t next = 0;  // the next paragraph beginning of this range
      paragraphText ruled;     // labels and markers, for the nested and GREP styles
      std::size_t joined = 0;  // the length of the runs so far
      for (std::size_t ri = 0; ri < p.CharRuns.size(); ++ri) {
        const idmlCharRun& r = p.CharRuns[ri];
        runText& rt = texts[pi][ri];
        if (rt.text.empty() && rt.marks.numbers.empty()) continue;
        // Each paragraph's number or bullet takes the formatting of its
        // first character; inserted from the back, so offsets hold.
        std::vector<std::pair<std::size_t, const std::string*>> inserts;
        for (; next < begins[pi].size() && begins[pi][next].first == ri; ++next) {
          if (!labels[pi][next].empty()) inserts.emplace_back(begins[pi][next].second, &labels[pi][next]);
        }
        std::string text = std::move(rt.text);
        for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) text.insert(it->first, *it->second);
        const std::size_t runIndex = para.runs ? para.runs->size() : 0;
        auto shifted = [&](std::size_t offset) {
          std::size_t shift = 0;
          for (const auto& [at, label] : inserts) {
            if (at <= offset) shift += label->size();
          }
          return offset + shift;
        };
        for (const auto& [offset, code] : rt.marks.numbers) {
          marks.push_back(pageNumberMark{paraIndex, runIndex, shifted(offset), code});
        }
        std::size_t before = 0;
        for (const auto& [at, label] : inserts) {
          ruled.labels.emplace_back(joined + at + before, label->size());
          before += label->size();
        }
        for (std::size_t at : rt.marks.nestedEnds) ruled.nestedEnds.push_back(joined + shifted(at));
        joined += text.size();
        document::Run run;
        run.text = std::move(text);
        run.style_ref = sanitizeID(r.AppliedCharacterStyle);
        run.overrides = formats.runOverrides(r, para.style_ref, colors, report, losses);
        if (const std::string* font = r.Format.get("AppliedFont"); font != nullptr && !font->empty()) {
          collectFont(doc, *font, r.FontStyle);
        }
        if (!para.runs) para.runs.emplace();
        para.runs->push_back(std::move(run));
      }
      if (!para.runs) continue;
      formats.applyStyleRules(doc, para, ruled, marks, paraIndex, losses);
      if (!story.paragraphs) story.paragraphs.emplace();
      story.paragraphs->push_back(std::move(para));
    }
    for (const idmlFootnote& note : s.Footnotes) {
      if (!story.paragraphs) story.paragraphs.emplace();
      story.paragraphs->push_back(noteParagraph(note));
    }
    for (const idmlFootnote& note : s.Endnotes) {
      if (!story.paragraphs) story.paragraphs.emplace();
      story.paragraphs->push_back(noteParagraph(note));
    }
    if (losses != nullptr) {
      addLoss(losses, kNoteTables, s.Tables);
      addLoss(losses, kNoteFootnotes, static_cast<int64_t>(s.Footnotes.size()));
      addLoss(losses, kNoteEndnotes, static_cast<int64_t>(s.Endnotes.size()));
      addLoss(losses, kNoteAnchorUnread, static_cast<int64_t>(s.AnchoredErrors.size()));
    } else {
      if (s.Tables > 0 || !s.Footnotes.empty()) {
        report.warn("story %s: %d tables and %d footnotes flattened into its text (cells by tabs and rows by line, "
                    "footnotes as paragraphs at its end)",
                    s.Self, s.Tables, static_cast<int64_t>(s.Footnotes.size()));
      }
      if (!s.Endnotes.empty()) {
        report.warn("story %s: %d endnotes set as paragraphs at its end, each after its number", s.Self,
                    static_cast<int64_t>(s.Endnotes.size()));
      }
      for (const std::string& err : s.AnchoredErrors) {
        report.warn("an item anchored in story %s could not be read: %s", s.Self, err);
      }
    }
    if (dropped > 0) addLoss(losses, kLossSpecialChars, dropped);
    addLoss(losses, kLossUnreadItems, s.UnreadItems);
    addLoss(losses, kLossTextLinks, s.Hyperlinks);
    if (anchored != nullptr && s.Anchored && !s.Anchored->Order.empty()) (*anchored)[s.Self] = s.Anchored;
    const document::SharedText id = story.id;
    if (support != nullptr && support->marks != nullptr) {
      if (marks.empty()) {
        support->marks->erase(id.str());
      } else {
        (*support->marks)[id.str()] = std::move(marks);
      }
    }
    doc.stories[id] = std::move(story);
    stories[s.Self] = id.str();
    ++report.StoriesCreated;
  }
}

}  // namespace folivant::idml
