// Text frames: the frame of a story, and the shape of its own fill and
// stroke drawn behind it.
#include "idml/page_items.h"

#include <algorithm>
#include <cmath>

#include "base/fmt.h"
#include "idml/page_item_looks_p.h"
#include "idml/page_items_p.h"

namespace folivant::idml {

// Turns one IDML text frame into up to two nodes: a text frame node that refers to its story by
// ID, and a shape node that holds the paint. The shape copies its name, transform, bounds, opacity
// and blend mode from the frame node, so textFrameFromIDML has to run before framePaintNode.
document::Node textFrameFromIDML(const std::string& layerID, const storyMap& stories, ImportReport& report,
                                 const idmlTFrame& item, const itemContext& ctx) {
  document::Node n = commonHead(document::kNodeTextFrame, layerID, item, ctx);
  n.id = sanitizeID(item.Self);
  applyItemAppearance(n, item, ctx);
  document::TextFrameData& f = n.text_frame.emplace();
  if (auto it = stories.find(item.ParentStory); it != stories.end()) {
    f.story_ref = it->second;
  } else {
    // The frame is kept even when its story is absent, so this reference may match no story.
    f.story_ref = sanitizeID(item.ParentStory);
    countOrWarn(ctx.losses, kNoteStoryMissing, report, "story %s not found for text frame %s", item.ParentStory,
                item.Self);
  }
  // What the frame does not write, its object style gives.
  const idmlTextFramePref pref = framePreferences(item, ctx);
  // A count of 0 or less becomes 1, while 3 stays 3.
  f.columns = std::max<int64_t>(pref.TextColumnCount, 1);
  f.EditSpacing().column_gap = std::isfinite(pref.TextColumnGutter) ? pref.TextColumnGutter : 0;
  f.geometry = n.bounds;
  // These defaults must come before applyFramePreferences; set after it, they would overwrite its
  // results.
  f.shear_x = 0;
  f.vertical_align = document::kVerticalAlignTop;
  f.wrap_mode = document::kWrapNone;
  applyFramePreferences(f, pref, ctx.losses);
  const bool prev = isFrameRef(item.PreviousTextFrame), next = isFrameRef(item.NextTextFrame);
  // An unlinked frame gets no thread at all; the first of a chain gets only a next reference.
  if (prev || next) {
    document::FrameThread& t = f.thread.emplace();
    if (prev) t.prev_frame_ref = sanitizeID(item.PreviousTextFrame);
    if (next) t.next_frame_ref = sanitizeID(item.NextTextFrame);
  }
  return n;
}

std::optional<document::Node> framePaintNode(const std::string& layerID, const idmlTFrame& item,
                                             const document::Node& frame, ImportReport& report,
                                             const itemContext& ctx) {
  std::optional<document::Paint> fill = fillOf(item, {}, report, ctx);
  std::optional<document::Stroke> stroke = strokeOf(item, {}, 0, report, ctx);
  // Without fill or stroke there is nothing to draw, so the caller gets no node.
  if (!fill && !stroke) return std::nullopt;
  document::Node n = document::NewNode(std::string(document::kNodeShape), layerID);
  n.name = frame.name;
  n.transform = frame.transform;
  n.bounds = frame.bounds;
  n.opacity = frame.opacity;
  n.blend_mode = frame.blend_mode;
  // Self is recorded here rather than as the node's ID, which the text frame node already takes
  // from it.
  n.EditExtras().provenance = base::Sprintf("fill and stroke of text frame %s", item.Self);
  document::ShapeData& s = n.shape.emplace();
  s.path = cornerRect(item, n.bounds.W, n.bounds.H, ctx);
  s.fill_rule = document::kFillNonZero;
  s.fill = std::move(fill);
  s.stroke = std::move(stroke);
  return n;
}

}  // namespace folivant::idml
