// Internals shared by the rich-text layout files.
#pragma once

#include <utility>
#include <vector>

#include "canvas/rich_text.h"

namespace folivant::canvas {

// One run of text: one face, script, level and direction.
struct RichText::textRun {
  std::string Text;
  int Level = 0;
  FaceRef Face;
  text::Script Script = text::ScriptInvalid;
  text::Direction Direction = text::DirectionInvalid;
  text::Rotation Rotation = 0;
};

// The shaped text: every glyph of every run in one list (logical order),
// the run of each glyph and the runs.
struct RichText::shaped {
  std::vector<textRun> runs;
  std::vector<text::Glyph> glyphs;
  std::vector<int> glyphRun;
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
