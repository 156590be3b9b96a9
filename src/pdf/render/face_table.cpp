// The faces a renderer hands out: each thread keeps its own list, so a page
// drawn on it gets the faces of its last page back and the texts the memo
// finds for them are shared instead of copied into a fresh face each time.
// The memo shares a text only while someone holds it, so the thread also
// holds the texts of its last page until the next one is walked.
#include <memory>
#include <vector>

#include "canvas/rich_text.h"
#include "canvas/text.h"
#include "pdf/render/renderer.h"
#include "pdf/render/thread_tables.h"

namespace folivant::pdf {

namespace {

struct madeFace {
  FontFamilyPtr family;  // held: the key compares its address
  double size = 0;
  canvas::FontStyle style;
  canvas::RGBA color;
  canvas::FaceRef face;
};

struct threadFaces {
  std::vector<madeFace> faces;
  // The texts drawn on this page and on the last one.
  std::vector<std::shared_ptr<const canvas::Text>> page, last;
  void clear() {
    faces.clear();
    page.clear();
    last.clear();
  }
};

}  // namespace

struct Renderer::faceTables {
  ThreadTables<threadFaces> tables;
};

std::shared_ptr<const Renderer::faceTables> Renderer::newFaceTables() { return std::make_shared<const faceTables>(); }

canvas::FaceRef Renderer::faceOf(const FontFamilyPtr& family, double size, canvas::FontStyle style,
                                 canvas::RGBA color) const {
  std::vector<madeFace>& made = faces_->tables.Mine().faces;
  for (const madeFace& m : made) {
    if (m.family == family && m.size == size && m.style == style && m.color == color) return m.face;
  }
  auto face = std::make_shared<const canvas::FontFace>(family->Face(size, {color, style}));
  if (made.size() >= kThreadFaces) made.clear();
  made.push_back(madeFace{family, size, style, color, face});
  return face;
}

void Renderer::holdText(const std::shared_ptr<const canvas::Text>& text) const {
  threadFaces& mine = faces_->tables.Mine();
  if (text && mine.page.size() < kHeldTexts) mine.page.push_back(text);
}

void Renderer::turnPage() const {
  threadFaces& mine = faces_->tables.Mine();
  // The texts of the page before last go; both lists keep their room.
  mine.last.swap(mine.page);
  mine.page.clear();
}

}  // namespace folivant::pdf
