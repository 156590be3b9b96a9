// Grid elements: cell fills, then the inner lines and the border. Without
// overrides every inner line is one path across the box and the border one
// rectangle; with any override the inner lines go piece by piece, and an
// override on the border's own pieces makes the border piecewise too, each
// piece inset by its own half width with corner patches closing the gaps the
// butt caps leave.
#include "pdf/render/grid_element.h"

#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>

#include "base/ascii.h"
#include "canvas/geom/shapes.h"
#include "canvas/geom/stroke.h"
#include "pdf/content/color.h"
#include "pdf/render/color.h"

namespace folivant::pdf {

namespace {

// Scales the colour's own alpha and rounds half up: 255 at opacity 0.5 gives 128. The opacity must
// lie between 0 and 1 for the result to fit a byte.
NRGBA gridColor(std::string_view text, double opacity) {
  NRGBA c = parseGridColor(text);
  c.A = static_cast<uint8_t>(std::trunc(c.A * opacity + 0.5));
  return c;
}

bool noColor(const std::string& c) { return c.empty() || c == "transparent"; }

// The shifts make the order of the parts count, so row 1, column 2 and row 2, column 1 do not
// simply cancel to the same hash.
struct keyHash {
  size_t operator()(const gridLineKey& k) const {
    size_t h = std::hash<std::string>{}(k.orientation);
    h ^= std::hash<int64_t>{}(k.row) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<int64_t>{}(k.column) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// How one line piece is stroked. half() is 0 for a piece that is not drawn, so neighbours that
// stop at its inner edge then run on to the edge of the box.
struct segmentStyle {
  bool enabled = true;
  std::string color;
  double width = 0;

  bool visible() const { return enabled && width > 0 && !noColor(color); }
  double half() const { return visible() ? width / 2 : 0; }
};

// Resolves line styles and strokes the pieces. It keeps references to the context and the element
// and pointers into GridLines, so both must outlive it and the list must not change meanwhile.
class gridPainter {
 public:
  gridPainter(canvas::Context& ctx, const models::Element& e, double opacity)
      : ctx_(ctx), e_(e), opacity_(opacity), n_(e.GridRows), m_(e.GridColumns) {
    overrides_.reserve(e.GridLines.size());
    // A later override with the same key replaces an earlier one.
    for (const models::GridLine& l : e.GridLines) overrides_[{l.Orientation, l.Row, l.Column}] = &l;
  }

  segmentStyle inner() const {
    return {e_.GridInnerStrokeEnabled.value_or(true), e_.GridInnerStrokeColor, e_.GridInnerStrokeWidth};
  }
  segmentStyle outer() const {
    return {e_.GridOuterStrokeEnabled.value_or(true), e_.GridOuterStrokeColor, e_.GridOuterStrokeWidth};
  }

  bool isOuter(const gridLineKey& k) const {
    if (k.orientation == "horizontal") return k.row == 0 || k.row == n_;
    if (k.orientation == "vertical") return k.column == 0 || k.column == m_;
    return false;
  }

  // The key alone decides: an override on a border line makes the border piecewise even if it
  // changes nothing or its position along the line lies outside the grid.
  bool anyOuterOverride() const {
    for (const auto& [k, l] : overrides_) {
      if (isOuter(k)) return true;
    }
    return false;
  }

  // Starts from the border or inner style and replaces just what the override sets: one with a
  // width alone keeps the general colour and enabled flag.
  segmentStyle resolve(const gridLineKey& k) const {
    segmentStyle s = isOuter(k) ? outer() : inner();
    auto it = overrides_.find(k);
    if (it == overrides_.end()) return s;
    const models::GridLine& o = *it->second;
    if (o.Enabled) s.enabled = *o.Enabled;
    if (!o.Color.empty()) s.color = o.Color;
    if (o.Width) s.width = *o.Width;
    return s;
  }
  segmentStyle horizontal(int64_t row, int64_t column) const { return resolve({"horizontal", row, column}); }
  segmentStyle vertical(int64_t row, int64_t column) const { return resolve({"vertical", row, column}); }

  // Colour and width are set again for each visible piece, since neighbouring pieces may differ; a
  // hidden piece leaves the context alone.
  void segment(const segmentStyle& s, double x0, double y0, double x1, double y1) {
    if (!s.visible()) return;
    ctx_.SetStrokeColor(canvasColor(gridColor(s.color, opacity_)));
    ctx_.SetStrokeWidth(s.width);
    line(x0, y0, x1, y1);
  }

  void line(double x0, double y0, double x1, double y1) {
    canvas::Path p;
    p.MoveTo(x0, y0);
    p.LineTo(x1, y1);
    ctx_.DrawPath(0, 0, p);
  }

  // The border as one rectangle inside the box; none when it is wider than
  // the box.
  void border(double W, double H) {
    const segmentStyle s = outer();
    if (!s.visible()) return;
    const double w = s.width;
    if (!(W >= w && H >= w)) return;
    ctx_.SetStrokeColor(canvasColor(gridColor(s.color, opacity_)));
    ctx_.SetStrokeWidth(w);
    // The stroke is centred on the path, so moving in by half the width puts its outer side on the
    // box edge: W = 40 and w = 2 give a rectangle 38 wide starting at x = 1.
    ctx_.DrawPath(w / 2, w / 2, canvas::Rectangle(W - w, H - w));
  }

  // Fills the half-width by half-height rectangle where two border pieces meet, in the horizontal
  // piece's colour. If either piece is hidden there is no gap to close. It clears the stroke
  // paint, so it runs after the segments.
  void corner(const segmentStyle& hor, const segmentStyle& ver, bool right, bool top, double W, double H) {
    if (!hor.visible() || !ver.visible()) return;
    const double vw = ver.half(), hh = hor.half();
    ctx_.SetStroke(canvas::Paint{});
    ctx_.SetFillColor(canvasColor(gridColor(hor.color, opacity_)));
    ctx_.DrawPath(right ? W - vw : 0, top ? H - hh : 0, canvas::Rectangle(vw, hh));
  }

 private:
  canvas::Context& ctx_;
  const models::Element& e_;
  double opacity_;
  int64_t n_, m_;
  std::unordered_map<gridLineKey, const models::GridLine*, keyHash> overrides_;
};

}  // namespace

// Reads eight hex digits, with or without '#', as red, green, blue and alpha: "#ff000080" gives
// 255, 0, 0, 128. Other lengths, or a bad digit, go to parseColor with the text as given.
NRGBA parseGridColor(std::string_view text) {
  std::string_view hex = text;
  if (hex.starts_with('#')) hex.remove_prefix(1);
  if (hex.size() == 8) {
    uint8_t b[4];
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i) {
      const int hi = base::HexDigitValue(hex[2 * i]), lo = base::HexDigitValue(hex[2 * i + 1]);
      ok = hi >= 0 && lo >= 0;
      if (ok) b[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    if (ok) return {b[0], b[1], b[2], b[3]};
  }
  return parseColor(text);
}

// Paints in layers: fills first, inner lines over them, the border last, so it covers the inner
// lines' ends. Both sizes and counts are checked before the divisions below.
base::Status Renderer::renderGrid(canvas::Context& ctx, const models::Element& element) const {
  const int64_t n = element.GridRows, m = element.GridColumns;
  if (n < 1 || n > kMaxGridCells || m < 1 || m > kMaxGridCells) {
    return base::Unexpected(base::Error("grid dimensions must be between 1 and 64"));
  }
  const double W = element.Size.Width, H = element.Size.Height;
  // Written so that a size that is not a number fails too.
  if (!(W > 0) || !(H > 0)) return base::Unexpected(base::Error("grid width and height must be positive"));

  const double opacity = elementOpacity(element.Style);
  const double cw = W / static_cast<double>(m), ch = H / static_cast<double>(n);
  ctx.SetStroke(canvas::Paint{});
  for (const models::GridCell& c : element.GridCells) {
    // Cells outside the grid are skipped without an error. A cell listed twice is painted twice,
    // the later fill on top.
    if (c.Row < 0 || c.Row >= n || c.Column < 0 || c.Column >= m || noColor(c.FillColor)) continue;
    ctx.SetFillColor(canvasColor(gridColor(c.FillColor, opacity)));
    // Row 0 is at the top while y runs up, and a rectangle starts at its lower left corner: with H
    // = 30 and 3 rows, row 0 starts at y = 20.
    ctx.DrawPath(static_cast<double>(c.Column) * cw, H - static_cast<double>(c.Row + 1) * ch,
                 canvas::Rectangle(cw, ch));
  }
  // From here on paths are stroked without a fill. Butt caps end a piece exactly at its end point,
  // which the border joins below rely on.
  ctx.SetFill(canvas::Paint{});
  ctx.SetStrokeCapper(canvas::ButtCap());

  gridPainter g(ctx, element, opacity);
  auto xAt = [&](int64_t c) { return static_cast<double>(c) * cw; };
  auto yAt = [&](int64_t r) { return H - static_cast<double>(r) * ch; };

  // Without overrides a whole line has one style, so a single path across the box will do.
  if (element.GridLines.empty()) {
    const segmentStyle in = g.inner();
    if (in.visible()) {
      ctx.SetStrokeColor(canvasColor(gridColor(in.color, opacity)));
      ctx.SetStrokeWidth(in.width);
      for (int64_t c = 1; c < m; ++c) g.line(xAt(c), 0, xAt(c), H);
      for (int64_t r = 1; r < n; ++r) g.line(0, yAt(r), W, yAt(r));
    }
    g.border(W, H);
    return base::Ok();
  }

  // One piece per cell side. In a horizontal key the row is the line and the column the cell; in a
  // vertical key it is the other way round.
  for (int64_t r = 1; r < n; ++r) {
    for (int64_t c = 0; c < m; ++c) g.segment(g.horizontal(r, c), xAt(c), yAt(r), xAt(c + 1), yAt(r));
  }
  for (int64_t c = 1; c < m; ++c) {
    for (int64_t r = 0; r < n; ++r) g.segment(g.vertical(r, c), xAt(c), yAt(r + 1), xAt(c), yAt(r));
  }
  if (!g.anyOuterOverride()) {
    g.border(W, H);
    return base::Ok();
  }

  // Top and bottom edges: the end pieces stop at the side pieces' inner edges.
  for (const int64_t line : {int64_t{0}, n}) {
    // The row of cells touching this edge; its side pieces decide how far the end pieces are cut
    // back.
    const int64_t row = line == 0 ? 0 : n - 1;
    for (int64_t c = 0; c < m; ++c) {
      const segmentStyle s = g.horizontal(line, c);
      // Moved in by half its own width, so pieces of different widths still line up along the box
      // edge.
      const double y = line == 0 ? H - s.half() : s.half();
      // With a left piece 2 wide the top piece starts at x = 1; with a hidden one it starts at 0.
      // In a grid of one column the same piece is cut at both ends.
      const double x0 = c == 0 ? g.vertical(row, 0).half() : xAt(c);
      const double x1 = c == m - 1 ? W - g.vertical(row, m).half() : xAt(c + 1);
      g.segment(s, x0, y, x1, y);
    }
  }
  // Left and right edges: the end pieces stop at the top and bottom pieces.
  for (const int64_t line : {int64_t{0}, m}) {
    const int64_t col = line == 0 ? 0 : m - 1;
    for (int64_t r = 0; r < n; ++r) {
      const segmentStyle s = g.vertical(r, line);
      const double x = line == 0 ? s.half() : W - s.half();
      // Cut by half the width of the top piece in the same column, matching the cut made above, so
      // a corner patch fits the gap exactly.
      const double y1 = r == 0 ? H - g.horizontal(0, col).half() : yAt(r);
      const double y0 = r == n - 1 ? g.horizontal(n, col).half() : yAt(r + 1);
      g.segment(s, x, y0, x, y1);
    }
  }
  // The corners in the order top left, top right, bottom left, bottom right, each with the two
  // pieces that meet there.
  g.corner(g.horizontal(0, 0), g.vertical(0, 0), false, true, W, H);
  g.corner(g.horizontal(0, m - 1), g.vertical(0, m), true, true, W, H);
  g.corner(g.horizontal(n, 0), g.vertical(n - 1, 0), false, false, W, H);
  g.corner(g.horizontal(n, m - 1), g.vertical(n - 1, m), true, false, W, H);
  return base::Ok();
}

}  // namespace folivant::pdf
