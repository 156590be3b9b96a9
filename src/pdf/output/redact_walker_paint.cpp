// What the redaction walk paints: paths (those a W left in force too),
// shadings, images and forms, each dropped under a region or drawn again
// clipped to what lies outside every region; and the region geometry
// itself.
#include <algorithm>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fmt.h"
#include "pdf/content/strings.h"
#include "pdf/output/redact_walker_p.h"

namespace folivant::pdf::redact_internal {

// Pieces arrive in page space, while the tokens have to run under the stream's own CTM. Taking the
// base out of the current CTM leaves m, the part added by the stream's cm operators. Each round
// writes m's inverse to get back to the stream's starting space, clips to one piece there, then
// writes m again so the tokens land where they did before. The q and Q keep the clip and matrices
// from later content. If either matrix has no inverse, nothing is written and the content is
// dropped.
void Walk::replayClipped(const std::vector<std::string>& tokens, const std::string& op,
                         const std::vector<redactRect>& pieces) {
  if (!hasInvBase_) return;
  PDFMatrix m = multiplyMatrix(gs_.ctm, invBase_);
  InvertedMatrix inv = invertMatrix(m);
  if (!inv.OK) return;
  for (const redactRect& piece : pieces) {
    PDFBox p = transformRectByMatrix(toBox(piece), invBase_);
    write("q");
    writeAll(matrixTokens(inv.M));
    write(formatPDFNumber(p[0]));
    write(formatPDFNumber(p[1]));
    write(formatPDFNumber(p[2] - p[0]));
    write(formatPDFNumber(p[3] - p[1]));
    write("re");
    write("W");
    write("n");
    writeAll(matrixTokens(m));
    writeAll(tokens);
    if (!op.empty()) write(op);
    write("Q");
  }
}

void Walk::paintPath(const std::string& op) {
  if (pending_.empty()) {
    // A path left in force by W is painted by this operator: it is
    // redacted like any other path.
    if (hasPoints_ && !clipPath_.empty() && overlapsAny(box_)) {
      ++w_.stats->paths;
      // The path and its W are already in the output, so n ends the path and lets the clip take
      // effect without painting: 0 0 10 10 re W f becomes 0 0 10 10 re W n.
      write("n");
      if (!insideAny(box_)) {
        std::vector<redactRect> pieces = subtractRegions(w_.regions, toRect(box_));
        std::vector<std::string> state, path;
        splitPath(clipPath_, state, path);
        if (!pieces.empty()) replayClipped(path, op, pieces);
      }
      return;
    }
    write(op);
    return;
  }
  if (hasPoints_ && overlapsAny(box_)) {
    ++w_.stats->paths;
    std::vector<std::string> state, path;
    splitPath(pending_, state, path);
    // State operators go out even when the path is dropped, and ahead of the q in replayClipped,
    // whose Q would otherwise undo them for later content.
    writeAll(state);
    if (insideAny(box_)) return;
    // insideAny tests one region at a time; a path covered only by several together gets this far
    // and is left with no pieces.
    std::vector<redactRect> pieces = subtractRegions(w_.regions, toRect(box_));
    if (!pieces.empty()) replayClipped(path, op, pieces);
    return;
  }
  writeAll(pending_);
  write(op);
}

std::vector<redactRect> Walk::coveredInUnitSquare() const {
  std::vector<redactRect> covered;
  InvertedMatrix inv = invertMatrix(gs_.ctm);
  if (!inv.OK) return covered;
  for (const redactRect& r : w_.regions) {
    if (!redactOverlaps(unitSquareBounds(gs_.ctm), r)) continue;
    PDFBox b = transformRectByMatrix(toBox(r), inv.M);
    redactRect c{std::clamp(b[0], 0.0, 1.0), std::clamp(b[1], 0.0, 1.0), std::clamp(b[2], 0.0, 1.0),
                 std::clamp(b[3], 0.0, 1.0)};
    if (c.valid()) covered.push_back(c);
  }
  return covered;
}

void Walk::drawXObject(const std::string& nameToken) {
  std::string name = nameToken;
  if (!name.empty() && name[0] == '/') name.erase(0, 1);
  // A name that resolves is handled as a form; any other takes the image path below.
  std::optional<XObjectInfo> xo = w_.resolver ? w_.resolver(name) : std::nullopt;
  redactStats& stats = *w_.stats;
  if (xo) {
    PDFMatrix m = multiplyMatrix(xo->Matrix, gs_.ctm);
    // Without a bounding box the form may draw anywhere: walk it.
    bool touched = !xo->BBox || overlapsAny(transformRectByMatrix(*xo->BBox, m));
    if (!touched) {
      write(nameToken);
      write("Do");
      return;
    }
    // Past the depth limit, or without a rewriter, the form is dropped, because writing it would
    // keep the covered content.
    if (w_.depth >= kMaxFormDepth || !w_.rewriteForm) {
      stats.warn(base::Sprintf("form XObject %q is nested too deeply to be redacted; dropped",
                               name));
      stats.removeXObject(name);
      return;
    }
    InvertedMatrix inv = invertMatrix(m);
    if (!inv.OK) {
      stats.warn(base::Sprintf("form XObject %q has a singular transform; dropped", name));
      stats.removeXObject(name);
      return;
    }
    std::vector<redactRect> rects;
    for (const redactRect& r : w_.regions) rects.push_back(toRect(transformRectByMatrix(toBox(r), inv.M)));
    base::Result<std::string> copy = w_.rewriteForm(name, *xo, rects, w_.depth + 1);
    if (!copy) {
      stats.warn(base::Sprintf("form XObject %q could not be redacted; dropped", name));
      stats.removeXObject(name);
      return;
    }
    ++stats.rewrittenXObjects[name];
    write("/" + *copy);
    write("Do");
    return;
  }
  PDFBox extent = unitSquareBounds(gs_.ctm);
  if (!overlapsAny(extent)) {
    write(nameToken);
    write("Do");
    return;
  }
  if (insideAny(extent)) {
    stats.removeXObject(name);
    return;
  }
  std::vector<redactRect> pieces = subtractRegions(w_.regions, toRect(extent));
  // replayClipped would write nothing without pieces or an inverse, so the image is recorded as
  // removed before it can count as rewritten.
  if (pieces.empty() || !hasInvBase_ || !invertMatrix(multiplyMatrix(gs_.ctm, invBase_)).OK) {
    stats.removeXObject(name);
    return;
  }
  if (!w_.rewriteImage) {
    stats.warn(base::Sprintf("XObject %q could not be rewritten; removed", name));
    stats.removeXObject(name);
    return;
  }
  // A clip only hides pixels and leaves them in the image data, so the covered parts are also
  // handed to rewriteImage.
  base::Result<std::string> copy = w_.rewriteImage(name, coveredInUnitSquare());
  if (!copy) {
    stats.warn(base::Sprintf("image XObject %q could not be rewritten (%v); removed", name,
                             copy.error()));
    stats.removeXObject(name);
    return;
  }
  ++stats.images;
  ++stats.rewrittenXObjects[name];
  replayClipped({"/" + *copy, "Do"}, "", pieces);
}

void Walk::drawInlineImage(const std::string& token) {
  PDFBox extent = unitSquareBounds(gs_.ctm);
  if (!overlapsAny(extent)) {
    write(token);
    return;
  }
  redactStats& stats = *w_.stats;
  // Counted ahead of the exits below, so an inline image dropped whole counts too.
  ++stats.images;
  if (insideAny(extent)) return;
  std::vector<redactRect> pieces = subtractRegions(w_.regions, toRect(extent));
  if (pieces.empty()) return;
  if (!w_.rewriteInline) {
    stats.warn("an inline image under a region could not be rewritten; removed");
    return;
  }
  base::Result<std::string> copy = w_.rewriteInline(token, coveredInUnitSquare());
  if (!copy) {
    stats.warn(base::Sprintf("an inline image under a region could not be rewritten (%v); removed",
                             copy.error()));
    return;
  }
  replayClipped({*copy}, "", pieces);
}

}  // namespace folivant::pdf::redact_internal

namespace folivant::pdf {

using redact_internal::kSlack;
using redact_internal::toBox;

// The overlap must exceed kSlack on both axes, so neighbours sharing an edge don't count: against
// a region starting at 5, a box has to end past 5.01. A box without width or height still counts
// when it lies well within the region, as a straight line's does.
bool redactOverlaps(const PDFBox& b, const redactRect& r) {
  return b[0] < r.X1 - kSlack && b[2] - kSlack > r.X0 && b[1] < r.Y1 - kSlack && b[3] - kSlack > r.Y0;
}

// Here the slack is generous: a box may stick out of the region by up to kSlack on each side.
bool redactInside(const PDFBox& b, const redactRect& r) {
  return b[0] >= r.X0 - kSlack && b[2] <= r.X1 + kSlack && b[1] >= r.Y0 - kSlack && b[3] <= r.Y1 + kSlack;
}

// Each region cuts what the earlier ones left, so overlapping or repeated regions do no harm.
// Strips no wider than kSlack are not kept.
std::vector<redactRect> subtractRegions(const std::vector<redactRect>& rects, const redactRect& box) {
  std::vector<redactRect> pieces = {box};
  for (const redactRect& r : rects) {
    std::vector<redactRect> next;
    for (const redactRect& p : pieces) {
      if (!redactOverlaps(toBox(p), r)) {
        next.push_back(p);
        continue;
      }
      if (r.Y1 < p.Y1 - kSlack) next.push_back({p.X0, r.Y1, p.X1, p.Y1});
      if (r.Y0 > p.Y0 + kSlack) next.push_back({p.X0, p.Y0, p.X1, r.Y0});
      // The side pieces span only the height shared with the region; the strips above and below
      // already hold the corners, so no area is painted twice.
      double bandLo = std::max(p.Y0, r.Y0), bandHi = std::min(p.Y1, r.Y1);
      if (r.X0 > p.X0 + kSlack) next.push_back({p.X0, bandLo, r.X0, bandHi});
      if (r.X1 < p.X1 - kSlack) next.push_back({r.X1, bandLo, p.X1, bandHi});
    }
    pieces = std::move(next);
    if (pieces.empty()) break;
  }
  std::vector<redactRect> valid;
  for (const redactRect& p : pieces)
    if (p.valid()) valid.push_back(p);
  return valid;
}

}  // namespace folivant::pdf
