// The content interpreter's output records, in PDF page space (origin at
// the bottom-left, y up) until the pipeline flips them.
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/boxed.h"
#include "document/compact_text.h"
#include "document/geometry.h"
#include "pdf/content/paint_resources.h"
#include "pdf/content/strings.h"

namespace folivant::pdf {

// Where a piece of another font, size, colour or baseline joined a text
// block: from byte Start of the block's Text on, the text is shown so.
struct TextStyleSpan {
  std::size_t Start = 0;
  std::string FontName;
  double FontSize = 0;
  double Shift = 0;  // the baseline above the block's, in page units
  double FillR = 0, FillG = 0, FillB = 0;
  bool HasColor = false;
};

// One shown string.
struct TextBlock {
  int64_t Order = 0;
  double X = 0, Y = 0;  // origin on the baseline, rise included
  std::string FontName;  // "Fm0.F1" for F1 inside form Fm0
  int FontDepth = 0;     // the form depth whose resources FontName is read in (the page: 0)
  double FontSize = 0;
  double Advance = 0;
  double Extra = 0;  // the share of Advance from character and word spacing
  bool Estimated = false;  // Advance is an estimate (the font gives no widths)
  double Rotation = 0;
  double ShearX = 0;
  // Drawn through a mirrored text matrix (its glyphs flipped, running the
  // other way along the baseline).
  bool Mirrored = false;
  std::string Text;
  double FillR = 0, FillG = 0, FillB = 0;
  bool HasColor = false;
  double Opacity = 1;
  std::string BlendMode = "normal";
  // Empty for one style: the block's own fields. Otherwise the text before
  // the first span's Start is in the block's style.
  std::vector<TextStyleSpan> Spans;
  // How the glyphs of a shown string stand apart beyond their widths (page
  // units): LetterGap between every two (character spacing), Gaps at the
  // places listed on top of it (TJ adjustments), and Trailing after the last
  // glyph, inside Advance. Text merging judges word spaces by them.
  double LetterGap = 0;
  // Word spacing in page units, which a single-byte space takes on top of
  // LetterGap.
  double WordGap = 0;
  std::vector<TextGap> Gaps;
  double Trailing = 0;
  // Shown in text render mode 3 or 7 (a scan's recognised text): kept for
  // search and editing, never drawn, and never joined with drawn text.
  bool Invisible = false;
  // The layer, switched off, that the text was shown on (optional
  // content off by default); empty for text on no such layer. Kept on a
  // hidden layer of that name, never joined with other text.
  std::string OffLayer;
};

// One painted general path. The flags sit together: at 168 bytes a record,
// a RecordList block (512 bytes) holds three records, not two.
struct VectorPath {
  int64_t Order = 0;
  document::PathCommands Commands;
  double FillR = 0, FillG = 0, FillB = 0;
  double StrokeR = 0, StrokeG = 0, StrokeB = 0;
  bool HasFill = false, HasStroke = false;
  bool EvenOdd = false;
  double StrokeWidth = 0;
  document::CompactText StrokeCap, StrokeJoin;
  double MiterLimit = 0;
  // On the heap: few paths carry one, and a page may hold tens of
  // thousands of paths.
  document::Boxed<VectorGradient> Gradient;
  double Opacity = 1;
  document::CompactText BlendMode = "normal";
};

// One painted rectangle with sides parallel to the page axes, already cut
// to the clip box.
struct FilledRect {
  int64_t Order = 0;
  double X = 0, Y = 0, W = 0, H = 0;
  double FillR = 0, FillG = 0, FillB = 0;
  double StrokeR = 0, StrokeG = 0, StrokeB = 0;
  bool HasFill = false, HasStroke = false;
  double StrokeWidth = 0;
  document::CompactText StrokeCap, StrokeJoin;
  double MiterLimit = 0;
  double Opacity = 1;
  document::CompactText BlendMode = "normal";
};

// Fractions of the image cut away per side, each 0..1 (left and right of
// the width, top and bottom of the height, as the page shows them).
struct ImageCrop {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// One closed polygon x0 y0 x1 y1 ... in the image's unit space.
struct ClipPolygon {
  std::vector<double> Points;
};

// One drawn image.
struct ImagePlacement {
  int64_t Order = 0;
  std::string Name;  // "InlineImage" for inline images; prefixed per form like FontName
  double X = 0, Y = 0, Width = 0, Height = 0;
  double Rotation = 0;
  bool Mirrored = false;
  double Opacity = 1;
  std::string BlendMode = "normal";
  int64_t SoftMaskObj = 0;
  double FillR = 0, FillG = 0, FillB = 0;
  bool HasFillColor = false;
  std::string InlineData, InlineMime;
  int64_t InlinePxW = 0, InlinePxH = 0;
  std::optional<ImageCrop> Crop;
  std::vector<ClipPolygon> ClipMask;
  bool ClipMaskEvenOdd = false;
  std::optional<ClipPolygon> ClipViewport;
};

// A list of records a page may hold tens of thousands of: kept in small
// blocks, so that it never grows by copying itself into twice the room, and
// a reader that takes its records from the front (pop_front) frees them as
// it goes.
template <class T>
using RecordList = std::deque<T>;

// What one interpreter call painted, each list in painting order.
struct ContentRecords {
  std::vector<TextBlock> Texts;
  std::vector<ImagePlacement> Images;
  RecordList<FilledRect> Rects;
  RecordList<VectorPath> Paths;
  // Soft masks that what was painted lost (once per "gs" that set one):
  // masks carried only as their average, or not measured at all, and image
  // masks over anything but images.
  int64_t DroppedSoftMasks = 0;
  // Fonts whose shown codes nothing could decode to text (their BaseFont
  // names, each once, in the order met): their text is left out.
  std::vector<std::string> UndecodedFonts;
  // Glyphs shown that nothing decodes to text, by font (BaseFont name, in
  // the order met), in fonts whose other glyphs decode: left out.
  std::vector<std::pair<std::string, int64_t>> LostGlyphs;
  // Fonts that showed text down columns (their BaseFont names, each once,
  // in the order met): each column became a line turned by 90°.
  std::vector<std::string> VerticalFonts;
  // Characters (other than white space) shown invisibly, in text render
  // mode 3 or 7 (a scan's text layer, say): their blocks are marked
  // Invisible and go to a hidden layer.
  int64_t InvisibleCharacters = 0;
  // Characters of text shown as a clip and filled through with a gradient,
  // which the text took as a flat colour (its middle).
  int64_t GradientTextCharacters = 0;
  // Pictures painted through text shown as a clip, left out: a picture
  // frame cannot take the glyphs' shapes, so the text shows in its fill
  // colour instead.
  int64_t PicturesThroughText = 0;
  // Characters (other than white space) shown on layers that are off, by
  // layer (in the order first met): their blocks carry OffLayer.
  std::vector<std::pair<std::string, int64_t>> OffLayerCharacters;
  // Inline images left out, by why (in the order first met), with how many.
  std::vector<std::pair<std::string, int64_t>> LostInlineImages;
  // Form XObjects drawn nested deeper than kMaxFormDepth, left out with
  // what they draw: how many times one was drawn, and the first one's name
  // qualified by the forms drawing it ("Fm0.Fm1").
  int64_t DeepForms = 0;
  std::string FirstDeepForm;
};

}  // namespace folivant::pdf
