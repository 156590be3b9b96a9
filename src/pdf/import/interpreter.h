// The content-stream interpreter: one tokenised content stream (a page, a
// form XObject, a pattern cell or a mask group) walked once, collecting
// what it paints as text runs, image placements, axis-aligned rectangles
// and general paths, in painting order and in page space (the space the
// caller's matrix maps user space into).
//
//   int64_t order = 0;
//   ContentRecords r = parseContentStreamCTM(content, nullptr, order, 0, resources, pageMatrix);
//
// Nothing fails: unusable operands, names and operators are skipped. An
// operator reads its k operands from the k tokens before it, whatever they
// are (numbers that do not parse read 0), and is ignored only when fewer
// than k tokens precede it.
//
// Limits: forms nest to depth 8; at most kMaxSavedStates graphics states
// are saved ("q" beyond that is counted and its "Q" restores nothing); the
// page budget of the resources is spent per operator token and per form
// drawn, and once it is exhausted interpretation stops (the records so far
// are kept, the caller sees `budget->exhausted`).
//
// Thread safety: a call keeps all its state locally and only reads the
// resources; the order counter is the caller's.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/content/xobjects.h"
#include "pdf/import/path_geometry.h"
#include "pdf/import/records.h"

namespace folivant::pdf {

inline constexpr int kMaxSavedStates = 4096;

// The text state parameters (Tc, Tw, Tz, TL, Tf, Tr, Ts), part of the
// graphics state: "q" saves them, "Q" restores them, and a form starts from
// those of the content that draws it.
struct contentTextParams {
  double Tc = 0, Tw = 0, Th = 1, TL = 0;
  std::string font;  // resource name, in `fonts` and `metrics`
  double size = 0, rise = 0;
  int64_t render = 0;
  // The font's CMap when it writes vertically (set by Tf).
  const CMap* vertical = nullptr;
  // The font's encoding when some of its codes decode to nothing (set by
  // Tf): shown glyphs of those codes are counted as lost.
  const fontEncoding* lossy = nullptr;
  // The tables of the content whose Tf set the font, and its form depth:
  // a form drawing with its caller's font reads it there and names it as
  // the caller does.
  std::shared_ptr<const FontEncodings> fonts;
  std::shared_ptr<const FontMetricsMap> metrics;
  int fontDepth = 0;
};

// The graphics state "q" saves and "Q" restores as a whole. The clip path
// is shared between saved copies (never changed in place).
struct contentGState {
  PDFMatrix ctm = {1, 0, 0, 1, 0, 0};
  double fillR = 0, fillG = 0, fillB = 0;
  bool hasFillColor = false;
  double strokeR = 0, strokeG = 0, strokeB = 0;
  bool hasStrokeColor = false;
  double lineWidth = 1;
  std::string lineCap = "butt";
  std::string lineJoin = "miter";
  double miterLimit = 10;
  double fillAlpha = 1, strokeAlpha = 1, softMaskAlpha = 1;
  std::string blendMode = "normal";
  std::shared_ptr<const PathCommands> clipCommands;  // null: no clip path
  bool clipEvenOdd = false;
  std::optional<PDFBox> clipRect;
  const colorSpaceInfo* fillCS = nullptr;  // into the resources' tables
  const colorSpaceInfo* strokeCS = nullptr;
  const patternInfo* fillPattern = nullptr;
  int64_t softMaskImageObj = 0;
  // The soft mask's gradient in page space, when the mask is one (its
  // values in the stops' alpha); softMaskAlpha then holds its average.
  std::shared_ptr<const VectorGradient> softMaskGradient;
  // The mask cannot be carried beyond its average (or not at all).
  bool softMaskLost = false;
  // Nothing painted under the current mask has been counted yet.
  bool softMaskUncounted = false;
  // The text blocks (indexes into the call's records) the last text object
  // showed as a clip (render modes 4 to 7), and the box they cover: a fill
  // inside that clip shows through their glyphs only, so it becomes their
  // colour. Null: no such clip. Not carried into a form. Text shown later
  // is kept whatever this clip (as text extraction reads it).
  std::shared_ptr<const std::vector<size_t>> textClip;
  std::optional<PDFBox> textClipBox;

  // The text state a content starts from (a form: its caller's at the Do).
  contentTextParams text;

  double effectiveFillAlpha() const;
  double effectiveStrokeAlpha() const;
};

// Interprets `content`. `initial` (copied, its ctm replaced by `matrix`)
// may be null for the initial state; `order` numbers the records and is
// shared with nested calls; depth above kMaxFormDepth gives nothing.
ContentRecords parseContentStreamCTM(std::string_view content, const contentGState* initial, int64_t& order,
                                     int depth, const contentResources& resources, const PDFMatrix& matrix);

// (a·x + c·y + e, b·x + d·y + f).
std::pair<double, double> applyMatrix(const PDFMatrix& m, double x, double y);
// The rotation part (cos t, sin t, −sin t, cos t) of `degrees`.
std::array<double, 4> textAxes(double degrees);
// Up to n numbers read backwards from the token before position i,
// stopping at the first token that is not a number; newest first.
std::vector<double> numericOperands(const std::vector<std::string>& tokens, size_t i, size_t n);
// One value grey, three RGB, four CMYK; none for any other count.
std::optional<RGBColor> colorFromOperands(const std::vector<std::string>& tokens, size_t i);
// Through the colour space's conversion when it reads its full count.
std::optional<RGBColor> colorFromOperandsCS(const std::vector<std::string>& tokens, size_t i,
                                            const colorSpaceInfo* cs);
// A token as a decimal number; 0 when it is not one.
double num(std::string_view token);

}  // namespace folivant::pdf
