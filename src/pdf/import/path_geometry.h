// Image placement, clipping and path geometry for imported page content:
// an image's unit square as a placed box, the clip as a crop or as clip
// polygons in the image's own unit space, painted paths cut to the clip
// box, gradients under a matrix, exact path bounds, and the flips from PDF
// page space (y up) to top-left page coordinates.
//
// Image unit space: u runs 0..1 across the image's samples from the left,
// v 0..1 from its top row; a page point maps through the inverse image
// matrix [a b c d e f] as u = a·x + c·y + e, v = 1 − (b·x + d·y + f).
//
// Thread safety: pure functions (placements passed in are filled in place).
#pragma once

#include <optional>
#include <vector>

#include "document/geometry.h"
#include "pdf/content/matrix.h"
#include "pdf/content/paint_resources.h"
#include "pdf/import/records.h"

namespace folivant::pdf {

using PathCommands = document::PathCommands;

struct ImageGeometry {
  bool Mirrored = false;
  double X = 0, Y = 0, Width = 0, Height = 0;
  double Rotation = 0;
};
// The placed box of the unit square under `m`: centred on the image's
// centre, the axes' lengths as its size; a skew is not represented.
ImageGeometry imageUnitSquareGeometry(const PDFMatrix& m);
// The box around the unit square's four corners under `m`.
PDFBox imagePlacementBounds(const PDFMatrix& m);

// Appends `p` (its box, rotation and mirror filled, `m` its image matrix)
// unless the clip leaves nothing of it: unrotated images are cropped to the
// clip box, rotated ones dropped only when their corner box misses it by
// more than 1 point; clip polygons are attached when the clip path needs
// them.
void placeImage(std::vector<ImagePlacement>& list, const std::optional<PDFBox>& clipRect,
                const PathCommands& clipCommands, bool clipEvenOdd, const std::optional<PDFBox>& pageBox,
                ImagePlacement p, const PDFMatrix& m);
// Crops an unrotated placement to the clip box; false when nothing shows.
bool applyImageClip(ImagePlacement& p, const std::optional<PDFBox>& clipRect);
bool clipNeedsMask(const ImagePlacement& p, const PathCommands& clipCommands, const PDFMatrix& m);
void attachClipMask(ImagePlacement& p, const std::optional<PDFBox>& clipRect, const PathCommands& clipCommands,
                    bool evenOdd, const std::optional<PDFBox>& pageBox, const PDFMatrix& m);

// The gradient of a shading of `type` ("linear": 4 coordinates, "radial":
// 6) mapped through `m`; `bounds` is not used.
VectorGradient transformVectorGradient(const std::string& type, const std::vector<double>& coords,
                                       const std::vector<document::GradientStop>& stops,
                                       const std::optional<PDFBox>& bounds, const PDFMatrix& m);

// The gradient `g` (in some space) mapped by `m`: points mapped, radii
// scaled by the square root of the matrix's area factor.
VectorGradient transformGradient(const VectorGradient& g, const PDFMatrix& m);

// A fill under a soft mask that is one gradient (`mask`, its values in the
// stops' alpha): the fill's own gradient, when it has the mask's type and
// geometry, with its stops' alpha multiplied by the mask's value (stops at
// the positions of both); or, for a fill of one colour r, g, b, the mask's
// gradient in that colour. None when the two do not line up.
std::optional<VectorGradient> maskedGradient(const VectorGradient& mask, const VectorGradient* fill,
                                             double r, double g, double b);

// The box of every full coordinate pair, control points included; none
// without a pair.
std::optional<PDFBox> pathBounds(const PathCommands& cmds);
PDFBox transformBox(const PDFBox& b, const PDFMatrix& m);
// The overlap of two boxes (possibly empty: x0 > x1); either absent gives
// the other.
std::optional<PDFBox> intersectBounds(const std::optional<PDFBox>& a, const std::optional<PDFBox>& b);
// Whether two boxes share more than an edge (intersectBounds leaves boxes
// that do not meet inverted rather than empty).
bool boxesMeet(const PDFBox& a, const PDFBox& b);

struct ClippedBox {
  bool Visible = false;
  double X = 0, Y = 0, W = 0, H = 0;
};
// The box cut to the clip; not visible (all zero) when 0.01 or less remains
// in either direction.
ClippedBox clipBox(const std::optional<PDFBox>& clip, double x, double y, double w, double h);

struct vectorPoint {
  double x = 0, y = 0;
};
struct vectorSubpath {
  std::vector<vectorPoint> points;
  bool closed = false;
};
// Subpaths of straight pieces; each cubic becomes 16 points.
std::vector<vectorSubpath> flattenPathCommands(const PathCommands& cmds);
bool pathIsAxisAlignedRect(const PathCommands& cmds);
// Even-odd: an odd number of crossings; else a non-zero winding number.
bool polygonsContainPoint(const std::vector<ClipPolygon>& polygons, bool evenOdd, double x, double y);

// A painted path cut to the box: unchanged when it lies inside or has
// curves; filled subpaths clipped as polygons, stroked ones as separate
// line pieces; possibly empty.
PathCommands clipVectorPathToBox(const PathCommands& cmds, bool fill, bool stroke, double x0, double y0, double x1,
                                 double y1);
std::vector<vectorPoint> clipPolygonToBox(std::vector<vectorPoint> pts, const PDFBox& box);
// Edge 0 left, 1 right, 2 bottom, 3 top.
vectorPoint intersectClipEdge(int edge, vectorPoint prev, vectorPoint cur, const PDFBox& box);
struct ClippedLine {
  bool Visible = false;
  vectorPoint Start, End;
};
ClippedLine clipLineToBox(vectorPoint start, vectorPoint end, const PDFBox& box);

// To top-left page coordinates with the page height `h`: images under 1
// point in either direction and paths without commands or under 0.25 in
// both directions are dropped. The paths are flipped in place: a page's
// records are never held twice.
std::vector<ImagePlacement> FlipImagePlacements(std::vector<ImagePlacement> list, double h);
RecordList<VectorPath> FlipVectorPaths(RecordList<VectorPath> list, double h);

struct PathBox {
  double X = 0, Y = 0, W = 0, H = 0;
};
// The exact bounds of the drawn outline: end points and curve turning
// points, not control points.
PathBox VectorPathBounds(const VectorPath& p);
// Parameters t in (0, 1) where one axis of a cubic turns.
std::vector<double> cubicExtrema(double p0, double p1, double p2, double p3);

// Degrees of the baseline's turn, [0, 360), two decimals (clockwise on a
// y-up page: text reading upwards is 270).
double baselineRotation(const PDFMatrix& m);

}  // namespace folivant::pdf
