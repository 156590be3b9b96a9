// Groups and the items pasted into a frame: one item's nodes in drawing
// order, each nesting level built out of line.
#include "idml/page_items.h"

#include <algorithm>

#include "idml/page_item_looks_p.h"
#include "idml/page_items_p.h"

namespace folivant::idml {

// appendItemNodes calls this after each node it appends; with no hook set it does nothing.
void afterItemBuilt(const document::Node& node) {
  if (itemBuiltHookForTest) itemBuiltHookForTest(node);
}

namespace {

// Declared ahead because the two functions call each other: appendItemNodes wraps a frame with
// pasted items here, and pastedGroup builds those items through appendItemNodes.
document::Node pastedGroup(document::Node frame, const idmlShapeItem& item, const std::string& layerID,
                           document::Document* doc, const storyMap& stories, ImportReport& report,
                           const ImportOptions& options, const itemContext& ctx);

}  // namespace

// One item's nodes, appended to `out`. Out of line so that each nesting
// level's stack frame holds little: groups may nest hundreds deep.
[[gnu::noinline]] itemOutcome appendItemNodes(std::vector<document::Node>& out, const idmlItemLists& lists,
                                              itemRef ref, const std::string& layerID, document::Document* doc,
                                              const storyMap& stories, ImportReport& report,
                                              const ImportOptions& options, const itemContext& ctx,
                                              bool flattenPolygons) {
  // The part common to all item kinds, enough for the tests that apply before the kind matters.
  const idmlItemTransform& item = itemAt(lists, ref);
  if (item.Hidden) {
    std::string name = cleanIDMLName(item.Name);
    countOrWarn(ctx.losses, kNoteHidden, report, "hidden item %q (%s) was skipped", name.empty() ? item.Self : name,
                item.Self);
    return itemOutcome::kHidden;
  }
  // A missing or unreadable value counts as printing, so the item is kept.
  if (auto np = item.Look.find("Nonprinting"); np != item.Look.end() && parseXMLBool(np->second).value_or(false)) {
    // The document marks no print visibility of its own: an item that
    // would print is no copy of it.
    addLoss(ctx.losses, "non-printing items were left out: the document cannot mark an item as not printing (items: %d)");
    return itemOutcome::kHidden;
  }
  switch (ref.kind) {
    case itemKind::kRectangle:
    case itemKind::kOval: {
      const idmlShapeItem& shape = ref.kind == itemKind::kOval ? lists.Ovals[ref.index] : lists.Rectangles[ref.index];
      document::Node node =
          shapeOrImageFrame(shape, ref.kind == itemKind::kOval, layerID, doc, report, options, ctx);
      // With pasted items the frame becomes the first child of a new group, and that group is what
      // goes into `out`.
      if (shape.Pasted) node = pastedGroup(std::move(node), shape, layerID, doc, stories, report, options, ctx);
      out.push_back(std::move(node));
      break;
    }
    case itemKind::kTextFrame: {
      const idmlTFrame& frame = lists.TextFrames[ref.index];
      // The text node is built first because framePaintNode reads it, yet it is appended last so
      // that it draws over the paint.
      document::Node node = textFrameFromIDML(layerID, stories, report, frame, ctx);
      // A text frame's own fill and stroke: a shape of its outline behind it.
      if (std::optional<document::Node> paint = framePaintNode(layerID, frame, node, report, ctx)) {
        out.push_back(std::move(*paint));
        afterItemBuilt(out.back());
      }
      out.push_back(std::move(node));
      break;
    }
    case itemKind::kGraphicLine:
      out.push_back(graphicLineFromIDML(layerID, report, lists.GraphicLines[ref.index], ctx));
      break;
    case itemKind::kGroup:
      out.push_back(groupFromIDML(layerID, doc, stories, report, lists.Groups[ref.index], options, ctx));
      break;
    case itemKind::kPolygon: {
      const idmlPolygon& p = lists.Polygons[ref.index];
      std::optional<document::Node> node;
      if (!p.Images.empty()) {
        node = imageFrameFromItem(p.Images, layerID, doc, report, p, options, ctx);
      } else {
        node = polygonShapeFromIDML(layerID, report, p, ctx);
      }
      // A polygon without a usable path has three outcomes. A caller passing flattenPolygons as
      // false gets kUnusablePolygon and no node; with true, as for nested items,
      // FlattenUnsupported chooses between a placeholder and leaving the item out.
      if (!node) {
        if (!flattenPolygons) return itemOutcome::kUnusablePolygon;
        if (!options.FlattenUnsupported) return itemOutcome::kHidden;
        node = flattenedNodeFromIDML(layerID, "Polygon path geometry unavailable", p, ctx);
        report.flatten("Group polygon %s flattened because it has no usable path geometry", p.Self);
      }
      if (p.Pasted) node = pastedGroup(std::move(*node), p, layerID, doc, stories, report, options, ctx);
      out.push_back(std::move(*node));
      break;
    }
  }
  // The paths that build nothing have returned by now, so the last node is the item's own. A text
  // frame's paint node was announced separately above.
  afterItemBuilt(out.back());
  for (const idmlTextPath& tp : item.TextPaths) {
    idmlTFrame frame;
    // Copies the shared base part only, so the text frame takes over the item's placement while
    // fields that belong to idmlTFrame alone keep their defaults. Identity, name and story are
    // then replaced.
    static_cast<idmlItemTransform&>(frame) = item;
    frame.Self = tp.Self.empty() ? item.Self : tp.Self;
    frame.Name.clear();
    frame.Properties = item.Properties;
    frame.ParentStory = tp.ParentStory;
    frame.TextPaths.clear();
    out.push_back(textFrameFromIDML(layerID, stories, report, frame, ctx));
    // The copied item data can bring the shape's opacity and blend mode along; the text is set
    // back to neutral values.
    out.back().opacity = 1;
    out.back().blend_mode = std::string(document::kBlendNormal);
    afterItemBuilt(out.back());
    countOrWarn(ctx.losses, kNoteTextPath, report,
                "the text of story %s follows the path of %s; it is shown in a text frame at the path's bounds",
                tp.ParentStory, item.Self);
  }
  return itemOutcome::kBuilt;
}

// The union of the children's boxes; a child without any extent (a
// placeholder with no geometry) adds nothing.
[[gnu::noinline]] std::optional<document::Rect> childrenBox(const std::vector<document::Node>& children) {
  // Boxes {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0, 30, 15}. A child that is flat in one
  // direction, such as a level line, still counts.
  std::optional<document::Rect> box;
  for (const document::Node& c : children) {
    const document::Rect& b = c.bounds;
    if (b.W == 0 && b.H == 0) continue;
    if (!box) {
      box = b;
      continue;
    }
    const double left = std::min(box->X, b.X), top = std::min(box->Y, b.Y);
    const double right = std::max(box->X + box->W, b.X + b.W), bottom = std::max(box->Y + box->H, b.Y + b.H);
    box = document::Rect{left, top, right - left, bottom - top};
  }
  // Very large coordinates can overflow to infinity; the group then keeps the bounds commonHead
  // gave it.
  if (box && !allFinite({box->W, box->H})) return std::nullopt;
  return box;
}

// Builds the children first and takes the group's box from theirs. They recurse through
// appendItemNodes, so groups within groups come out the same way.
document::Node groupFromIDML(const std::string& layerID, document::Document* doc, const storyMap& stories,
                             ImportReport& report, const idmlGroup& group, const ImportOptions& options,
                             const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeGroup, layerID, group, ctx);
  applyItemAppearance(n, group, ctx);
  // A copy, so the added transform reaches this group's children but not its siblings.
  itemContext inner = ctx;
  inner.parent = composeTransform(ctx.parent, parseTransform(group.ItemTransform));
  std::vector<document::Node> children;
  addLoss(ctx.losses, kLossUnreadItems, group.Unread);
  addLoss(ctx.losses, kLossLoosePictures, group.Loose);
  for (itemRef ref : drawingOrder(group)) {
    appendItemNodes(children, group, ref, layerID, doc, stories, report, options, inner, true);
  }
  // A group whose children have no extent, or that has none, keeps the bounds from commonHead.
  if (std::optional<document::Rect> box = childrenBox(children)) n.bounds = *box;
  n.group.emplace().children = std::move(children);
  return n;
}

namespace {

// A frame with items pasted into it: a group of the frame and its content,
// clipped to the frame's outline, with the frame's box.
document::Node pastedGroup(document::Node frame, const idmlShapeItem& item, const std::string& layerID,
                           document::Document* doc, const storyMap& stories, ImportReport& report,
                           const ImportOptions& options, const itemContext& ctx) {
  // Both callers test item.Pasted before calling, and it is dereferenced below without another
  // test. The bounds and outline must be read from `frame` before it is moved into the children.
  document::Node n = document::NewNode(std::string(document::kNodeGroup), layerID);
  n.bounds = frame.bounds;
  n.opacity = 1;
  n.blend_mode = std::string(document::kBlendNormal);
  // A frame without a shape, such as a picture frame, is clipped to a rectangle that starts at its
  // own corner.
  n.EditExtras().clip_path = frame.shape ? frame.shape->path : document::RectPath(0, 0, frame.bounds.W, frame.bounds.H);
  itemContext inner = ctx;
  inner.parent = composeTransform(ctx.parent, parseTransform(item.ItemTransform));
  std::vector<document::Node> children;
  // The frame goes in first so that the pasted items draw over it.
  children.push_back(std::move(frame));
  const idmlItemLists& pasted = *item.Pasted;
  addLoss(ctx.losses, kLossUnreadItems, pasted.Unread);
  for (itemRef ref : drawingOrder(pasted)) {
    appendItemNodes(children, pasted, ref, layerID, doc, stories, report, options, inner, true);
  }
  n.group.emplace().children = std::move(children);
  return n;
}

}  // namespace

}  // namespace folivant::idml
