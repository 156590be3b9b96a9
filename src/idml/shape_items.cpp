// Page items drawn as shapes: rectangles, ovals, polygons, graphic lines,
// and the placeholder of an item flattened for want of a usable outline.
#include "idml/page_items.h"

#include "idml/page_item_looks_p.h"

namespace folivant::idml {

// Builds document nodes from parsed IDML shapes. Outlines are drawn in the item's own coordinates,
// with the box's top-left corner as origin, while the box itself is measured in spread coordinates
// through the parent transform. Rectangles and ovals need only the box's width and height;
// polygons bring their own path and may yield no node; lines are reduced to two end points. An
// item that holds images becomes an image frame instead.
document::Node rectShapeFromIDML(const std::string& layerID, ImportReport& report, const idmlRect& item,
                                 const itemContext& ctx) {
  document::Rect b = boundsFromArray(spreadBounds(item, ctx.parent));
  return shapeNode(layerID, item, cornerRect(item, b.W, b.H, ctx), report, ctx);
}

document::Node ovalShapeFromIDML(const std::string& layerID, ImportReport& report, const idmlOval& item,
                                 const itemContext& ctx) {
  document::Rect b = boundsFromArray(spreadBounds(item, ctx.parent));
  // Centre and radii are both half the box: a 100 by 40 box gives centre (50, 20) and radii 50 and
  // 20.
  return shapeNode(layerID, item, document::EllipsePath(b.W / 2, b.H / 2, b.W / 2, b.H / 2), report, ctx);
}

std::optional<document::Node> polygonShapeFromIDML(const std::string& layerID, ImportReport& report,
                                                   const idmlPolygon& item, const itemContext& ctx) {
  polygonPath pp = polygonPathFromIDML(item);
  // Nothing is reported here; the caller must handle the missing node, for instance with
  // flattenedNodeFromIDML.
  if (!pp.usable) return std::nullopt;
  document::Path path;
  path.commands = std::move(pp.commands);
  path.closed = pp.closed;
  if (std::vector<std::pair<std::string, double>> corners = cornersOf(item, ctx); !corners.empty()) {
    path = polygonCorners(std::move(path), corners, ctx);
  }
  return shapeNode(layerID, item, std::move(path), report, ctx);
}

document::Node graphicLineFromIDML(const std::string& layerID, ImportReport& report, const idmlGLine& item,
                                   const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeLine, layerID, item, ctx);
  applyItemAppearance(n, item, ctx);
  idmlBounds b = spreadBounds(item, ctx.parent);
  // The line runs from its first anchor to its last, so a rising line stays
  // rising; the anchors are mapped the way the bounds were made (through the
  // transform only when the bounds come from the geometry). Without any
  // anchor, the box's diagonal is all there is.
  std::optional<std::pair<double, double>> first, last;
  // Unreadable anchors are skipped. With several paths, the ends come from the first and the last
  // of them; a single anchor makes both ends the same point.
  if (hasGeometry(item)) {
    for (const idmlGeometryPath& path : item.Properties->PathGeometry) {
      for (const idmlPathPoint& p : path.Points) {
        auto a = pointOf(p.Anchor);
        if (!a) continue;
        if (!first) first = a;
        last = a;
      }
    }
  }
  document::PathCommands cmds;
  double x0 = 0, y0 = 0, x1 = n.bounds.W, y1 = n.bounds.H;
  if (first) {
    std::array<double, 6> t = item.GeometricBounds.empty()
                                  ? composeTransform(ctx.parent, parseTransform(item.ItemTransform))
                                  : kIdentityMatrix;
    auto [fx, fy] = mapPoint(t, first->first, first->second);
    auto [lx, ly] = mapPoint(t, last->first, last->second);
    // Bounds are ordered top, left, bottom, right, so x loses b[1] and y loses b[0]. With top 20
    // and left 10, anchors (10, 50) and (110, 20) become (0, 30) and (100, 0).
    double ax = fx - b[1], ay = fy - b[0], bx = lx - b[1], by = ly - b[0];
    // All four values are taken or none, so a bad anchor leaves the whole diagonal in place.
    if (allFinite({ax, ay, bx, by})) {
      x0 = ax, y0 = ay, x1 = bx, y1 = by;
    }
  }
  cmds.push_back({std::string(document::kOpMove), {x0, y0}});
  cmds.push_back({std::string(document::kOpLine), {x1, y1}});
  document::LineData& l = n.line.emplace();
  l.path.commands = std::move(cmds);
  l.path.closed = false;
  l.stroke = strokeOf(item, item.StrokeColor, item.StrokeWeight, report, ctx);
  return n;
}

document::Node flattenedNodeFromIDML(const std::string& layerID, std::string_view provenance,
                                     const idmlItemTransform& item, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeShape, layerID, item, ctx);
  n.EditExtras().flattened = true;
  n.EditExtras().provenance = std::string(provenance);
  // Unlike a graphic line, the placeholder skips applyItemAppearance and gets fixed values.
  n.opacity = 1;
  n.blend_mode = std::string(document::kBlendNormal);
  document::ShapeData& s = n.shape.emplace();
  s.path = document::RectPath(0, 0, n.bounds.W, n.bounds.H);
  s.fill_rule = document::kFillNonZero;
  return n;
}

document::Node shapeOrImageFrame(const idmlShapeItem& item, bool oval, const std::string& layerID,
                                 document::Document* doc, ImportReport& report, const ImportOptions& options,
                                 const itemContext& ctx) {
  // Images take precedence over the outline, so `oval` has no effect here.
  if (!item.Images.empty()) return imageFrameFromItem(item.Images, layerID, doc, report, item, options, ctx);
  return oval ? ovalShapeFromIDML(layerID, report, item, ctx) : rectShapeFromIDML(layerID, report, item, ctx);
}

}  // namespace folivant::idml
