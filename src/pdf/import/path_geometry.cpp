/*
 * Carries images, clip paths and gradients from PDF matrices to placed records: it measures an
 * image's matrix, crops or masks it against the clip, and maps gradients through a matrix. A clip
 * path is reduced to straight pieces by flattenPathCommands, which the mask, rectangle and
 * box-clipping code build on. Boxes are held as min x, min y, max x, max y, and a missing box
 * means no limit. Until the two Flip functions run, y grows upwards; they turn finished lists into
 * top-down coordinates, so clipping and masking must come before them. No state is kept between
 * calls.
 */
#include "pdf/import/path_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace folivant::pdf {

using document::PathCommand;

namespace {

// Points are row vectors: x' = m0*x + m2*y + m4 and y' = m1*x + m3*y + m5. Swapping m[1] and m[2]
// would reverse rotations.
vectorPoint mapPoint(const PDFMatrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// A page point into image unit space through the inverse image matrix.
vectorPoint toUnit(const PDFMatrix& inv, double x, double y) {
  // The inverse matrix yields y = 0 at the image's bottom edge; 1 - y moves the origin to the top
  // left. With the image matrix {200,0,0,100,50,50}, the page point (50,150) inverts to (0,1) and
  // becomes (0,0).
  const vectorPoint p = mapPoint(inv, x, y);
  return {p.x, 1 - p.y};
}

double roundHalfAway(double v) { return std::round(v); }

}  // namespace

// Gives the direction of the matrix's x axis in degrees within [0, 360), clockwise positive in
// y-up space, hence the minus sign. For m0 = 0, m1 = 1 the angle is -90, which wraps to 270.
// Angles under 0.01 snap to exactly 0, which placeImage and clipNeedsMask rely on when they
// compare Rotation with 0.
double baselineRotation(const PDFMatrix& m) {
  double r = -std::atan2(m[1], m[0]) * 180 / std::numbers::pi;
  if (std::abs(r) < 0.01) return 0;
  r = std::fmod(r, 360);
  if (r < 0) r += 360;
  r = roundHalfAway(r * 100) / 100;
  // Rounding to two decimals can reach the top of the range again: 359.996 becomes 360.00, which
  // has to read as 0.
  if (r >= 360) r -= 360;
  return r;
}

// Describes the mapped unit square as an unrotated box plus a rotation about its centre. The sides
// are the lengths of the two axis vectors, and X, Y is the lower left corner of that box before
// rotation, so it isn't the matrix origin for a turned image.
ImageGeometry imageUnitSquareGeometry(const PDFMatrix& m) {
  const auto [a, b, c, d, e, f] = m;
  ImageGeometry g;
  g.Width = std::sqrt(a * a + b * b);
  g.Height = std::sqrt(c * c + d * d);
  // A negative determinant means the image is flipped. The rotation is then taken from the
  // reversed x axis, so that a plain left-right flip, {-100,0,0,50,100,0}, gives rotation 0 with
  // Mirrored set, and a top-bottom flip, {100,0,0,-50,0,50}, gives 180 with Mirrored set.
  g.Mirrored = a * d - c * b < 0;
  const double cx = e + (a + c) / 2, cy = f + (b + d) / 2;
  g.X = cx - g.Width / 2;
  g.Y = cy - g.Height / 2;
  g.Rotation = g.Mirrored ? baselineRotation({-a, -b, 0, 0, 0, 0}) : baselineRotation({a, b, 0, 0, 0, 0});
  return g;
}

// An affine map sends the unit square to a parallelogram, so the extremes of its four corners
// bound it exactly.
PDFBox imagePlacementBounds(const PDFMatrix& m) {
  const auto [a, b, c, d, e, f] = m;
  const double xs[4] = {e, a + e, c + e, a + c + e};
  const double ys[4] = {f, b + f, d + f, b + d + f};
  return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
          *std::max_element(ys, ys + 4)};
}

// Decides whether an image is kept, then crops or masks it and takes it into `list`. An upright
// image is cropped to the clip box. A turned one can't be cropped by an upright box, so it keeps
// its size and is dropped just when its bounds lie more than 1 unit outside the clip; its exact
// shape is left to the mask.
void placeImage(std::vector<ImagePlacement>& list, const std::optional<PDFBox>& clipRect,
                const PathCommands& clipCommands, bool clipEvenOdd, const std::optional<PDFBox>& pageBox,
                ImagePlacement p, const PDFMatrix& m) {
  if (p.Rotation != 0 || std::isnan(p.Rotation)) {
    if (clipRect) {
      const PDFBox cb = imagePlacementBounds(m);
      const PDFBox& c = *clipRect;
      if (cb[0] > c[2] + 1 || cb[2] < c[0] - 1 || cb[1] > c[3] + 1 || cb[3] < c[1] - 1) return;
    }
  } else if (!applyImageClip(p, clipRect)) {
    return;
  }
  // The mask is computed from the full matrix `m`, not from the box that applyImageClip may have
  // shrunk, so its coordinates refer to the uncropped image.
  attachClipMask(p, clipRect, clipCommands, clipEvenOdd, pageBox, m);
  list.push_back(std::move(p));
}

// Shrinks an upright placement to its visible part and records what was cut as fractions of the
// former box. Returns false when nothing visible is left. Without a clip, or with a zero or
// negative size, the placement stays as it is, which also keeps the divisions by W and H below
// valid.
bool applyImageClip(ImagePlacement& p, const std::optional<PDFBox>& clipRect) {
  if (!clipRect || p.Width <= 0 || p.Height <= 0) return true;
  const ClippedBox v = clipBox(clipRect, p.X, p.Y, p.Width, p.Height);
  if (!v.Visible) return false;
  // A difference of at most 0.01 on each value counts as rounding noise, so the image isn't given
  // a needless crop.
  if (std::abs(v.X - p.X) <= 0.01 && std::abs(v.Y - p.Y) <= 0.01 && std::abs(v.W - p.Width) <= 0.01 &&
      std::abs(v.H - p.Height) <= 0.01) {
    return true;
  }
  const double X = p.X, Y = p.Y, W = p.Width, H = p.Height;
  auto clamp = [](double t) { return std::clamp(t, 0.0, 1.0); };
  // Top is measured from the upper edge, which is Y + H while y grows upwards. An image at X = 0
  // with W = 100, seen through a clip from 25 to 75, gets Left = 25/100 and Right = (100 - 25 -
  // 50)/100, both 0.25.
  p.Crop = ImageCrop{.Left = clamp((v.X - X) / W),
                     .Top = clamp((Y + H - v.Y - v.H) / H),
                     .Right = clamp((X + W - v.X - v.W) / W),
                     .Bottom = clamp((v.Y - Y) / H)};
  p.X = v.X;
  p.Y = v.Y;
  p.Width = v.W;
  p.Height = v.H;
  return true;
}

// A rectangular clip on an upright image is already covered by the crop. On a turned image it
// still needs a mask, unless the image's bounds fit inside the rectangle within 0.01. Other clip
// shapes always need one.
bool clipNeedsMask(const ImagePlacement& p, const PathCommands& clipCommands, const PDFMatrix& m) {
  if (!pathIsAxisAlignedRect(clipCommands)) return true;
  if (p.Rotation == 0) return false;
  const auto pb = pathBounds(clipCommands);
  if (!pb) return true;
  const PDFBox cb = imagePlacementBounds(m);
  const PDFBox& b = *pb;
  const bool inside = cb[0] >= b[0] - 0.01 && cb[1] >= b[1] - 0.01 && cb[2] <= b[2] + 0.01 && cb[3] <= b[3] + 0.01;
  return !inside;
}

// Stores the clip outline as polygons in image unit space, as flat x, y pairs with y downwards.
// Values may fall outside 0 to 1 where the clip extends past the image. A matrix without an
// inverse leaves the placement without a mask.
void attachClipMask(ImagePlacement& p, const std::optional<PDFBox>& /*clipRect*/, const PathCommands& clipCommands,
                    bool evenOdd, const std::optional<PDFBox>& pageBox, const PDFMatrix& m) {
  if (clipCommands.empty() || !clipNeedsMask(p, clipCommands, m)) return;
  const InvertedMatrix inv = invertMatrix(m);
  if (!inv.OK) return;
  for (const vectorSubpath& sp : flattenPathCommands(clipCommands)) {
    // One or two points enclose no area, so they add nothing to a filled region.
    if (sp.points.size() <= 2) continue;
    ClipPolygon poly;
    poly.Points.reserve(sp.points.size() * 2);
    for (const vectorPoint& pt : sp.points) {
      const vectorPoint u = toUnit(inv.M, pt.x, pt.y);
      poly.Points.push_back(u.x);
      poly.Points.push_back(u.y);
    }
    p.ClipMask.push_back(std::move(poly));
  }
  p.ClipMaskEvenOdd = evenOdd;
  // The page box gets the same mapping as the mask, so that both can be compared in image space.
  // Its four corners are needed because a turned image sees the page as a turned shape.
  if (pageBox && !p.ClipMask.empty()) {
    const PDFBox& b = *pageBox;
    ClipPolygon vp;
    for (const auto& [x, y] : {std::pair{b[0], b[1]}, {b[2], b[1]}, {b[2], b[3]}, {b[0], b[3]}}) {
      const vectorPoint u = toUnit(inv.M, x, y);
      vp.Points.push_back(u.x);
      vp.Points.push_back(u.y);
    }
    p.ClipViewport = std::move(vp);
  }
}

// Builds a gradient from raw coordinates: x0, y0, x1, y1 for linear, and x0, y0, r0, x1, y1, r1
// for radial. Another type or too few numbers leaves the geometry at its defaults, while type and
// stops are still set.
VectorGradient transformVectorGradient(const std::string& type, const std::vector<double>& coords,
                                       const std::vector<document::GradientStop>& stops,
                                       const std::optional<PDFBox>& /*bounds*/, const PDFMatrix& m) {
  VectorGradient g;
  g.Type = type;
  g.Stops = stops;
  if (type == "linear" && coords.size() >= 4) {
    const vectorPoint p0 = mapPoint(m, coords[0], coords[1]), p1 = mapPoint(m, coords[2], coords[3]);
    g.X0 = p0.x, g.Y0 = p0.y, g.X1 = p1.x, g.Y1 = p1.y;
  } else if (type == "radial" && coords.size() >= 6) {
    const vectorPoint p0 = mapPoint(m, coords[0], coords[1]), p1 = mapPoint(m, coords[3], coords[4]);
    // A circle may become an ellipse under the matrix, but one radius is all the record holds. The
    // root of the determinant keeps the area: scaling by 4 and 1 gives a factor of 2.
    const double s = std::sqrt(std::abs(m[0] * m[3] - m[2] * m[1]));
    g.X0 = p0.x, g.Y0 = p0.y, g.X1 = p1.x, g.Y1 = p1.y;
    g.R0 = std::abs(coords[2] * s);
    g.R1 = std::abs(coords[5] * s);
  }
  return g;
}

// Does for a finished gradient what transformVectorGradient does for raw coordinates, with the
// same radius scale, and leaves the stops untouched.
VectorGradient transformGradient(const VectorGradient& g, const PDFMatrix& m) {
  VectorGradient out = g;
  const vectorPoint p0 = mapPoint(m, g.X0, g.Y0), p1 = mapPoint(m, g.X1, g.Y1);
  out.X0 = p0.x, out.Y0 = p0.y, out.X1 = p1.x, out.Y1 = p1.y;
  const double s = std::sqrt(std::abs(m[0] * m[3] - m[2] * m[1]));
  out.R0 = std::abs(g.R0 * s);
  out.R1 = std::abs(g.R1 * s);
  return out;
}

namespace {

// The stops' colour and alpha at t, linear between neighbours (sRGB), the
// end stops' beyond them.
document::Color colorAt(const std::vector<document::GradientStop>& stops, double t) {
  // Needs at least one stop, which maskedGradient checks before calling, and positions in
  // ascending order.
  if (t <= stops.front().position) return stops.front().color;
  for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
    const auto& a = stops[k];
    const auto& b = stops[k + 1];
    if (t == a.position) return a.color;
    if (t == b.position) return b.color;
    // The strict comparisons ensure b.position > a.position, so stops sharing a position can't
    // cause a division by zero.
    if (t > a.position && t < b.position) {
      const double f = (t - a.position) / (b.position - a.position);
      const auto ca = a.color.ToSRGB(), cb = b.color.ToSRGB();
      document::Color c = document::ColorRGB(ca[0] + f * (cb[0] - ca[0]), ca[1] + f * (cb[1] - ca[1]),
                                             ca[2] + f * (cb[2] - ca[2]));
      c.alpha = a.color.alpha + f * (b.color.alpha - a.color.alpha);
      return c;
    }
  }
  return stops.back().color;
}

}  // namespace

// Folds a mask gradient's alpha into a fill. Without a gradient fill, the solid colour r, g, b
// takes over the mask's stops and alphas. With one, both must have the same type and nearly the
// same geometry, since stop positions are comparable only along the same axis; otherwise there is
// no result.
std::optional<VectorGradient> maskedGradient(const VectorGradient& mask, const VectorGradient* fill,
                                             double r, double g, double b) {
  if (mask.Stops.empty()) return std::nullopt;
  if (!fill) {
    VectorGradient out = mask;
    for (auto& stop : out.Stops) {
      // Assigning the new colour replaces the alpha too, so it is saved first.
      const double a = stop.color.alpha;
      stop.color = document::ColorRGB(r, g, b);
      stop.color.alpha = a;
    }
    return out;
  }
  if (fill->Type != mask.Type || fill->Stops.empty()) return std::nullopt;
  // The tolerance grows with the gradient's size: one 1000 units wide may differ by 0.001, while
  // small ones keep a floor of 1e-6.
  const double scale = std::max({1.0, std::abs(mask.X1 - mask.X0), std::abs(mask.Y1 - mask.Y0), mask.R0, mask.R1});
  const double eps = 1e-6 * scale;
  if (std::abs(fill->X0 - mask.X0) > eps || std::abs(fill->Y0 - mask.Y0) > eps || std::abs(fill->X1 - mask.X1) > eps ||
      std::abs(fill->Y1 - mask.Y1) > eps || std::abs(fill->R0 - mask.R0) > eps || std::abs(fill->R1 - mask.R1) > eps) {
    return std::nullopt;
  }
  // Stops are placed at the union of both position lists, so no bend of either ramp is lost. If
  // the fill's alpha runs from 1 at 0 to 0.5 at 1 and the mask has alpha 1 at 0.5, the merged stop
  // at 0.5 gets 0.75 * 1 = 0.75.
  std::vector<double> at;
  for (const auto& s : fill->Stops) at.push_back(s.position);
  for (const auto& s : mask.Stops) at.push_back(s.position);
  std::sort(at.begin(), at.end());
  at.erase(std::unique(at.begin(), at.end()), at.end());
  VectorGradient out = *fill;
  out.Stops.clear();
  for (double t : at) {
    document::Color c = colorAt(fill->Stops, t);
    c.alpha *= colorAt(mask.Stops, t).alpha;
    out.Stops.push_back({t, std::move(c)});
  }
  return out;
}

// Counts curve control points as well, so the box can be larger than the drawn curve but not
// smaller; VectorPathBounds gives the tight one. A path without points has no bounds.
std::optional<PDFBox> pathBounds(const PathCommands& cmds) {
  std::optional<PDFBox> b;
  for (const document::PathCommandView c : cmds) {
    for (size_t i = 0; i + 1 < c.pts.size(); i += 2) {
      const double x = c.pts[i], y = c.pts[i + 1];
      if (!b) {
        b = PDFBox{x, y, x, y};
      } else {
        (*b)[0] = std::min((*b)[0], x);
        (*b)[1] = std::min((*b)[1], y);
        (*b)[2] = std::max((*b)[2], x);
        (*b)[3] = std::max((*b)[3], y);
      }
    }
  }
  return b;
}

// Maps four corners rather than two, because under a rotation the extremes can come from either
// diagonal.
PDFBox transformBox(const PDFBox& b, const PDFMatrix& m) {
  const vectorPoint c[4] = {mapPoint(m, b[0], b[1]), mapPoint(m, b[2], b[1]), mapPoint(m, b[2], b[3]),
                            mapPoint(m, b[0], b[3])};
  PDFBox r{c[0].x, c[0].y, c[0].x, c[0].y};
  for (const vectorPoint& p : c) {
    r[0] = std::min(r[0], p.x);
    r[1] = std::min(r[1], p.y);
    r[2] = std::max(r[2], p.x);
    r[3] = std::max(r[3], p.y);
  }
  return r;
}

// A missing box is unlimited, so the other one is returned. Boxes that don't overlap give an
// inverted box with min above max, not an empty optional; boxesMeet returns false for such a box.
std::optional<PDFBox> intersectBounds(const std::optional<PDFBox>& a, const std::optional<PDFBox>& b) {
  if (!a) return b;
  if (!b) return a;
  return PDFBox{std::max((*a)[0], (*b)[0]), std::max((*a)[1], (*b)[1]), std::min((*a)[2], (*b)[2]),
                std::min((*a)[3], (*b)[3])};
}

// Strict comparisons: boxes that merely share an edge don't meet.
bool boxesMeet(const PDFBox& a, const PDFBox& b) {
  return std::max(a[0], b[0]) < std::min(a[2], b[2]) && std::max(a[1], b[1]) < std::min(a[3], b[3]);
}

// Takes the box as corner and size but the clip as two corners. What remains must exceed 0.01 on
// both axes to be visible; without a clip the box passes unchanged, whatever its size.
ClippedBox clipBox(const std::optional<PDFBox>& clip, double x, double y, double w, double h) {
  if (!clip) return {true, x, y, w, h};
  const double x0 = std::max(x, (*clip)[0]), x1 = std::min(x + w, (*clip)[2]);
  const double y0 = std::max(y, (*clip)[1]), y1 = std::min(y + h, (*clip)[3]);
  // Written so that NaN sizes count as nothing left.
  if (!(x1 - x0 > 0.01) || !(y1 - y0 > 0.01)) return {};
  return {true, x0, y0, x1 - x0, y1 - y0};
}

// Splits a path into point lists, one for each M with its coordinates. Lines and curves before the
// first M are skipped, as are commands with too few numbers. Z just sets `closed` and doesn't
// repeat the start point, so callers add the closing edge themselves.
std::vector<vectorSubpath> flattenPathCommands(const PathCommands& cmds) {
  std::vector<vectorSubpath> out;
  std::optional<vectorSubpath> cur;
  auto finish = [&] {
    if (cur && !cur->points.empty()) out.push_back(std::move(*cur));
    cur.reset();
  };
  for (const document::PathCommandView c : cmds) {
    if (c.op.size() != 1) continue;
    const std::span<const double> v = c.pts;
    switch (c.op[0]) {
      case 'M':
        if (v.size() < 2) break;
        finish();
        cur = vectorSubpath{{{v[0], v[1]}}, false};
        break;
      case 'L':
        if (v.size() >= 2 && cur) cur->points.push_back({v[0], v[1]});
        break;
      case 'C': {
        if (v.size() < 6 || !cur || cur->points.empty()) break;
        // Copied by value, since the push_back calls below may move the storage that back() refers
        // to.
        const vectorPoint p0 = cur->points.back();
        // Sixteen equal steps in t; the last has t = 1, so the piece ends exactly on the curve's
        // end point.
        for (int k = 1; k <= 16; ++k) {
          const double t = k / 16.0, u = 1 - t;
          const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
          cur->points.push_back(
              {b0 * p0.x + b1 * v[0] + b2 * v[2] + b3 * v[4], b0 * p0.y + b1 * v[1] + b2 * v[3] + b3 * v[5]});
        }
        break;
      }
      case 'Z':
        if (cur) cur->closed = true;
        break;
      default:
        break;
    }
  }
  finish();
  return out;
}

// True for a single subpath of four corners, after an exactly repeated closing point is dropped,
// whose edges each run level or upright within 0.01. A second subpath makes it false, even one
// holding a lone M.
bool pathIsAxisAlignedRect(const PathCommands& cmds) {
  const auto sps = flattenPathCommands(cmds);
  if (sps.size() != 1) return false;
  std::vector<vectorPoint> pts = sps[0].points;
  if (pts.size() > 1 && pts.back().x == pts.front().x && pts.back().y == pts.front().y) pts.pop_back();
  if (pts.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i) {
    const vectorPoint a = pts[i], b = pts[(i + 1) % 4];
    if (!(std::abs(a.x - b.x) <= 0.01 || std::abs(a.y - b.y) <= 0.01)) return false;
  }
  return true;
}

// Casts a ray from the point towards larger x and counts the edges it crosses. Counts run on
// across the polygons, so one can cut a hole in another under either fill rule.
bool polygonsContainPoint(const std::vector<ClipPolygon>& polygons, bool evenOdd, double x, double y) {
  int64_t crossings = 0, winding = 0;
  for (const ClipPolygon& poly : polygons) {
    const size_t n = poly.Points.size() / 2;
    for (size_t i = 0; i < n; ++i) {
      const size_t j = (i + 1) % n;
      const double xi = poly.Points[2 * i], yi = poly.Points[2 * i + 1];
      const double xj = poly.Points[2 * j], yj = poly.Points[2 * j + 1];
      // Treating one end of an edge as inclusive and the other as exclusive counts a shared vertex
      // once. It also skips level edges, so yj - yi below can't be zero.
      if ((yi > y) == (yj > y)) continue;
      const double cx = xi + (y - yi) / (yj - yi) * (xj - xi);
      if (x < cx) {
        ++crossings;
        winding += yi < yj ? 1 : -1;
      }
    }
  }
  return evenOdd ? (crossings % 2) == 1 : winding != 0;
}

// Cuts a path of straight lines to a box. Paths already inside, and paths with curves, come back
// unchanged. Filled shapes, stroked or not, stay closed polygons that may gain edges along the
// box; purely stroked ones are cut segment by segment, so no line is drawn along the box edge.
PathCommands clipVectorPathToBox(const PathCommands& cmds, bool fill, bool stroke, double x0, double y0, double x1,
                                 double y1) {
  if (auto b = pathBounds(cmds)) {
    if (x0 <= (*b)[0] && y0 <= (*b)[1] && x1 >= (*b)[2] && y1 >= (*b)[3]) return cmds;
  }
  for (const document::PathCommandView c : cmds) {
    if (c.op == "C" || c.op == "Q") return cmds;
  }
  const PDFBox box{x0, y0, x1, y1};
  PathCommands out;
  for (const vectorSubpath& sp : flattenPathCommands(cmds)) {
    if (fill) {
      const auto pts = clipPolygonToBox(sp.points, box);
      if (pts.size() < 3) continue;
      out.push_back("M", {pts[0].x, pts[0].y});
      for (size_t i = 1; i < pts.size(); ++i) out.push_back("L", {pts[i].x, pts[i].y});
      out.push_back("Z", {});
    } else if (stroke) {
      auto piece = [&](vectorPoint a, vectorPoint b) {
        const ClippedLine l = clipLineToBox(a, b, box);
        if (!l.Visible) return;
        out.push_back("M", {l.Start.x, l.Start.y});
        out.push_back("L", {l.End.x, l.End.y});
      };
      for (size_t i = 0; i + 1 < sp.points.size(); ++i) piece(sp.points[i], sp.points[i + 1]);
      // The flattened points omit the edge that Z draws, so it is added here.
      if (sp.closed && sp.points.size() >= 2) piece(sp.points.back(), sp.points.front());
    }
  }
  return out;
}

// Sutherland-Hodgman clipping: the polygon is cut by the left, right, bottom and top sides in
// turn, each pass working on the previous result. The side numbers must match those in
// intersectClipEdge. The loop ends once no points are left, as back() needs at least one.
std::vector<vectorPoint> clipPolygonToBox(std::vector<vectorPoint> pts, const PDFBox& box) {
  if (pts.size() > 1 && pts.back().x == pts.front().x && pts.back().y == pts.front().y) pts.pop_back();
  for (int edge = 0; edge < 4 && !pts.empty(); ++edge) {
    auto inside = [&](const vectorPoint& p) {
      switch (edge) {
        case 0: return p.x >= box[0];
        case 1: return p.x <= box[2];
        case 2: return p.y >= box[1];
        default: return p.y <= box[3];
      }
    };
    std::vector<vectorPoint> next;
    // Starting from the last point makes the first step handle the closing edge.
    vectorPoint prev = pts.back();
    for (const vectorPoint& cur : pts) {
      const bool ci = inside(cur), pi = inside(prev);
      if (ci != pi) next.push_back(intersectClipEdge(edge, prev, cur, box));
      if (ci) next.push_back(cur);
      prev = cur;
    }
    pts = std::move(next);
  }
  return pts;
}

// Finds where segment a-b crosses one side of the box. With the right side at 5, (10,0) to (0,10)
// gives y = 0 + (5 - 10) * 10 / -10 = 5. The equality tests guard the division when the segment
// runs parallel to the side.
vectorPoint intersectClipEdge(int edge, vectorPoint a, vectorPoint b, const PDFBox& box) {
  if (edge == 0 || edge == 1) {
    const double x = edge == 0 ? box[0] : box[2];
    const double y = a.x == b.x ? a.y : a.y + (x - a.x) * (b.y - a.y) / (b.x - a.x);
    return {x, y};
  }
  const double y = edge == 2 ? box[1] : box[3];
  const double x = a.y == b.y ? a.x : a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
  return {x, y};
}

// Liang-Barsky clipping: t0 and t1 bound the visible stretch of the segment. Negative p means the
// line enters across that side and raises t0; positive p means it leaves and lowers t1. From
// (-5,5) to (15,5) in a box from 0 to 10, t runs from 0.25 to 0.75, giving (0,5) to (10,5).
ClippedLine clipLineToBox(vectorPoint s, vectorPoint e, const PDFBox& box) {
  const double dx = e.x - s.x, dy = e.y - s.y;
  double t0 = 0, t1 = 1;
  const double ps[4] = {-dx, dx, -dy, dy};
  const double qs[4] = {s.x - box[0], box[2] - s.x, s.y - box[1], box[3] - s.y};
  for (int k = 0; k < 4; ++k) {
    const double p = ps[k], q = qs[k];
    // Parallel to this side: the segment is either wholly outside it or not limited by it.
    if (p == 0) {
      if (q < 0) return {};
      continue;
    }
    const double r = q / p;
    if (p < 0) {
      if (r > t1) return {};
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return {};
      t1 = std::min(t1, r);
    }
  }
  return {true, {s.x + t0 * dx, s.y + t0 * dy}, {s.x + t1 * dx, s.y + t1 * dy}};
}

// Y moves from the lower edge measured upwards to the upper edge measured downwards: with h = 800,
// Y = 100 and Height = 50 give 650. Images under 1 unit on either side are dropped. Crop and mask
// need no change, being measured from the image's top already.
std::vector<ImagePlacement> FlipImagePlacements(std::vector<ImagePlacement> list, double h) {
  std::vector<ImagePlacement> out;
  out.reserve(list.size());
  for (ImagePlacement& p : list) {
    if (p.Width < 1 || p.Height < 1) continue;
    p.Y = h - p.Y - p.Height;
    out.push_back(std::move(p));
  }
  return out;
}

// Flips paths in place and closes the gaps left by dropped ones: `out` never passes the path being
// read, so nothing unread is overwritten. Running it twice with the same h would undo the flip.
RecordList<VectorPath> FlipVectorPaths(RecordList<VectorPath> list, double h) {
  size_t out = 0;
  for (VectorPath& p : list) {
    if (p.Commands.empty()) continue;
    for (document::PathCommandAt<double> c : p.Commands) {
      for (size_t i = 1; i < c.pts.size(); i += 2) c.pts[i] = h - c.pts[i];
    }
    if (p.Gradient) {
      p.Gradient->Y0 = h - p.Gradient->Y0;
      p.Gradient->Y1 = h - p.Gradient->Y1;
    }
    const PathBox b = VectorPathBounds(p);
    // Both sides must be tiny for a path to go, so a long hairline with zero height stays.
    if (b.W < 0.25 && b.H < 0.25) continue;
    if (&list[out] != &p) list[out] = std::move(p);
    ++out;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(out), list.end());
  return list;
}

// Computes tight bounds by adding the end points of curves and the points where they turn in x or
// y, not their control points. A path without usable points gives a zero box.
PathBox VectorPathBounds(const VectorPath& p) {
  bool any = false, hasCur = false;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  vectorPoint cur{}, start{};
  auto include = [&](double x, double y) {
    if (!any) {
      x0 = x1 = x;
      y0 = y1 = y;
      any = true;
      return;
    }
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  };
  for (const document::PathCommandView c : p.Commands) {
    if (c.op.size() != 1) continue;
    const std::span<const double> v = c.pts;
    switch (c.op[0]) {
      case 'M':
        if (v.size() < 2) break;
        include(v[0], v[1]);
        cur = start = {v[0], v[1]};
        hasCur = true;
        break;
      case 'L':
        if (v.size() < 2) break;
        include(v[0], v[1]);
        cur = {v[0], v[1]};
        hasCur = true;
        break;
      case 'Q': {
        if (v.size() < 4 || !hasCur) break;
        const vectorPoint p0 = cur, p1{v[0], v[1]}, p2{v[2], v[3]};
        include(p2.x, p2.y);
        auto at = [&](double t) {
          const double u = 1 - t;
          include(u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x, u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y);
        };
        for (int axis = 0; axis < 2; ++axis) {
          const double a0 = axis ? p0.y : p0.x, a1 = axis ? p1.y : p1.x, a2 = axis ? p2.y : p2.x;
          const double k = a0 - 2 * a1 + a2;
          // A vanishing k means the coordinate changes at a constant rate, so the end points
          // already bound it. Otherwise it turns at t = (a0 - a1) / k: values 0, 10, 0 give -10 /
          // -20 = 0.5, where the curve reaches 5.
          if (std::abs(k) < 1e-12) continue;
          const double t = (a0 - a1) / k;
          if (t > 0 && t < 1) at(t);
        }
        cur = p2;
        break;
      }
      case 'C': {
        if (v.size() < 6 || !hasCur) break;
        const vectorPoint p0 = cur, p1{v[0], v[1]}, p2{v[2], v[3]}, p3{v[4], v[5]};
        include(p3.x, p3.y);
        auto at = [&](double t) {
          const double u = 1 - t;
          const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
          include(b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y);
        };
        for (double t : cubicExtrema(p0.x, p1.x, p2.x, p3.x)) at(t);
        for (double t : cubicExtrema(p0.y, p1.y, p2.y, p3.y)) at(t);
        cur = p3;
        break;
      }
      case 'Z':
        if (!hasCur) break;
        include(start.x, start.y);
        cur = start;
        break;
      default:
        break;
    }
  }
  if (!any) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// Solves q2*t^2 + q1*t + q0 = 0, the cubic's derivative divided by 3, for one axis. Roots at or
// beyond 0 and 1 are left out, as the caller includes the end points itself. A double root is
// reported twice, which doesn't affect a bounding box.
std::vector<double> cubicExtrema(double p0, double p1, double p2, double p3) {
  const double q2 = -p0 + 3 * p1 - 3 * p2 + p3;
  const double q1 = 2 * (p0 - 2 * p1 + p2);
  const double q0 = p1 - p0;
  std::vector<double> out;
  auto report = [&](double t) {
    if (t > 0 && t < 1) out.push_back(t);
  };
  // Without a square term the equation is linear, and the general formula would divide by nearly
  // zero. Values 0, 10, 10, 0 give q2 = 0, q1 = -20, q0 = 10 and so t = 0.5.
  if (std::abs(q2) < 1e-12) {
    if (std::abs(q1) >= 1e-12) report(-q0 / q1);
    return out;
  }
  const double D = q1 * q1 - 4 * q2 * q0;
  if (D < 0) return out;
  const double s = std::sqrt(D);
  report((s - q1) / (2 * q2));
  report((-q1 - s) / (2 * q2));
  return out;
}

}  // namespace folivant::pdf
