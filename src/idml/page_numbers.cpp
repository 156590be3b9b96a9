// Page numbers and section markers in the text: the stories hold where
// they go (pageNumberMarks); once every frame is on its page, the number of
// that page is written there.
#include "idml/spreads.h"

#include <algorithm>

namespace folivant::idml {
namespace {

// A text frame of a story with page-dependent text, where it was found.
struct frameOnPage {
  std::size_t page = 0;
  document::Node* node = nullptr;
  bool masterCopy = false;
};

void findFrames(std::vector<document::Node>& nodes, std::size_t page, bool masterCopy, const pageNumberMarks& marks,
                std::map<std::string, std::vector<frameOnPage>>& out) {
  // A work list: groups may nest deep.
  std::vector<std::pair<document::Node*, bool>> work;
  for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) {
    work.emplace_back(&*n, masterCopy || n->Extras().provenance.starts_with("master spread: "));
  }
  while (!work.empty()) {
    auto [n, copy] = work.back();
    work.pop_back();
    if (n->text_frame && marks.contains(n->text_frame->story_ref.str())) {
      out[n->text_frame->story_ref.str()].push_back(frameOnPage{page, n, copy});
    }
    if (n->group && n->group->children) {
      for (auto c = n->group->children->rbegin(); c != n->group->children->rend(); ++c) work.emplace_back(&*c, copy);
    }
  }
}

// Writes the page's number and section marker into the story's text, last
// place first so that the earlier offsets stay right.
void fill(document::Story& story, std::vector<pageNumberMark> marks, const std::string& number,
          const std::string& section) {
  std::sort(marks.begin(), marks.end(), [](const pageNumberMark& a, const pageNumberMark& b) {
    return std::tie(a.paragraph, a.run, a.offset) > std::tie(b.paragraph, b.run, b.offset);
  });
  if (!story.paragraphs) return;
  for (const pageNumberMark& m : marks) {
    if (m.paragraph >= story.paragraphs->size()) continue;
    document::Paragraph& p = (*story.paragraphs)[m.paragraph];
    if (!p.runs || m.run >= p.runs->size()) continue;
    std::string& text = (*p.runs)[m.run].text;
    if (m.offset > text.size()) continue;
    text.insert(m.offset, m.code == 19 ? section : number);
  }
}

}  // namespace

void fillPageNumbers(document::Document& doc, const pageNumberMarks& marks, const std::vector<std::string>& numbers,
                     const std::vector<std::string>& sections) {
  if (marks.empty() || !doc.pages) return;
  std::map<std::string, std::vector<frameOnPage>> frames;
  for (std::size_t i = 0; i < doc.pages->size(); ++i) {
    document::Page& page = (*doc.pages)[i];
    if (page.nodes) findFrames(*page.nodes, i, false, marks, frames);
  }
  auto numberOf = [&](std::size_t page) { return page < numbers.size() ? numbers[page] : std::to_string(page + 1); };
  auto sectionOf = [&](std::size_t page) { return page < sections.size() ? sections[page] : std::string(); };
  for (const auto& [storyID, where] : frames) {
    auto story = doc.stories.find(storyID);
    if (story == doc.stories.end()) continue;
    const std::vector<pageNumberMark>& ms = marks.at(storyID);
    // The story's own frames: its number is that of the page where it starts.
    const frameOnPage* start = nullptr;
    for (const frameOnPage& f : where) {
      if (f.masterCopy) continue;
      if (start == nullptr || (f.node->text_frame->PrevFrameRef().empty() &&
                               !start->node->text_frame->PrevFrameRef().empty())) {
        start = &f;
      }
    }
    // Frames copied from a master show the story on every page that applies
    // it: each such page gets a story of its own with its number.
    std::map<std::size_t, std::vector<document::Node*>> copies;
    for (const frameOnPage& f : where) {
      if (f.masterCopy) copies[f.page].push_back(f.node);
    }
    const document::Story original = story->second;
    bool originalUsed = start != nullptr;
    if (start != nullptr) fill(story->second, ms, numberOf(start->page), sectionOf(start->page));
    for (const auto& [page, nodes] : copies) {
      if (!originalUsed) {
        // The first page showing the story keeps it.
        fill(story->second, ms, numberOf(page), sectionOf(page));
        originalUsed = true;
        continue;
      }
      document::Story own = original;
      own.id = storyID + "_" + (*doc.pages)[page].id;
      fill(own, ms, numberOf(page), sectionOf(page));
      for (document::Node* n : nodes) n->text_frame->story_ref = own.id;
      const document::SharedText id = own.id;
      doc.stories[id] = std::move(own);
    }
  }
}

}  // namespace folivant::idml
