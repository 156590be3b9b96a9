// Rich-text layout: text in which ranges carry different faces, laid out
// into a Text of positioned, shaped spans.
//
// ToText itemises the text by face, script and bidi level, shapes each run,
// breaks the lines through a Linebreaker (Knuth-Plass by default), builds
// the spans, aligns them horizontally and vertically, spaces the lines and
// cuts the text where the box is too short. A width of 0 means no wrapping
// (lines end only at hard line breaks), a height of 0 no height limit.
// Negative sizes put the box's origin at the far side: lines start at x = W
// and the line cursor at y = H; overflow and alignment use |W| and |H|.
//
//   auto face = std::make_shared<const FontFace>(family->Face(11));
//   RichText rt = NewRichText(face);
//   rt.Write("Hello ");
//   rt.WriteFace(bold, "world");
//   Text t = rt.ToText(80, 40, Justify, Top, nullptr);
//   if (t.OverflowsY) Text rest = rt.ToText(80, 40, Justify, Top, nullptr);  // the continuation
//
// Faces are shared references: two faces are "the same" when they are the
// same object.
//
// Thread safety: a RichText, its options record and the resulting Text
// belong to one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "canvas/font.h"
#include "canvas/text.h"
#include "canvas/text/glyph.h"
#include "canvas/text/item.h"

namespace folivant::canvas {

using FaceRef = std::shared_ptr<const FontFace>;

// A horizontal or vertical alignment.
//   Left     lines start at the left edge   | no offset
//   Right    lines end at the right edge    | no offset
//   Center   lines centred                  | block centred
//   Middle   as Center                      | as Center
//   Top      as Left                        | no offset (block at the top)
//   Bottom   as Left                        | block ends at the bottom
//   Justify  justified items, glue stretched by the line's ratio | free height
//            spread evenly between the lines
enum TextAlign : int { Left = 0, Right = 1, Center = 2, Middle = 3, Top = 4, Bottom = 5, Justify = 6 };

// "Left", "Right", "Center", "Middle", "Top", "Bottom", "Justify"; an error
// "unknown alignment %q" for any other name.
[[nodiscard]] base::Result<TextAlign> ParseTextAlign(std::string_view name);

// The options of ToText and NewTextBox. An absent record means all zero and
// the default breaker.
struct LayoutOptions {
  // Width of the leading box of the line-breaking items: the first-line
  // indent (mm).
  double Indent = 0;
  // Line advances are multiplied by 1 + LineStretch.
  double LineStretch = 0;
  // Punctuation before a space or hyphen hangs past the end of a line.
  bool HangingPunctuation = false;
  // The breaker; ToText stores the default (KnuthLinebreaker{}) here when
  // none is set.
  std::shared_ptr<const text::Linebreaker> Linebreaker;
};

class RichText {
 public:
  // Use NewRichText.
  explicit RichText(FaceRef face);

  // From the current end of the text on, text is in `face`. Nothing when it
  // is already the current face (the same object); a current face whose
  // range is still empty is dropped first.
  void SetFace(FaceRef face);
  // Appends text in `face`, then returns to the current face.
  void WriteFace(FaceRef face, std::string_view text);
  // Appends text in the current face.
  void Write(std::string_view text) { builder_.append(text); }
  // Empties the text; keeps the first face only.
  void Reset();

  // Lays the text out into a box (see the header comment) and consumes it:
  // after a complete layout the rich text is reset; after a cut it holds
  // the text that was not laid out, in the faces that apply to it, so that
  // calling ToText again lays out the continuation. `options` may be null;
  // a record without a Linebreaker gets the default one written into it.
  Text ToText(double width, double height, TextAlign halign, TextAlign valign, LayoutOptions* options);

  // The text written so far (UTF-8) and the face ranges.
  const std::string& String() const { return builder_; }
  const std::vector<int>& FaceStarts() const { return faceStarts_; }
  const std::vector<FaceRef>& Faces() const { return faces_; }
  canvas::WritingMode WritingMode() const { return writingMode_; }
  canvas::TextOrientation TextOrientation() const { return textOrientation_; }

  // The glyphs of the whole text as ToText shapes them, in logical order,
  // with font, size, script and byte clusters filled in. For inspection.
  std::vector<text::Glyph> ShapedGlyphs() const;

 private:
  struct textRun;
  struct shaped;
  struct lineSegment;
  struct brokenLine;
  class layoutScratch;
  int index(int pos) const;
  // Shapes s (valid UTF-8) into out, emptied first. A character its face
  // has no glyph for is drawn by the installed face that has it
  // (CoveringFace), and left out, noted in out.missing, when none has.
  void shape(const std::string& s, shaped& out) const;
  // The runs of out.cps: cut at face changes, scripts and bidi levels;
  // `over`, when given, holds a face for some code points that replaces
  // their range's face.
  void makeRuns(const std::string& s, const std::vector<int>& levels, const std::vector<FaceRef>* over,
                shaped& out) const;
  // Shapes out.runs into out.glyphs and out.glyphRun.
  void shapeRuns(const std::string& s, shaped& out) const;
  void keepRest(const std::string& s, size_t cut);
  // The layout's steps after shaping, each handing its result on: the
  // breaker's lines read from the items (breakLines, readSegment), the
  // spans drawn from one line (lineSpans, pieceSpan) and its extents.
  static lineSegment readSegment(const std::vector<text::Item>& items, const std::vector<text::Glyph>& glyphs,
                                 size_t& at, size_t end, int first);
  static std::vector<brokenLine> breakLines(const std::vector<text::Item>& items,
                                            const std::vector<text::Break>& breaks,
                                            const std::vector<text::Glyph>& glyphs, size_t textSize, TextAlign a,
                                            double width);
  std::vector<TextSpan> lineSpans(const std::string& s, shaped& sh, const brokenLine& line, double x, Text& t) const;
  TextSpan pieceSpan(const std::string& s, shaped& sh, int E, int I, const lineSegment& seg, double x,
                     Text& t) const;
  LineExtents lineHeights(const shaped& sh, std::vector<TextSpan>& spans, int tg, int nGlyphs) const;

  std::string builder_;
  std::vector<int> faceStarts_;
  std::vector<FaceRef> faces_;
  canvas::WritingMode writingMode_ = HorizontalTB;
  canvas::TextOrientation textOrientation_ = Natural;
  std::map<uint32_t, TextSpanObject> objects_;
};

// An empty rich text in `face`.
RichText NewRichText(FaceRef face);

// A box of wrapped text in one face: NewRichText, the text, then ToText.
Text NewTextBox(FaceRef face, std::string_view text, double width, double height, TextAlign halign,
                TextAlign valign, LayoutOptions* options);
// The same box with default options, shared and never changed: a box
// already laid out in this face may come back as the very same text.
std::shared_ptr<const Text> NewSharedTextBox(FaceRef face, std::string_view text, double width, double height,
                                             TextAlign halign, TextAlign valign);

// Lines of one face split only at hard line breaks (U+000A..U+000D, U+0085,
// U+2028, U+2029; CR LF once), never wrapped, each aligned about x = 0:
// Left starts at 0, Right ends at 0, Center and Middle centre on 0 (other
// values as Left). The first baseline is at the origin; every hard break
// advances by the face's line height with its gap.
Text NewTextLine(FaceRef face, std::string_view text, TextAlign halign);

}  // namespace folivant::canvas
