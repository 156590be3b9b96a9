// Rectangles and paths as shape nodes, and runs of small dots of one
// colour compacted into one shape.
#include "pdf/import/page_nodes_p.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "pdf/import/path_geometry.h"
#include "pdf/import/shared_paints.h"

namespace folivant::pdf {

using document::Node;

namespace {

// The stroke of a path or rectangle record: a solid colour with its line
// settings.
template <class Record>
document::Stroke solidStroke(const Record& r) {
  document::Stroke st;
  st.paint.type = std::string(document::kPaintSolid);
  st.paint.color = document::ColorRGB(r.StrokeR, r.StrokeG, r.StrokeB);
  st.width = r.StrokeWidth;
  st.cap = r.StrokeCap;
  st.join = r.StrokeJoin;
  st.miter_limit = r.MiterLimit;
  return st;
}

constexpr double kMaxMemberSide = 5;
constexpr double kMaxRunSpan = 150;
constexpr size_t kMaxRunNodes = 2048;
constexpr size_t kMinRunNodes = 32;
constexpr size_t kMaxMemberCommands = 32;

}  // namespace

namespace page_nodes_internal {

namespace {

// The node of path record `vp`, the `index`th path of the page; its
// commands are moved into the node, not copied, so a page of many paths
// never holds its points twice.
void appendPathNode(VectorPath vp, size_t index, const document::CompactText& layer, SharedPaints& shared,
                    std::vector<Node>& nodes) {
  const PathBox b = VectorPathBounds(vp);
  if (b.W < 0.25 && b.H < 0.25) return;  // too small to see: dropped
  // As NewNode makes it, but without its id yet (see appendShapeNodes).
  Node& n = nodes.emplace_back();
  n.type = document::kNodeShape;
  n.layer_id = layer;
  n.transform = document::Transform::Identity();
  n.blend_mode = document::kBlendNormal;
  // Made to its exact length, so a short name needs no block of its own.
  n.name = "Path " + std::to_string(index);
  n.z_index = vp.Order;
  n.bounds = {b.X, b.Y, b.W, b.H};
  n.opacity = vp.Opacity;
  if (!vp.BlendMode.empty()) n.blend_mode = vp.BlendMode;
  document::ShapeData s;
  s.path.closed = vectorPathIsClosed(vp);
  for (document::PathCommandAt<double> c : vp.Commands) {
    for (size_t k = 0; k + 1 < c.pts.size(); k += 2) {
      c.pts[k] -= b.X;
      c.pts[k + 1] -= b.Y;
    }
  }
  // A list with room to spare is made to its size on the way.
  vp.Commands.shrink_to_fit();
  s.path.commands = std::move(vp.Commands);
  s.fill_rule = vp.EvenOdd ? document::kFillEvenOdd : document::kFillNonZero;
  if (vp.Gradient) {
    document::Paint paint;
    paint.type = std::string(document::kPaintGradient);
    document::Gradient g;
    g.type = vp.Gradient->Type;
    g.stops = vp.Gradient->Stops;
    g.x0 = vp.Gradient->X0 - b.X;
    g.y0 = vp.Gradient->Y0 - b.Y;
    g.r0 = vp.Gradient->R0;
    g.x1 = vp.Gradient->X1 - b.X;
    g.y1 = vp.Gradient->Y1 - b.Y;
    g.r1 = vp.Gradient->R1;
    paint.gradient = std::move(g);
    s.fill = std::move(paint);
  } else if (vp.HasFill) {
    document::Paint paint;
    paint.type = std::string(document::kPaintSolid);
    paint.color = document::ColorRGB(vp.FillR, vp.FillG, vp.FillB);
    s.fill = shared.Fill(std::move(paint));
  }
  if (vp.HasStroke) {
    s.stroke = shared.Stroke(solidStroke(vp));
  }
  n.shape = std::move(s);
}

}  // namespace

// The nodes of the rectangles and paths, made in page order as their records
// are taken from the lists' fronts, each record freed as it is taken: a page
// of many shapes never holds the records of one kind whole while the other's
// nodes are made, and the nodes come out in painting order. The ids still
// count the rectangles first and the paths after them, as the import has
// always numbered them: the paths take theirs once every rectangle has one.
void appendShapeNodes(RecordList<FilledRect>& rects, RecordList<VectorPath>& paths,
                      const document::CompactText& layer, std::vector<Node>& nodes) {
  const size_t first = nodes.size();
  SharedPaints shared;
  int rectIndex = 0;
  size_t pathIndex = 0;
  while (!rects.empty() || !paths.empty()) {
    if (!rects.empty() && (paths.empty() || rects.front().Order < paths.front().Order)) {
      nodes.push_back(importedRectangleNode(rects.front(), ++rectIndex, layer, &shared));
      rects.pop_front();
    } else {
      appendPathNode(std::move(paths.front()), ++pathIndex, layer, shared, nodes);
      paths.pop_front();
    }
  }
  RecordList<FilledRect>().swap(rects);
  RecordList<VectorPath>().swap(paths);
  for (size_t k = first; k < nodes.size(); ++k) {
    if (nodes[k].id.empty()) nodes[k].id = document::GenerateID("node");
  }
}

}  // namespace page_nodes_internal

RecordList<FilledRect> FlipFilledRects(RecordList<FilledRect> rects, double pageHeight) {
  size_t out = 0;
  for (FilledRect& r : rects) {
    if (r.W < 0.5 || r.H < 0.5 || (!r.HasFill && !r.HasStroke)) continue;
    r.Y = pageHeight - r.Y - r.H;
    if (&rects[out] != &r) rects[out] = std::move(r);
    ++out;
  }
  rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(out), rects.end());
  return rects;
}

bool vectorPathIsClosed(const VectorPath& p) { return !p.Commands.empty() && p.Commands.back().op == "Z"; }

Node importedRectangleNode(const FilledRect& r, int index, const document::CompactText& layerID, SharedPaints* shared) {
  Node n = document::NewNode(document::kNodeShape, layerID);
  // Made to its exact length, so a short name needs no block of its own.
  n.name = "Rectangle " + std::to_string(index);
  n.z_index = r.Order;
  n.bounds = {r.X, r.Y, r.W, r.H};
  // Carried unchanged, 0 included: a fully transparent box must not turn
  // into an opaque one.
  n.opacity = r.Opacity;
  if (!r.BlendMode.empty()) n.blend_mode = r.BlendMode;
  document::ShapeData s;
  s.path.commands.emplace();
  s.fill_rule = document::kFillNonZero;
  if (r.HasFill) {
    document::Paint p;
    p.type = std::string(document::kPaintSolid);
    p.color = document::ColorRGB(r.FillR, r.FillG, r.FillB);
    if (shared != nullptr) s.fill = shared->Fill(std::move(p));
    else s.fill = std::move(p);
  }
  if (r.HasStroke && r.StrokeWidth > 0) {
    if (shared != nullptr) s.stroke = shared->Stroke(solidStroke(r));
    else s.stroke = solidStroke(r);
  }
  n.shape = std::move(s);
  return n;
}

bool isCompoundShape(const Node& n) {
  if (n.type != document::kNodeShape || !n.shape || !n.shape->fill) return false;
  const document::Paint& f = *n.shape->fill;
  if (f.type != document::kPaintSolid || f.color.space != "rgb" || f.color.alpha != 1 ||
      f.overprint_fill) {
    return false;
  }
  if (n.shape->stroke || n.shape->fill_rule != document::kFillNonZero) return false;
  if (n.opacity != 1 || n.blend_mode != document::kBlendNormal || !n.transform.IsIdentity()) return false;
  const document::NodeExtras& x = n.Extras();
  if (x.clip_path || !x.effects.empty() || !x.link_target.empty() || x.annotation || x.flattened) return false;
  if (!n.name.starts_with("Path ") && !n.name.starts_with("Rectangle ")) return false;
  const document::Rect& b = n.bounds;
  if (std::isnan(b.X) || std::isnan(b.Y) || std::isnan(b.W) || std::isnan(b.H)) return false;
  if (!(b.W > 0 && b.W <= kMaxMemberSide && b.H > 0 && b.H <= kMaxMemberSide)) return false;
  const auto& cmds = n.shape->path.commands;
  if (!cmds || cmds->empty()) return true;
  return cmds->size() <= kMaxMemberCommands && cmds->front().op == "M";
}

bool sameCompoundFill(const Node& first, const Node& other) {
  if (!isCompoundShape(other) || first.layer_id != other.layer_id) return false;
  const document::Color& a = first.shape->fill->color;
  const document::Color& b = other.shape->fill->color;
  return std::abs(a.r - b.r) < 1e-6 && std::abs(a.g - b.g) < 1e-6 && std::abs(a.b - b.b) < 1e-6;
}

std::vector<Node> compactImportedArtwork(std::vector<Node> nodes) {
  // A page without a run of compound shapes (most text pages) is handed back
  // as it came: moving every node into a second list costs more than the
  // rest of the step.
  bool anyRun = false;
  for (size_t i = 0; i + 1 < nodes.size() && !anyRun; ++i) {
    anyRun = isCompoundShape(nodes[i]) && sameCompoundFill(nodes[i], nodes[i + 1]);
  }
  if (!anyRun) return nodes;
  // Compacted in place: a run becomes one node written at or before its
  // first member, so the list is never held twice, and each member's points
  // move into the merged path rather than being copied.
  size_t out = 0;
  const auto keep = [&](size_t k) {
    if (out != k) nodes[out] = std::move(nodes[k]);
    ++out;
  };
  size_t i = 0;
  while (i < nodes.size()) {
    if (!isCompoundShape(nodes[i])) {
      keep(i);
      ++i;
      continue;
    }
    const document::Rect& fb = nodes[i].bounds;
    double x0 = fb.X, y0 = fb.Y, x1 = fb.X + fb.W, y1 = fb.Y + fb.H;
    size_t j = i + 1;
    while (j < nodes.size() && j - i < kMaxRunNodes && sameCompoundFill(nodes[i], nodes[j])) {
      const document::Rect& b = nodes[j].bounds;
      const double nx0 = std::min(x0, b.X), ny0 = std::min(y0, b.Y);
      const double nx1 = std::max(x1, b.X + b.W), ny1 = std::max(y1, b.Y + b.H);
      if (nx1 - nx0 > kMaxRunSpan || ny1 - ny0 > kMaxRunSpan) break;
      x0 = nx0, y0 = ny0, x1 = nx1, y1 = ny1;
      ++j;
    }
    if (j - i < kMinRunNodes) {
      for (size_t k = i; k < j; ++k) keep(k);
      i = j;
      continue;
    }
    Node merged = document::NewNode(document::kNodeShape, nodes[i].layer_id);
    merged.name = "Imported vector artwork";
    merged.z_index = nodes[i].z_index;
    merged.bounds = {x0, y0, x1 - x0, y1 - y0};
    // Made at its size: the merged path stays in the document.
    size_t count = 0, points = 0;
    for (size_t k = i; k < j; ++k) {
      const auto& mc = nodes[k].shape->path.commands;
      if (mc && !mc->empty()) {
        count += mc->size() + (mc->back().op != "Z" ? 1 : 0);
        points += mc->point_count();
      } else {
        count += 5, points += 8;
      }
    }
    document::PathCommands cmds;
    cmds.reserve(count, points);
    for (size_t k = i; k < j; ++k) {
      Node& m = nodes[k];
      auto& mc = m.shape->path.commands;
      if (mc && !mc->empty()) {
        // Copied, then moved where they stand: the room was reserved above.
        for (document::PathCommandView c : *mc) {
          cmds.push_back(c.op, c.pts);
          std::span<double> p = cmds[cmds.size() - 1].pts;
          for (size_t q = 0; q + 1 < p.size(); q += 2) {
            p[q] = m.bounds.X + p[q] - x0;
            p[q + 1] = m.bounds.Y + p[q + 1] - y0;
          }
        }
        if (cmds.back().op != "Z") cmds.push_back("Z", {});
        mc.reset();
      } else {
        const double rx = m.bounds.X - x0, ry = m.bounds.Y - y0, w = m.bounds.W, h = m.bounds.H;
        cmds.push_back("M", {rx, ry});
        cmds.push_back("L", {rx + w, ry});
        cmds.push_back("L", {rx + w, ry + h});
        cmds.push_back("L", {rx, ry + h});
        cmds.push_back("Z", {});
      }
    }
    document::ShapeData s;
    s.path.commands = std::move(cmds);
    s.path.closed = true;
    s.fill_rule = document::kFillNonZero;
    document::Paint p;
    p.type = std::string(document::kPaintSolid);
    p.color = std::as_const(*nodes[i].shape).fill->color;
    s.fill = std::move(p);
    merged.shape = std::move(s);
    nodes[out++] = std::move(merged);
    i = j;
  }
  nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(out), nodes.end());
  // Made to its size when runs took most of the list; the copy is smaller
  // than the list it replaces.
  if (nodes.size() < nodes.capacity() / 2) nodes.shrink_to_fit();
  return nodes;
}

}  // namespace folivant::pdf
