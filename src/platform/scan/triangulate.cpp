// The constrained Delaunay triangulator: incremental insertion with Lawson
// flips, then constraint edges forced in by flipping the edges they cross.
//
// Triangles are kept counter-clockwise in one array, each with its three
// neighbours (n[i] lies across the edge v[i] → v[i+1]) and a constraint flag
// per edge; a vertex remembers one triangle it belongs to, so the fan around
// it can be walked. Every write of a triangle goes through setTri, which also
// points the neighbours back at it and refreshes the vertices' triangles, so
// those links never go stale. Vertices 0..2 are the enclosing triangle.
#include "platform/scan/triangulate.h"

#include <cmath>
#include <deque>
#include <limits>
#include <utility>

namespace folivant::platform::scan {

namespace {

// Stands for a missing neighbour, an unset vertex and a failed search alike.
constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Each split of a constraint at a vertex or a crossing goes one level deeper in constrain, which
// gives up with false beyond this depth.
constexpr int kMaxConstraintDepth = 64;

// The vertex opposite edge i is v[(i + 2) % 3]. The neighbour lists the two vertices of a shared
// edge in the opposite order, so the edge a → b here is looked up there as b → a.
struct Tri {
  uint32_t v[3] = {kNone, kNone, kNone};
  uint32_t n[3] = {kNone, kNone, kNone};
  bool c[3] = {false, false, false};
};

// Twice the signed area of a, b, c: positive when c lies left of a → b, zero when the three are in
// line. For (0, 0), (1, 0), (0, 1) it is 1. The arithmetic is plain double, so nearly collinear
// points can get the wrong sign; the loops that rely on it are bounded for that reason.
double orient(const CdtPoint& a, const CdtPoint& b, const CdtPoint& c) {
  return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

// Positive when d lies inside the circle through the counter-clockwise a, b, c.
double incircle(const CdtPoint& a, const CdtPoint& b, const CdtPoint& c, const CdtPoint& d) {
  // Moving d to the origin leaves a 3 × 3 determinant. With a, b, c at (0, 0), (1, 0), (0, 1), the
  // centre (0.5, 0.5) gives 0.5 and the point (1, 1), which is on the circle, gives 0.
  const double adx = a.X - d.X, ady = a.Y - d.Y;
  const double bdx = b.X - d.X, bdy = b.Y - d.Y;
  const double cdx = c.X - d.X, cdy = c.Y - d.Y;
  return (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
         (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
         (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
}

// Points go in first through insert, whose ids constrain then takes, and result reads the finished
// mesh. constrain can add vertices of its own where constraints cross.
class Cdt {
 public:
  // The list must not be empty, and it has to hold the points inserted later, since the enclosing
  // triangle is sized from it. Points spanning the unit square give d = 1 and the corners (−29.5,
  // −29.5), (30.5, −29.5) and (0.5, 30.5).
  explicit Cdt(const std::vector<CdtPoint>& all) {
    double x0 = all[0].X, y0 = all[0].Y, x1 = x0, y1 = y0;
    for (const CdtPoint& p : all) {
      x0 = std::min(x0, p.X);
      y0 = std::min(y0, p.Y);
      x1 = std::max(x1, p.X);
      y1 = std::max(y1, p.Y);
    }
    double d = std::max(x1 - x0, y1 - y0);
    // When all points coincide the extent is 0, and the three corners would fall onto one spot.
    if (!(d > 0)) d = 1;
    const double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    pts_ = {{cx - 30 * d, cy - 30 * d}, {cx + 30 * d, cy - 30 * d}, {cx, cy + 30 * d}};
    // setTri writes to vt_ and tris_ by index, so both need their entries before the call.
    vt_ = {0, 0, 0};
    tris_.emplace_back();
    setTri(0, 0, 1, 2, kNone, kNone, kNone, false, false, false);
  }

  // Inserts p (or finds the vertex already there); returns its vertex id.
  uint32_t insert(const CdtPoint& p);
  // Forces the edge u–v in; false when it could not be done.
  bool constrain(uint32_t u, uint32_t v, int depth = 0);

  // Ids drop by 3 because the enclosing vertices are left out, along with the triangles that touch
  // them. Nothing is tested against the rings here, so triangles outside a ring or within a hole
  // stay in. Points also holds the vertices made at crossings.
  CdtResult result() const {
    CdtResult r;
    r.Points.assign(pts_.begin() + 3, pts_.end());
    for (const Tri& t : tris_) {
      if (t.v[0] < 3 || t.v[1] < 3 || t.v[2] < 3) continue;
      r.Triangles.push_back({t.v[0] - 3, t.v[1] - 3, t.v[2] - 3});
    }
    return r;
  }

 private:
  int edgeIndex(uint32_t t, uint32_t a, uint32_t b) const {
    const Tri& T = tris_[t];
    for (int i = 0; i < 3; ++i) {
      if (T.v[i] == a && T.v[(i + 1) % 3] == b) return i;
    }
    return -1;
  }
  int vertexIndex(uint32_t t, uint32_t a) const {
    for (int i = 0; i < 3; ++i) {
      if (tris_[t].v[i] == a) return i;
    }
    return -1;
  }

  // Neighbours and flags come in edge order: a → b, b → c, c → a. A neighbour that does not hold
  // the reversed edge yet, such as a fresh triangle from newTri, is passed over; its own setTri
  // call then makes the link from the other side.
  void setTri(uint32_t t, uint32_t a, uint32_t b, uint32_t c, uint32_t nab, uint32_t nbc,
              uint32_t nca, bool cab, bool cbc, bool cca) {
    Tri& T = tris_[t];
    T.v[0] = a, T.v[1] = b, T.v[2] = c;
    T.n[0] = nab, T.n[1] = nbc, T.n[2] = nca;
    T.c[0] = cab, T.c[1] = cbc, T.c[2] = cca;
    vt_[a] = vt_[b] = vt_[c] = t;
    for (int i = 0; i < 3; ++i) {
      const uint32_t w = T.n[i];
      if (w == kNone) continue;
      const int j = edgeIndex(w, T.v[(i + 1) % 3], T.v[i]);
      if (j >= 0) {
        tris_[w].n[j] = t;
        tris_[w].c[j] = T.c[i];
      }
    }
  }

  // Growing tris_ can move its elements, so a reference to a Tri does not survive this call. The
  // split methods work on copies for that reason.
  uint32_t newTri() {
    tris_.emplace_back();
    return static_cast<uint32_t>(tris_.size() - 1);
  }

  // The triangle holding the directed edge a → b, with its index.
  std::pair<uint32_t, int> findEdge(uint32_t a, uint32_t b) const;
  // Where p lies: (triangle, -1) inside, (triangle, i) on edge i.
  std::pair<uint32_t, int> locate(const CdtPoint& p) const;

  void splitTri(uint32_t t, uint32_t p);
  void splitEdge(uint32_t t, int i, uint32_t p);
  void flip(uint32_t t, int i);
  // Lawson flips from the given directed edges (apex p on their left).
  void legalize(std::vector<std::pair<uint32_t, uint32_t>> stack);
  void mark(uint32_t a, uint32_t b);
  bool resolve(std::vector<std::pair<uint32_t, uint32_t>> crossed, uint32_t u, uint32_t v);

  std::vector<CdtPoint> pts_;
  std::vector<uint32_t> vt_;
  std::vector<Tri> tris_;
  // Triangle of the vertex inserted last, where locate begins its next walk; successive ring
  // points that lie close together make it short.
  uint32_t last_ = 0;
};

std::pair<uint32_t, int> Cdt::findEdge(uint32_t a, uint32_t b) const {
  const uint32_t t0 = vt_[a];
  // Counter-clockwise around a, then clockwise if the fan is open.
  for (int dir = 0; dir < 2; ++dir) {
    uint32_t t = t0;
    for (size_t guard = 0; guard < tris_.size() + 1 && t != kNone; ++guard) {
      const int k = vertexIndex(t, a);
      if (k < 0) break;
      if (tris_[t].v[(k + 1) % 3] == b) return {t, k};
      // Crossing the edge that ends in a turns counter-clockwise around it, and crossing the edge
      // that starts in a turns clockwise. Coming back to t0 means the whole fan has been seen.
      t = dir == 0 ? tris_[t].n[(k + 2) % 3] : tris_[t].n[k];
      if (t == t0) return {kNone, -1};
    }
  }
  return {kNone, -1};
}

std::pair<uint32_t, int> Cdt::locate(const CdtPoint& p) const {
  auto classify = [&](uint32_t t) -> std::pair<uint32_t, int> {
    const Tri& T = tris_[t];
    for (int i = 0; i < 3; ++i) {
      if (orient(pts_[T.v[i]], pts_[T.v[(i + 1) % 3]], p) == 0) return {t, i};
    }
    return {t, -1};
  };
  uint32_t t = last_;
  const size_t limit = 4 * tris_.size() + 16;
  for (size_t step = 0; step < limit; ++step) {
    const Tri& T = tris_[t];
    bool moved = false;
    for (int k = 0; k < 3; ++k) {
      // The first edge tested changes with the step, so that the walk does not keep repeating the
      // same choice.
      const int i = static_cast<int>((static_cast<size_t>(k) + step) % 3);
      // A negative value puts p to the right of the edge, outside this triangle, so the walk
      // crosses there. When no edge sends it on, p is inside or on the border, and classify tells
      // which.
      if (T.n[i] != kNone && orient(pts_[T.v[i]], pts_[T.v[(i + 1) % 3]], p) < 0) {
        t = T.n[i];
        moved = true;
        break;
      }
    }
    if (!moved) return classify(t);
  }
  // The walk went round in circles (inexact predicates): search them all.
  for (uint32_t s = 0; s < tris_.size(); ++s) {
    const Tri& T = tris_[s];
    if (orient(pts_[T.v[0]], pts_[T.v[1]], p) >= 0 && orient(pts_[T.v[1]], pts_[T.v[2]], p) >= 0 &&
        orient(pts_[T.v[2]], pts_[T.v[0]], p) >= 0) {
      return classify(s);
    }
  }
  return {kNone, -1};
}

uint32_t Cdt::insert(const CdtPoint& p) {
  auto [t, edge] = locate(p);
  if (t == kNone) return kNone;
  for (uint32_t v : tris_[t].v) {
    // A repeated point gets the existing id, so rings that touch in a point share the vertex.
    if (pts_[v] == p) return v;
  }
  const uint32_t id = static_cast<uint32_t>(pts_.size());
  pts_.push_back(p);
  // The entry must exist before the split, because setTri writes vt_[id]. The triangle stored here
  // is only a placeholder until then.
  vt_.push_back(t);
  if (edge < 0) splitTri(t, id);
  else splitEdge(t, edge, id);
  last_ = vt_[id];
  return id;
}

// Puts p in the middle and reuses t as one of the three new triangles. The outer edges keep their
// neighbours and flags; they go to legalize because each now faces the new apex p.
void Cdt::splitTri(uint32_t t, uint32_t p) {
  const Tri T = tris_[t];
  const uint32_t a = T.v[0], b = T.v[1], c = T.v[2];
  const uint32_t t1 = newTri(), t2 = newTri();
  setTri(t, a, b, p, T.n[0], t1, t2, T.c[0], false, false);
  setTri(t1, b, c, p, T.n[1], t2, t, T.c[1], false, false);
  setTri(t2, c, a, p, T.n[2], t, t1, T.c[2], false, false);
  legalize({{a, b}, {b, c}, {c, a}});
}

// Here c is the vertex opposite the edge a → b in t, and d the one opposite it in the neighbour u.
// Two triangles become four, or one becomes two at the outer border. Both halves of the edge
// inherit its flag fab, so a constraint that gets split remains one.
void Cdt::splitEdge(uint32_t t, int i, uint32_t p) {
  const Tri T = tris_[t];
  const uint32_t a = T.v[i], b = T.v[(i + 1) % 3], c = T.v[(i + 2) % 3];
  const uint32_t tbc = T.n[(i + 1) % 3], tca = T.n[(i + 2) % 3];
  const bool fbc = T.c[(i + 1) % 3], fca = T.c[(i + 2) % 3], fab = T.c[i];
  const uint32_t u = T.n[i];
  const uint32_t t1 = newTri();
  if (u == kNone) {
    setTri(t, c, a, p, tca, kNone, t1, fca, fab, false);
    setTri(t1, c, p, b, t, kNone, tbc, false, fab, fbc);
    legalize({{c, a}, {b, c}});
    return;
  }
  const Tri U = tris_[u];
  const int j = edgeIndex(u, b, a);
  const uint32_t d = U.v[(j + 2) % 3];
  const uint32_t udb = U.n[(j + 2) % 3], uad = U.n[(j + 1) % 3];
  const bool fdb = U.c[(j + 2) % 3], fad = U.c[(j + 1) % 3];
  const uint32_t u1 = newTri();
  setTri(t, c, a, p, tca, u1, t1, fca, fab, false);
  setTri(t1, c, p, b, t, u, tbc, false, fab, fbc);
  setTri(u, d, b, p, udb, t1, u1, fdb, fab, false);
  setTri(u1, d, p, a, u, t, uad, false, fab, fad);
  legalize({{c, a}, {b, c}, {a, d}, {d, b}});
}

// Replaces the diagonal a–b of two triangles by c–d. The caller must have checked that a neighbour
// exists, that the four points form a convex quadrilateral and that the edge is not a constraint,
// for the new diagonal carries no flag.
void Cdt::flip(uint32_t t, int i) {
  const Tri T = tris_[t];
  const uint32_t a = T.v[i], b = T.v[(i + 1) % 3], c = T.v[(i + 2) % 3];
  const uint32_t u = T.n[i];
  const Tri U = tris_[u];
  const int j = edgeIndex(u, b, a);
  const uint32_t d = U.v[(j + 2) % 3];
  const uint32_t tbc = T.n[(i + 1) % 3], tca = T.n[(i + 2) % 3];
  const bool fbc = T.c[(i + 1) % 3], fca = T.c[(i + 2) % 3];
  const uint32_t uad = U.n[(j + 1) % 3], udb = U.n[(j + 2) % 3];
  const bool fad = U.c[(j + 1) % 3], fdb = U.c[(j + 2) % 3];
  setTri(t, c, a, d, tca, uad, u, fca, fad, false);
  setTri(u, d, b, c, udb, tbc, t, fdb, fbc, false);
}

void Cdt::legalize(std::vector<std::pair<uint32_t, uint32_t>> stack) {
  // Rounding in incircle could make edges flip back and forth, so the work is capped. Running out
  // leaves a connected mesh in which some edges may miss the Delaunay property.
  size_t budget = 64 * (tris_.size() + 16);
  while (!stack.empty() && budget-- > 0) {
    auto [x, y] = stack.back();
    stack.pop_back();
    // Edges are stacked as vertex pairs and looked up afresh, because an earlier flip may have
    // removed them or moved them to another triangle.
    auto [t, i] = findEdge(x, y);
    if (t == kNone || tris_[t].c[i]) continue;
    const uint32_t u = tris_[t].n[i];
    if (u == kNone) continue;
    const uint32_t apex = tris_[t].v[(i + 2) % 3];
    const int j = edgeIndex(u, y, x);
    if (j < 0) continue;
    const uint32_t d = tris_[u].v[(j + 2) % 3];
    // Four points on one circle give 0 and keep their diagonal, as neither choice is better.
    if (incircle(pts_[x], pts_[y], pts_[apex], pts_[d]) <= 0) continue;
    // Only a convex quadrilateral can be flipped.
    if (orient(pts_[apex], pts_[x], pts_[d]) <= 0 || orient(pts_[d], pts_[y], pts_[apex]) <= 0) continue;
    flip(t, i);
    // These two edges used to belong to the neighbour and now face the apex, so they need the test
    // as well.
    stack.push_back({x, d});
    stack.push_back({d, y});
  }
}

void Cdt::mark(uint32_t a, uint32_t b) {
  auto [t, i] = findEdge(a, b);
  if (t == kNone) return;
  // The flag is set on both sides, since legalize and constrain look only at the triangle they
  // reached the edge from.
  tris_[t].c[i] = true;
  const uint32_t u = tris_[t].n[i];
  if (u == kNone) return;
  const int j = edgeIndex(u, b, a);
  if (j >= 0) tris_[u].c[j] = true;
}

// An edge already present is just marked. Otherwise the walk follows the segment from u through
// the triangles and collects the edges it crosses, which resolve then flips away. A vertex on the
// segment or a constraint across it cuts the segment in two, and each part is constrained by
// itself.
bool Cdt::constrain(uint32_t u, uint32_t v, int depth) {
  if (u == v || u == kNone || v == kNone) return true;
  if (depth > kMaxConstraintDepth) return false;
  if (findEdge(u, v).first != kNone) {
    mark(u, v);
    return true;
  }
  const CdtPoint &U = pts_[u], &V = pts_[v];
  // The triangle of u's fan that the segment u → v leaves through.
  uint32_t a = kNone, b = kNone;
  {
    const uint32_t t0 = vt_[u];
    uint32_t t = t0;
    for (size_t guard = 0; guard < tris_.size() + 1 && t != kNone; ++guard) {
      const int k = vertexIndex(t, u);
      if (k < 0) return false;
      const uint32_t p = tris_[t].v[(k + 1) % 3], q = tris_[t].v[(k + 2) % 3];
      const CdtPoint &P = pts_[p], &Q = pts_[q];
      // The dot product tells a vertex ahead of u from one behind it, for which orient is 0 too.
      if (p >= 3 && orient(U, V, P) == 0 && (P.X - U.X) * (V.X - U.X) + (P.Y - U.Y) * (V.Y - U.Y) > 0) {
        // The segment runs through vertex p.
        return constrain(u, p, depth + 1) && constrain(p, v, depth + 1);
      }
      // v lies left of u → p and right of u → q, so the segment leaves through p → q. From here on
      // a is on its right and b on its left.
      if (orient(U, P, V) > 0 && orient(U, Q, V) < 0) {
        a = p;
        b = q;
        break;
      }
      t = tris_[t].n[(k + 2) % 3];
      if (t == t0) break;
    }
  }
  if (a == kNone) return false;
  std::vector<std::pair<uint32_t, uint32_t>> crossed;
  for (size_t guard = 0; guard < tris_.size() + 1; ++guard) {
    auto [t, i] = findEdge(a, b);
    if (t == kNone) return false;
    if (tris_[t].c[i]) {
      // Two ring edges cross: both are split at the crossing point.
      const CdtPoint &A = pts_[a], &B = pts_[b];
      const double den = orient(U, V, B) - orient(U, V, A);
      if (den == 0) return false;
      // The orient values are proportional to the distances from the line. With 3 for B and −1 for
      // A, den is 4 and s is 0.75, so the crossing lies three quarters of the way from B to A.
      const double s = orient(U, V, B) / den;
      const CdtPoint x{B.X + (A.X - B.X) * s, B.Y + (A.Y - B.Y) * s};
      const uint32_t id = static_cast<uint32_t>(pts_.size());
      // Growing pts_ can invalidate U, V, A and B, so x is computed before and the steps after
      // this go by id.
      pts_.push_back(x);
      vt_.push_back(t);
      splitEdge(t, i, id);
      return constrain(u, id, depth + 1) && constrain(id, v, depth + 1);
    }
    crossed.push_back({a, b});
    const uint32_t w = tris_[t].n[i];
    if (w == kNone) return false;
    const int j = edgeIndex(w, b, a);
    if (j < 0) return false;
    const uint32_t d = tris_[w].v[(j + 2) % 3];
    if (d == v) return resolve(std::move(crossed), u, v);
    const double o = orient(U, V, pts_[d]);
    // Vertex d is exactly on the segment: the edges collected so far cross only u–d, and the rest
    // starts anew from d.
    if (o == 0) {
      return resolve(std::move(crossed), u, d) && constrain(d, v, depth + 1);
    }
    if (o > 0) b = d;  // d lies left of u → v: leave through a → d
    else a = d;        // right: leave through d → b
  }
  return false;
}

// Flips the edges crossing u–v away until u–v is an edge (Sloan's method),
// then restores the Delaunay property around the edges made on the way.
bool Cdt::resolve(std::vector<std::pair<uint32_t, uint32_t>> crossed, uint32_t u, uint32_t v) {
  if (u == v) return true;
  const CdtPoint &U = pts_[u], &V = pts_[v];
  std::deque<std::pair<uint32_t, uint32_t>> queue(crossed.begin(), crossed.end());
  std::vector<std::pair<uint32_t, uint32_t>> made;
  // An edge that cannot be flipped yet goes round the queue and uses up budget too. One crossed
  // edge allows 16·5·5 = 400 rounds.
  size_t budget = 16 * (queue.size() + 4) * (queue.size() + 4);
  while (!queue.empty() && budget-- > 0) {
    auto [a, b] = queue.front();
    queue.pop_front();
    auto [t, i] = findEdge(a, b);
    if (t == kNone) continue;
    const uint32_t w = tris_[t].n[i];
    if (w == kNone) continue;
    const uint32_t c = tris_[t].v[(i + 2) % 3];
    const int j = edgeIndex(w, b, a);
    if (j < 0) continue;
    const uint32_t d = tris_[w].v[(j + 2) % 3];
    // The two values are the orientations of the triangles a flip would make. If either is not
    // positive the edge waits at the back, as flips of other edges can make it possible later.
    if (orient(pts_[c], pts_[a], pts_[d]) <= 0 || orient(pts_[d], pts_[b], pts_[c]) <= 0) {
      queue.push_back({a, b});
      continue;
    }
    flip(t, i);
    // A diagonal that ends in u or v can only touch the segment there, not cross it. Any other one
    // with its ends on opposite sides of the line goes back on the queue.
    const bool shares = c == u || c == v || d == u || d == v;
    if (!shares && orient(U, V, pts_[c]) * orient(U, V, pts_[d]) < 0) {
      queue.push_back({c, d});
    } else {
      made.push_back({c, d});
    }
  }
  if (findEdge(u, v).first == kNone) return false;
  // The mark has to come before legalize, which could otherwise flip u–v away again.
  mark(u, v);
  std::vector<std::pair<uint32_t, uint32_t>> stack;
  for (auto [c, d] : made) {
    if ((c == u && d == v) || (c == v && d == u)) continue;
    stack.push_back({c, d});
    stack.push_back({d, c});
  }
  legalize(std::move(stack));
  return true;
}

}  // namespace

CdtResult TriangulateRings(const std::vector<std::vector<CdtPoint>>& rings) {
  std::vector<CdtPoint> all;
  for (const auto& ring : rings) {
    for (const CdtPoint& p : ring) {
      // Points with NaN or infinite coordinates are left out in both passes, which joins their
      // ring neighbours directly.
      if (std::isfinite(p.X) && std::isfinite(p.Y)) all.push_back(p);
    }
  }
  if (all.empty()) return {};
  Cdt cdt(all);
  std::vector<std::vector<uint32_t>> ids(rings.size());
  for (size_t r = 0; r < rings.size(); ++r) {
    for (const CdtPoint& p : rings[r]) {
      if (!std::isfinite(p.X) || !std::isfinite(p.Y)) continue;
      const uint32_t id = cdt.insert(p);
      // Repeats in a row collapse, and the loop below drops a closing point equal to the first: A,
      // A, B, A is stored as A, B, A and ends as A, B.
      if (id != kNone && (ids[r].empty() || ids[r].back() != id)) ids[r].push_back(id);
    }
    while (ids[r].size() > 1 && ids[r].back() == ids[r].front()) ids[r].pop_back();
  }
  for (const auto& ring : ids) {
    if (ring.size() < 2) continue;
    // The edge from the last vertex to the first closes the ring. A ring of two vertices has a
    // single edge, so its way back is skipped. An edge that cannot be forced in does not stop the
    // others.
    for (size_t k = 0; k < ring.size(); ++k) {
      const uint32_t a = ring[k], b = ring[(k + 1) % ring.size()];
      if (ring.size() == 2 && k == 1) break;
      (void)cdt.constrain(a, b);
    }
  }
  return cdt.result();
}

}  // namespace folivant::platform::scan
