// Shadings to gradients: axial and radial keep their geometry with nine
// sampled stops; function-based and mesh shadings are sampled to points
// and one linear gradient is fitted through them.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/bytes.h"
#include "document/color.h"
#include "pdf/content/color_functions.h"

namespace folivant::pdf {

using platform::pdf::Document;
using platform::pdf::Value;

namespace {

// Bounds the work for long mesh streams: the readers stop collecting here and the gradient is
// fitted through the samples they have. readPatches tests the limit before each patch and adds two
// or four samples at once, so it can end slightly above it.
constexpr std::size_t kMaxMeshSamples = 20000;

document::GradientStop stopAt(double pos, double r, double g, double b) {
  document::GradientStop s;
  s.position = pos;
  s.color = document::ColorRGB(r, g, b);
  s.color.alpha = 1;
  return s;
}

double clamp01(double v) { return clampRange(v, 0, 1); }

// Runs the input through the shading's function if there is one, then through the colour space,
// and clamps each channel to 0..1. With a function, `in` holds its arguments (one for t, two for x
// and y) and the outputs replace them as colour components. Without one, `in` must already be the
// components. Either step failing gives nullopt, which callers treat as a missing sample.
std::optional<RGBColor> colorOf(const colorSpaceInfo& cs, const std::optional<pdfFunction>& fn,
                                std::vector<double> in) {
  if (fn) {
    auto o = (*fn)(in);
    if (!o) return std::nullopt;
    in = std::move(*o);
  }
  auto c = cs.ToRGB(in);
  if (!c) return std::nullopt;
  return RGBColor{clamp01((*c)[0]), clamp01((*c)[1]), clamp01((*c)[2])};
}

std::optional<shadingInfo> axialRadialShading(const Document& doc, const Value& d, int64_t type,
                                              const colorSpaceInfo& cs, const std::optional<pdfFunction>& fn) {
  if (!fn) return std::nullopt;
  std::vector<double> coords;
  if (const Value* v = d.Find("Coords")) coords = floatArray(doc, *v);
  // An axial shading needs two points (x0 y0 x1 y1), a radial one two circles (x0 y0 r0 x1 y1 r1).
  if (coords.size() < (type == 2 ? 4u : 6u)) return std::nullopt;
  std::vector<double> dom;
  if (const Value* v = d.Find("Domain")) dom = floatArray(doc, *v);
  const double t0 = dom.size() >= 2 ? dom[0] : 0, t1 = dom.size() >= 2 ? dom[1] : 1;
  shadingInfo out;
  for (int i = 0; i <= 8; ++i) {
    // The function is sampled over Domain, but the stop positions run from 0 to 1. With Domain [2
    // 6], i = 2 samples t = 3 and puts its colour at 0.25.
    const double t = t0 + (t1 - t0) * 0.125 * i;
    if (auto c = colorOf(cs, fn, {t})) out.Stops.push_back(stopAt(0.125 * i, (*c)[0], (*c)[1], (*c)[2]));
  }
  // A sample whose colour fails leaves no stop, so fewer than nine may remain; a gradient needs at
  // least two.
  if (out.Stops.size() < 2) return std::nullopt;
  out.Type = type == 3 ? "radial" : "linear";
  out.Coords = std::move(coords);
  return out;
}

// Samples a 9 by 9 grid over Domain, edges included, so that the samples' extent is that of the
// mapped domain. The colour is computed at the domain point, while the position stored is that
// point after Matrix. Points the function cannot evaluate are left out.
std::vector<colorSample> functionShadingSamples(const Document& doc, const Value& d, const colorSpaceInfo& cs,
                                                const std::optional<pdfFunction>& fn) {
  std::vector<colorSample> out;
  if (!fn) return out;
  // Domain is ordered x0 x1 y0 y1, unlike a box; a shorter array leaves the unit square in place.
  std::vector<double> dom{0, 1, 0, 1};
  if (const Value* v = d.Find("Domain")) {
    auto a = floatArray(doc, *v);
    if (a.size() >= 4) dom = a;
  }
  std::vector<double> m{1, 0, 0, 1, 0, 0};
  if (const Value* v = d.Find("Matrix")) {
    auto a = floatArray(doc, *v);
    if (a.size() == 6) m = a;
  }
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const double x = dom[0] + i * (dom[1] - dom[0]) * 0.125;
      const double y = dom[2] + j * (dom[3] - dom[2]) * 0.125;
      if (auto c = colorOf(cs, fn, {x, y}))
        out.push_back({m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5], (*c)[0], (*c)[1], (*c)[2]});
    }
  }
  return out;
}

// Reads big-endian bit fields from a string it only refers to, so the string must outlive the
// reader.
class BitReader {
 public:
  explicit BitReader(const std::string& d) : data_(d) {}
  std::optional<uint64_t> read(int n) {
    if (n < 1 || n > 32) return std::nullopt;
    // Checked before any bit is taken: a read that fails leaves the position where it was.
    if (pos_ + static_cast<uint64_t>(n) > data_.size() * 8) return std::nullopt;
    uint64_t v = 0;
    for (int k = 0; k < n; ++k, ++pos_) {
      const unsigned char byte = static_cast<unsigned char>(data_[pos_ / 8]);
      // The highest bit of each byte comes first: reading 3 bits from the byte 0xA0 gives binary
      // 101, which is 5.
      v = (v << 1) | ((byte >> (7 - pos_ % 8)) & 1u);
    }
    return v;
  }
  // Moves up to the next byte boundary and stays put when already on one: 9 becomes 16, 16 stays
  // 16.
  void align() { pos_ = (pos_ + 7) / 8 * 8; }
  bool more() const { return pos_ < data_.size() * 8; }

 private:
  const std::string& data_;
  uint64_t pos_ = 0;
};

// Maps the full range of a `bits`-wide integer linearly onto lo..hi, both ends reached exactly.
// With 8 bits and 0..100, a raw 51 gives 51 * 100 / 255 = 20. ldexp keeps the maximum exact up to
// the 32 bits a read allows.
double decodeMeshValue(uint64_t v, int bits, double lo, double hi) {
  const double maxv = std::ldexp(1.0, bits) - 1;
  if (!(maxv > 0)) return lo;
  return lo + static_cast<double>(v) * (hi - lo) / maxv;
}

// Decodes the vertices of mesh shadings from one bit stream. The order of calls is the stream's
// own: flag if the type has one, then point, then color, since each read moves the shared
// position. `decode` must hold four coordinate limits and then a pair for each of the n
// components; meshShadingSamples checks that before building one. cs and fn are borrowed from the
// caller.
struct MeshReader {
  BitReader bits;
  int bpc = 0, bpcomp = 0, bpf = 0;
  std::vector<double> decode;
  int n = 0;
  const colorSpaceInfo* cs = nullptr;
  const std::optional<pdfFunction>* fn = nullptr;

  std::optional<std::pair<double, double>> point() {
    auto x = bits.read(bpc);
    if (!x) return std::nullopt;
    auto y = bits.read(bpc);
    if (!y) return std::nullopt;
    return std::make_pair(decodeMeshValue(*x, bpc, decode[0], decode[1]), decodeMeshValue(*y, bpc, decode[2], decode[3]));
  }
  std::optional<RGBColor> color() {
    std::vector<double> v;
    for (int k = 0; k < n; ++k) {
      auto raw = bits.read(bpcomp);
      if (!raw) return std::nullopt;
      v.push_back(decodeMeshValue(*raw, bpcomp, decode[4 + 2 * k], decode[5 + 2 * k]));
    }
    // A function takes the single parametric value, so just the first component is handed on.
    if (*fn) v.resize(1);
    return colorOf(*cs, *fn, std::move(v));
  }

  // Each vertex is a sample of its own, so the flag is read to move past it and its value is not
  // used: how vertices join into triangles does not matter to the fit. Data that ends inside a
  // vertex ends the loop and keeps the vertices read before.
  std::vector<colorSample> readTriangles() {
    std::vector<colorSample> out;
    if (bpf < 1 || bpf > 8) return out;
    while (out.size() < kMaxMeshSamples && bits.more()) {
      if (!bits.read(bpf)) break;
      auto p = point();
      if (!p) break;
      auto c = color();
      if (!c) break;
      out.push_back({p->first, p->second, (*c)[0], (*c)[1], (*c)[2]});
      // Each vertex record is padded to a whole byte; without this step the next flag would be
      // read from the padding.
      bits.align();
    }
    return out;
  }
  // The vertices carry no flag, and the row length is not needed because the samples are fitted as
  // loose points.
  std::vector<colorSample> readLattice() {
    std::vector<colorSample> out;
    while (out.size() < kMaxMeshSamples && bits.more()) {
      auto p = point();
      if (!p) break;
      auto c = color();
      if (!c) break;
      out.push_back({p->first, p->second, (*c)[0], (*c)[1], (*c)[2]});
    }
    return out;
  }
  // Takes samples at the patch corners alone, as these are the points that carry colours. Other
  // control points must still be read, because the colours follow them in the stream.
  std::vector<colorSample> readPatches(int64_t type) {
    std::vector<colorSample> out;
    if (bpf < 1 || bpf > 8) return out;
    while (out.size() < kMaxMeshSamples && bits.more()) {
      auto flag = bits.read(bpf);
      if (!flag) break;
      const bool fresh = *flag == 0;
      // A patch with a non-zero flag shares an edge with the one before it, so four points and two
      // colours are absent from its data: 12 becomes 8 for type 6, 16 becomes 12 for type 7.
      const int npts = fresh ? (type == 6 ? 12 : 16) : (type == 6 ? 8 : 12);
      const int ncol = fresh ? 4 : 2;
      // The boundary points come first and every third one is a corner. In a continued patch the
      // four shared points are missing, so its indices 2 and 5 stand for 6 and 9 of a full patch.
      static constexpr int kFresh[] = {0, 3, 6, 9};
      static constexpr int kCont[] = {2, 5};
      std::vector<std::pair<double, double>> pts;
      bool ok = true;
      for (int k = 0; k < npts && ok; ++k) {
        auto p = point();
        if (!p) ok = false;
        else pts.push_back(*p);
      }
      std::vector<RGBColor> cols;
      for (int k = 0; k < ncol && ok; ++k) {
        auto c = color();
        if (!c) ok = false;
        else cols.push_back(*c);
      }
      // Tested before anything is added, so a patch cut short contributes no samples and the
      // indexing below has all its points and colours.
      if (!ok) break;
      bits.align();
      for (int k = 0; k < ncol; ++k) {
        const auto& p = pts[static_cast<std::size_t>(fresh ? kFresh[k] : kCont[k])];
        out.push_back({p.first, p.second, cols[static_cast<std::size_t>(k)][0], cols[static_cast<std::size_t>(k)][1],
                       cols[static_cast<std::size_t>(k)][2]});
      }
    }
    return out;
  }
};

// Checks the stream and its dictionary, then hands the bits to the reader for the type. An empty
// result means there is nothing to fit, and fittedShading turns it into nullopt.
std::vector<colorSample> meshShadingSamples(const Document& doc, const Value& ref, const Value& d, int64_t type,
                                            const colorSpaceInfo& cs, const std::optional<pdfFunction>& fn) {
  auto s = doc.StreamOf(ref);
  if (!s) return {};
  auto data = doc.DecodeStream(s->first, kMaxContentStreamBytes);
  if (!data || data->empty()) return {};
  auto bitsOf = [&](std::string_view key) -> std::optional<int> {
    const Value* v = d.Find(key);
    if (v == nullptr || v->kind() != Value::Kind::Integer || v->AsInteger() < 1 || v->AsInteger() > 32) return std::nullopt;
    return static_cast<int>(v->AsInteger());
  };
  auto bpc = bitsOf("BitsPerCoordinate");
  auto bpcomp = bitsOf("BitsPerComponent");
  if (!bpc || !bpcomp) return {};
  int bpf = 0;
  // Clamped so that the cast to int cannot overflow. A missing or unusable width is refused later
  // by the readers that need a flag; lattices have none, so it must not be refused here.
  if (const Value* v = d.Find("BitsPerFlag"); v != nullptr && v->kind() == Value::Kind::Integer)
    bpf = static_cast<int>(std::clamp<int64_t>(v->AsInteger(), -1, 1000));
  // With a function each vertex stores one parametric value instead of a full colour. This also
  // sets the length Decode must have: 6 numbers with a function, 10 for three components without.
  const int n = fn ? 1 : cs.Components;
  if (n < 1) return {};
  std::vector<double> decode;
  if (const Value* v = d.Find("Decode")) decode = floatArray(doc, *v);
  if (decode.size() < static_cast<std::size_t>(2 * n + 4)) return {};
  MeshReader r{BitReader(*data), *bpc, *bpcomp, bpf, decode, n, &cs, &fn};
  if (type == 4) return r.readTriangles();
  if (type == 5) return r.readLattice();
  return r.readPatches(type);
}

struct Extent {
  double x0, y0, x1, y1;
};

std::optional<Extent> sampleBounds(const std::vector<colorSample>& s) {
  if (s.empty()) return std::nullopt;
  Extent e{s[0].x, s[0].y, s[0].x, s[0].y};
  for (const auto& p : s) {
    e.x0 = std::min(e.x0, p.x), e.y0 = std::min(e.y0, p.y);
    e.x1 = std::max(e.x1, p.x), e.y1 = std::max(e.y1, p.y);
  }
  return e;
}

// Replaces scattered samples by one linear gradient, limited to their bounding box because a
// gradient alone would paint without end.
std::optional<shadingInfo> fittedShading(const std::vector<colorSample>& samples) {
  auto fit = fitLinearGradient(samples);
  if (!fit) return std::nullopt;
  shadingInfo out;
  out.Type = "linear";
  out.Coords = std::move(fit->first);
  out.Stops = std::move(fit->second);
  auto e = sampleBounds(samples);
  // The fit succeeds for two samples or more, so the bounds exist here.
  out.Bounds = PDFBox{e->x0, e->y0, e->x1, e->y1};
  return out;
}

}  // namespace

// Fits a plane to each colour channel by least squares, takes the direction in which the three
// together change most, projects the samples onto it and averages their colours in nine bins.
// Where no direction stands out, it returns the mean colour as two equal stops across the box at
// mid-height. Fewer than two samples give nullopt.
std::optional<std::pair<std::vector<double>, std::vector<document::GradientStop>>> fitLinearGradient(
    const std::vector<colorSample>& s) {
  if (s.size() < 2) return std::nullopt;
  const Extent e = *sampleBounds(s);
  const double cx = (e.x0 + e.x1) / 2, cy = (e.y0 + e.y1) / 2;
  double mean[3] = {0, 0, 0};
  for (const auto& p : s) mean[0] += p.r, mean[1] += p.g, mean[2] += p.b;
  for (double& m : mean) m /= static_cast<double>(s.size());
  auto ch = [](const colorSample& p, int c) { return c == 0 ? p.r : c == 1 ? p.g : p.b; };

  // The direction in which the colour changes most (least-squares colour
  // gradient per channel, then the principal direction of the three).
  std::optional<std::pair<double, double>> axis;
  {
    double sxx = 0, syy = 0, sxy = 0, sxc[3] = {0, 0, 0}, syc[3] = {0, 0, 0};
    for (const auto& p : s) {
      const double dx = p.x - cx, dy = p.y - cy;
      sxx += dx * dx, syy += dy * dy, sxy += dx * dy;
      for (int c = 0; c < 3; ++c) {
        const double dc = ch(p, c) - mean[c];
        sxc[c] += dc * dx, syc[c] += dc * dy;
      }
    }
    const double det = sxx * syy - sxy * sxy;
    // The determinant is near zero when the samples lie on one line or one point; the plane is
    // then not determined and the division below would blow up.
    if (std::fabs(det) >= 1e-12) {
      double U = 0, W = 0, V = 0;
      for (int c = 0; c < 3; ++c) {
        const double gx = (syy * sxc[c] - sxy * syc[c]) / det, gy = (sxx * syc[c] - sxy * sxc[c]) / det;
        U += gx * gx, W += gy * gy, V += gx * gy;
      }
      // Slopes this small mean the colour is practically constant, so no axis is set and the mean
      // is used.
      if (U + W >= 1e-9) {
        // The larger eigenvalue of the matrix [U V; V W], summed over the channels; (lambda - W,
        // V) is its eigenvector. U = W = V = 1 gives lambda 2 and the vector (1, 1), the diagonal.
        const double lambda = (U + W + std::sqrt((U - W) * (U - W) + 4 * V * V)) / 2;
        double ux = lambda - W, uy = V;
        const double len = std::hypot(ux, uy);
        // The vector vanishes when V is 0 and W is at least U. A change purely along y has U = 0,
        // W = 1, lambda = 1 and so (0, 0); the axis is then chosen by comparing U and W.
        if (len < 1e-12) {
          axis = U < W ? std::make_pair(0.0, 1.0) : std::make_pair(1.0, 0.0);
        } else {
          axis = std::make_pair(ux / len, uy / len);
        }
      }
    }
  }
  std::vector<document::GradientStop> stops;
  if (axis) {
    const auto [ux, uy] = *axis;
    double tmin = INFINITY, tmax = -INFINITY;
    std::vector<double> ts;
    ts.reserve(s.size());
    for (const auto& p : s) {
      const double t = (p.x - cx) * ux + (p.y - cy) * uy;
      ts.push_back(t);
      tmin = std::min(tmin, t), tmax = std::max(tmax, t);
    }
    if (tmax - tmin >= 1e-9) {
      double sum[9][3] = {};
      int count[9] = {};
      for (std::size_t i = 0; i < s.size(); ++i) {
        // Rounds to the nearest of nine stops: with t from 0 to 80, a sample at 24 gives 2.4 and
        // joins bin 2. The end bins are therefore half as wide as the others.
        double k = std::round((ts[i] - tmin) / (tmax - tmin) * 8);
        // A point at an infinite distance gives no number: it joins the first bin.
        const int bin = base::FloatToInt<int>(std::clamp(k, 0.0, 8.0)).value_or(0);
        for (int c = 0; c < 3; ++c) sum[bin][c] += ch(s[i], c);
        ++count[bin];
      }
      for (int k = 0; k <= 8; ++k) {
        int src = -1;
        // An empty bin borrows the colour of the nearest filled one, the lower on a tie: with 3
        // and 5 filled, stop 4 takes that of 3.
        for (int dist = 0; dist <= 8 && src < 0; ++dist) {
          if (k - dist >= 0 && count[k - dist] > 0) src = k - dist;
          else if (k + dist <= 8 && count[k + dist] > 0) src = k + dist;
        }
        double c[3] = {mean[0], mean[1], mean[2]};
        if (src >= 0)
          for (int j = 0; j < 3; ++j) c[j] = sum[src][j] / count[src];
        stops.push_back(stopAt(0.125 * k, c[0], c[1], c[2]));
      }
      return std::make_pair(std::vector<double>{cx + tmin * ux, cy + tmin * uy, cx + tmax * ux, cy + tmax * uy},
                            std::move(stops));
    }
  }
  stops.push_back(stopAt(0, mean[0], mean[1], mean[2]));
  stops.push_back(stopAt(1, mean[0], mean[1], mean[2]));
  return std::make_pair(std::vector<double>{e.x0, cy, e.x1, cy}, std::move(stops));
}

// Checks what the types have in common, picks the conversion by ShadingType and then narrows the
// result to BBox. Any failure gives nullopt, and extractShadings leaves that name out.
std::optional<shadingInfo> resolveShading(const Document& doc, const Value& v) {
  const Value d = doc.Resolve(v);
  if (d.kind() != Value::Kind::Dictionary) return std::nullopt;
  // Asked of v rather than the resolved d; the same v goes to meshShadingSamples, which takes the
  // stream data from it.
  const bool isStream = doc.StreamOf(v).has_value();
  const Value* tv = d.Find("ShadingType");
  if (tv == nullptr || tv->kind() != Value::Kind::Integer) return std::nullopt;
  const Value* csv = d.Find("ColorSpace");
  if (csv == nullptr) return std::nullopt;
  auto cs = resolveColorSpace(doc, *csv, 0);
  if (!cs || !cs->ToRGB) return std::nullopt;
  std::optional<pdfFunction> fn;
  if (const Value* f = d.Find("Function")) fn = loadPDFFunctions(doc, *f);
  const int64_t type = tv->AsInteger();
  std::optional<shadingInfo> out;
  if (type == 1) {
    out = fittedShading(functionShadingSamples(doc, d, *cs, fn));
  } else if (type == 2 || type == 3) {
    out = axialRadialShading(doc, d, type, *cs, fn);
  } else if (type >= 4 && type <= 7) {
    if (isStream) out = fittedShading(meshShadingSamples(doc, v, d, type, *cs, fn));
  } else {
    // Any other type number yields an entry without stops, so the name stays in the map and BBox
    // can still apply.
    out = shadingInfo{};
  }
  if (!out) return std::nullopt;
  if (const Value* bb = d.Find("BBox")) {
    auto b = floatArray(doc, *bb);
    const Value arr = doc.Resolve(*bb);
    if (b.size() == 4 && std::all_of(arr.Items().begin(), arr.Items().end(),
                                     [](const Value& x) { return x.kind() == Value::Kind::Integer || x.kind() == Value::Kind::Real; })) {
      // The corners may come in any order, so they are sorted first. [100 0 0 50] becomes 0 0 100
      // 50, and with sample bounds 20 10 200 40 the intersection is 20 10 100 40.
      PDFBox box{std::min(b[0], b[2]), std::min(b[1], b[3]), std::max(b[0], b[2]), std::max(b[1], b[3])};
      if (out->Bounds) {
        const PDFBox& o = *out->Bounds;
        box = PDFBox{std::max(o[0], box[0]), std::max(o[1], box[1]), std::min(o[2], box[2]), std::min(o[3], box[3])};
      }
      out->Bounds = box;
    }
  }
  return out;
}

// Returns nullopt both when there is no Shading dictionary and when none of its entries resolves,
// so a map that is returned has at least one entry.
std::optional<ShadingMap> extractShadings(const Document& doc, const Value& resources) {
  const Value* e = resources.Find("Shading");
  if (e == nullptr) return std::nullopt;
  const Value d = doc.Resolve(*e);
  if (d.kind() != Value::Kind::Dictionary) return std::nullopt;
  ShadingMap out;
  for (const auto& [name, v] : d.Entries()) {
    if (auto s = resolveShading(doc, v)) out.emplace(name, std::move(*s));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace folivant::pdf
