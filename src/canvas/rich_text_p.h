// Internals shared by the rich-text layout files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/rich_text.h"
#include "canvas/text/itemize.h"
#include "canvas/text/item.h"

namespace folivant::canvas {

// One run of text: one face, script, level and direction.
struct RichText::textRun {
  // The run's bytes in the text being laid out.
  std::size_t Start = 0, Size = 0;
  int Level = 0;
  FaceRef Face;
  text::Script Script = text::ScriptInvalid;
  text::Direction Direction = text::DirectionInvalid;
  text::Rotation Rotation = 0;
};

// The shaped text: every glyph of every run in one list (logical order),
// the run of each glyph and the runs; beside them the lists the shaping and
// breaking fill on the way. A thread keeps one of these between layouts
// (see RichText::layoutScratch): a page lays out dozens of texts, and each would
// otherwise allocate every list anew.
struct RichText::shaped {
  std::vector<textRun> runs;
  std::vector<text::Glyph> glyphs;
  std::vector<int> glyphRun;
  std::u32string cps;
  std::vector<text::ScriptRange> ranges;
  std::vector<text::Item> items;
  std::vector<text::Break> breaks;
  // The characters no installed face has, left out of glyphs.
  std::vector<char32_t> missing;

  // Empties the lists, keeping their room up to a bound; drops the faces.
  void clear();
};

// The calling thread's shaped lists, or lists of its own when the thread's
// are in use (a layout run from inside another).
class RichText::layoutScratch {
 public:
  layoutScratch();
  ~layoutScratch();
  layoutScratch(const layoutScratch&) = delete;
  layoutScratch& operator=(const layoutScratch&) = delete;
  RichText::shaped& get() { return sh_; }

 private:
  static RichText::shaped& thread();
  static bool& taken();
  bool mine_;
  std::optional<RichText::shaped> own_;
  RichText::shaped& sh_;
};

// The shaping direction and rotation of a run.
std::pair<text::Direction, text::Rotation> scriptDirection(WritingMode mode, TextOrientation orientation,
                                                           text::Script script, int level,
                                                           text::Direction faceDirection);

// Places the spans of one line in visual order: every run of spans at a
// higher embedding level than the one before it is laid out reversed when
// the level is odd, back in order when even.
void reorderSpans(std::vector<TextSpan>& spans);

// The pixels per em at which a face is shaped (96 dots per inch).
uint16_t shapingPPEM(const FontFace& face);

}  // namespace folivant::canvas
