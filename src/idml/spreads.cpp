// Spreads and master spreads: pages, placement by largest overlap, master
// copies.
#include "idml/spreads.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/float_parse.h"
#include "base/fmt.h"
#include "idml/page_items_p.h"

namespace folivant::idml {
namespace {

// A4 in points: the page of a spread that lists none.
constexpr double kA4Width = 595.275590551181;
constexpr double kA4Height = 841.8897637795275;

const std::string& layerFor(const idmlItemTransform& item, const layerMap& layers, const std::string& defaultID) {
  auto it = layers.find(item.ItemLayer);
  return it == layers.end() ? defaultID : it->second;
}

std::string cleanName(std::string_view name) {
  if (name.empty() || name == "$ID/") return {};
  return std::string(name);
}

double moved(double v, double d) {
  double r = v + d;
  // Only absurd inputs overflow here; keeping the value keeps the document writable.
  return std::isfinite(r) ? r : v;
}

// The nodes of a master spread or spread in document order. `onItem` gets
// each node with its item (for bounds); `onPolygon` gets each polygon
// without a usable path. With `checkRects`, rectangles without area are
// skipped before they are built.
// The text frames of an item, by their node's id, for the items anchored in
// their stories.
using frameMap = std::map<std::string, const idmlTFrame*>;

void collectFrames(const idmlItemLists& lists, frameMap& out, int depth);

void collectFramesOf(const idmlItemLists& lists, itemRef ref, frameMap& out, int depth) {
  if (depth > kMaxGroupDepth) return;
  const idmlShapeItem* shape = nullptr;
  switch (ref.kind) {
    case itemKind::kTextFrame:
      out[sanitizeID(lists.TextFrames[ref.index].Self)] = &lists.TextFrames[ref.index];
      return;
    case itemKind::kGroup:
      collectFrames(lists.Groups[ref.index], out, depth + 1);
      return;
    case itemKind::kRectangle:
      shape = &lists.Rectangles[ref.index];
      break;
    case itemKind::kOval:
      shape = &lists.Ovals[ref.index];
      break;
    case itemKind::kPolygon:
      shape = &lists.Polygons[ref.index];
      break;
    case itemKind::kGraphicLine:
      return;
  }
  if (shape->Pasted) collectFrames(*shape->Pasted, out, depth + 1);
}

void collectFrames(const idmlItemLists& lists, frameMap& out, int depth) {
  for (itemRef ref : drawingOrder(lists)) collectFramesOf(lists, ref, out, depth);
}

struct itemSink {
  // With the node an item made first, the text frames in it when anchored
  // items are wanted (else null).
  std::function<void(document::Node, const idmlItemTransform&, const frameMap*)> onItem;
  std::function<void(const idmlPolygon&, const std::string& layerID)> onPolygon;
  bool wantFrames = false;
};

void buildLists(const idmlItemLists& lists, const layerMap& layers, const std::string& defaultLayerID,
                bool checkRects, document::Document& doc, const storyMap& stories, const ImportOptions& options,
                ImportReport& report, const itemContext& ctx, const itemSink& sink) {
  std::vector<document::Node> nodes;
  addLoss(ctx.losses, kLossUnreadItems, lists.Unread);
  addLoss(ctx.losses, kLossLoosePictures, lists.Loose);
  for (itemRef ref : drawingOrder(lists)) {
    const idmlItemTransform& item = itemAt(lists, ref);
    const std::string& layer = layerFor(item, layers, defaultLayerID);
    if (checkRects && ref.kind == itemKind::kRectangle && !item.Hidden) {
      idmlBounds b = spreadBounds(item);
      double w = b[3] - b[1], h = b[2] - b[0];
      if (w <= 0 || h <= 0) {
        std::string name = cleanName(item.Name);
        if (!name.empty()) {
          countOrWarn(ctx.losses, kNoteEmptyRect, report,
                      "rectangle %q has zero or negative dimensions (%g × %g), skipping", name, w, h);
        }
        continue;
      }
    }
    nodes.clear();
    itemOutcome outcome = appendItemNodes(nodes, lists, ref, layer, &doc, stories, report, options, ctx, false);
    if (outcome == itemOutcome::kUnusablePolygon) {
      sink.onPolygon(lists.Polygons[ref.index], layer);
      continue;
    }
    frameMap frames;
    if (sink.wantFrames) collectFramesOf(lists, ref, frames, 0);
    const frameMap* inItem = frames.empty() ? nullptr : &frames;
    // Every node of the item may hold its text frames (a frame's paint
    // comes before it).
    for (std::size_t k = 0; k < nodes.size(); ++k) sink.onItem(std::move(nodes[k]), item, inItem);
  }
}

// The page a frame was placed on: its region in spread coordinates and its
// margins.
struct placedPage {
  idmlBounds region{};
  document::Margins margins;
};

// Anchored items inside anchored text frames deeper than this are not
// placed (and are reported as skipped): each level is a call.
constexpr int kMaxAnchorDepth = 32;

std::vector<document::Node> anchoredIn(const document::Node& node, const frameMap& frames, const placedPage& page,
                                       spreadSupport* support, document::Document& doc, const storyMap& stories,
                                       const ImportOptions& options, ImportReport& report, const itemContext& ctx,
                                       int depth);

// The items anchored in the story of a text frame that starts its story, in
// spread coordinates, each followed by those anchored in its own text. A
// custom anchored item whose reference points are the page or the frame goes
// where its anchoring puts it; any other (inline items, references to the
// line) goes with its top-left corner at the frame's, named in a warning:
// where the text puts it is not known without composing the text. Nothing
// when the frame continues a story or its story anchors nothing.
std::vector<document::Node> anchoredNodes(const document::Node& frame, const idmlTFrame& source,
                                          const placedPage& page, spreadSupport* support, document::Document& doc,
                                          const storyMap& stories, const ImportOptions& options, ImportReport& report,
                                          const itemContext& ctx, int depth) {
  std::vector<document::Node> out;
  if (support == nullptr || support->anchored == nullptr || !frame.text_frame || depth > kMaxAnchorDepth) return out;
  if (!frame.text_frame->PrevFrameRef().empty()) return out;
  auto it = support->anchored->find(source.ParentStory);
  if (it == support->anchored->end() || !it->second) return out;
  bool& placed = support->anchoredPlaced[source.ParentStory];
  if (placed) return out;
  placed = true;
  const idmlItemLists& lists = *it->second;
  addLoss(ctx.losses, kLossUnreadItems, lists.Unread);
  addLoss(ctx.losses, kLossLoosePictures, lists.Loose);
  std::vector<document::Node> built;
  for (itemRef ref : drawingOrder(lists)) {
    built.clear();
    appendItemNodes(built, lists, ref, frame.layer_id.str(), &doc, stories, report, options, ctx, true);
    if (built.empty()) continue;
    const idmlItemTransform& item = itemAt(lists, ref);
    const document::Rect box = built.front().bounds;
    std::optional<std::array<double, 2>> at =
        customAnchorPosition(anchoringOf(support->objectStyles, item.AppliedObjectStyle, item.Anchoring), box.W,
                             box.H, frame.bounds, frame.text_frame->columns, page.region, page.margins);
    const double x = at ? (*at)[0] : frame.bounds.X, y = at ? (*at)[1] : frame.bounds.Y;
    for (document::Node& n : built) translateNode(n, x - box.X, y - box.Y);
    if (!at) {
      std::string name = cleanName(item.Name);
      countOrWarn(support->losses, kNoteAnchorCorner, report,
                  "item %q anchored in story %s is placed at the top-left corner of text frame %s: its place in the "
                  "text is not known without composing the text",
                  name.empty() ? item.Self : name, source.ParentStory, source.Self);
    }
    frameMap inner;
    collectFramesOf(lists, ref, inner, 0);
    std::vector<document::Node> nested;
    if (!inner.empty()) {
      for (const document::Node& b : built) {
        std::vector<document::Node> more = anchoredIn(b, inner, page, support, doc, stories, options, report, ctx, depth + 1);
        for (document::Node& m : more) nested.push_back(std::move(m));
      }
    }
    for (document::Node& n : built) out.push_back(std::move(n));
    for (document::Node& n : nested) out.push_back(std::move(n));
  }
  return out;
}

// The items anchored in the stories of the text frames in `node` (itself or,
// in a group, its children), in spread coordinates.
std::vector<document::Node> anchoredIn(const document::Node& node, const frameMap& frames, const placedPage& page,
                                       spreadSupport* support, document::Document& doc, const storyMap& stories,
                                       const ImportOptions& options, ImportReport& report, const itemContext& ctx,
                                       int depth) {
  std::vector<document::Node> out;
  std::vector<const document::Node*> work{&node};
  while (!work.empty()) {
    const document::Node* n = work.back();
    work.pop_back();
    if (n->text_frame) {
      auto f = frames.find(n->id.str());
      if (f == frames.end()) continue;
      std::vector<document::Node> more =
          anchoredNodes(*n, *f->second, page, support, doc, stories, options, report, ctx, depth);
      for (document::Node& m : more) out.push_back(std::move(m));
    } else if (n->group && n->group->children) {
      // Back to front: the work list takes them last first.
      for (auto c = n->group->children->rbegin(); c != n->group->children->rend(); ++c) work.push_back(&*c);
    }
  }
  return out;
}

// Overlap of [a0, a1] with [b0, b1]: its length (negative when apart).
double overlap(double a0, double a1, double b0, double b1) { return std::min(a1, b1) - std::max(a0, b0); }

// The box placement matches against the pages: a group's is the union of its
// children's, which its node already holds; any other item's is its own.
idmlBounds placementBounds(const document::Node& node, const idmlItemTransform& item) {
  if (node.group) return {node.bounds.Y, node.bounds.X, node.bounds.Y + node.bounds.H, node.bounds.X + node.bounds.W};
  return spreadBounds(item);
}

// Moves the node into the coordinates of the region it overlaps most and
// returns that region's position in the list, or nothing.
std::optional<std::size_t> moveOntoRegion(const std::vector<pageRegion>& regions, document::Node& node,
                                          const idmlBounds& bounds) {
  int64_t idx = findPageForObject(regions, bounds);
  if (idx < 0) return std::nullopt;
  auto region = std::find_if(regions.begin(), regions.end(),
                             [&](const pageRegion& r) { return r.pageIdx == static_cast<std::size_t>(idx); });
  translateNode(node, -region->bounds[1], -region->bounds[0]);
  return static_cast<std::size_t>(region - regions.begin());
}

bool leftOfSpine(const idmlBounds& region) { return region[1] + region[3] < 0; }

// Whether a page at `region` is a left-hand page of facing pages.
bool leftHandPage(const idmlBounds& region, spreadSupport* support) {
  if (!leftOfSpine(region)) return false;
  return support == nullptr || !support->facingPages || support->facingPages();
}

std::string_view valueOf(const std::map<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? std::string_view() : std::string_view(it->second);
}

// The interval a reference point names along one axis, or nullopt when it
// depends on the text.
std::optional<std::array<double, 2>> referenceSpan(std::string_view ref, double pageLo, double pageHi, double marginLo,
                                                   double marginHi, double frameLo, double frameHi, int64_t columns) {
  if (ref == "PageEdge") return std::array<double, 2>{pageLo, pageHi};
  if (ref == "PageMargins") return std::array<double, 2>{pageLo + marginLo, pageHi - marginHi};
  if (ref == "TextFrame" || (ref == "ColumnEdge" && columns <= 1)) return std::array<double, 2>{frameLo, frameHi};
  return std::nullopt;
}

// The point of a span an alignment names: its start, middle or end.
std::optional<double> alignedIn(std::string_view align, const std::array<double, 2>& span, std::string_view start,
                                std::string_view end) {
  if (align == start) return span[0];
  if (align == end) return span[1];
  if (align == "CenterAlign") return (span[0] + span[1]) / 2;
  return std::nullopt;
}

// Pages as they are to be laid out: those without GeometricBounds take the
// document's page size and their place beside the spine. False (with the
// support's failure set) when the size is unknown.
bool layOutPages(const std::vector<idmlPage>& pages, const std::optional<int64_t>& binding, spreadSupport* support,
                 std::vector<idmlPage>& out) {
  out = pages;
  bool missing = std::any_of(pages.begin(), pages.end(), [](const idmlPage& p) { return p.GeometricBounds.empty(); });
  if (!missing) return true;
  std::optional<std::array<double, 2>> size;
  if (support != nullptr && support->pageSize) size = support->pageSize();
  if (!size) {
    if (support != nullptr && support->failure.empty()) {
      support->failure = base::Sprintf(
          "page %s has no GeometricBounds and the document preferences give no page size", pages.front().Self);
    }
    return false;
  }
  // Without a binding, the spine lies in the middle: one page is a right
  // page, two are a left and a right one.
  const int64_t spine = binding.value_or(static_cast<int64_t>(pages.size() / 2));
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = laidOutPage(pages[i], i, spine, *size);
  return true;
}

// Regions other than the one at `main` that a box with area overlaps by more
// than a hairline each way: an item lying across the spine shows on both
// pages.
constexpr double kMinOverlap = 0.5;

std::vector<std::size_t> otherRegions(const std::vector<pageRegion>& regions, std::size_t main, const idmlBounds& b) {
  std::vector<std::size_t> out;
  if (b[2] - b[0] <= 0 || b[3] - b[1] <= 0) return out;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (i == main || regions[i].pageIdx == regions[main].pageIdx) continue;
    const idmlBounds& r = regions[i].bounds;
    if (overlap(b[1], b[3], r[1], r[3]) > kMinOverlap && overlap(b[0], b[2], r[0], r[2]) > kMinOverlap) {
      out.push_back(i);
    }
  }
  return out;
}

void freshIDs(document::Node& n) {
  n.id = document::GenerateID("node");
  if (n.group && n.group->children) {
    for (document::Node& c : *n.group->children) freshIDs(c);
  }
}

// The copy of an item (in spread coordinates) that shows its part on
// another page: new ids, that page's coordinates.
document::Node repeatedOn(const document::Node& inSpread, const pageRegion& region, std::string_view fromPage) {
  document::Node copy = inSpread;
  freshIDs(copy);
  copy.EditExtras().provenance = base::Sprintf("crosses onto this page from page %s", fromPage);
  translateNode(copy, -region.bounds[1], -region.bounds[0]);
  return copy;
}

void assignIn(std::vector<document::Node>& nodes) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].z_index = static_cast<int64_t>(i);
    if (nodes[i].group && nodes[i].group->children) assignIn(*nodes[i].group->children);
  }
}

}  // namespace

idmlPage laidOutPage(const idmlPage& page, std::size_t position, int64_t binding, const std::array<double, 2>& size) {
  if (!page.GeometricBounds.empty()) return page;
  idmlPage out = page;
  const double w = size[0], h = size[1];
  out.GeometricBounds = base::Sprintf("0 0 %g %g", h, w);
  const double x = (static_cast<double>(position) - static_cast<double>(binding)) * w;
  out.ItemTransform = base::Sprintf("1 0 0 1 %g %g", x, -h / 2);
  return out;
}

std::optional<std::array<double, 2>> customAnchorPosition(const std::map<std::string, std::string>& anchoring,
                                                          double w, double h, const document::Rect& frame,
                                                          int64_t columns, const idmlBounds& page,
                                                          const document::Margins& margins) {
  if (valueOf(anchoring, "AnchoredPosition") != "Anchored") return std::nullopt;
  auto hSpan = referenceSpan(valueOf(anchoring, "HorizontalReferencePoint"), page[1], page[3], margins.left,
                             margins.right, frame.X, frame.X + frame.W, columns);
  auto vSpan = referenceSpan(valueOf(anchoring, "VerticalReferencePoint"), page[0], page[2], margins.top,
                             margins.bottom, frame.Y, frame.Y + frame.H, columns);
  if (!hSpan || !vSpan) return std::nullopt;
  std::string hAlign(valueOf(anchoring, "HorizontalAlignment"));
  std::string point(valueOf(anchoring, "AnchorPoint"));
  double dx = base::ParseFloat(valueOf(anchoring, "AnchorXoffset")).value_or(0);
  const double dy = base::ParseFloat(valueOf(anchoring, "AnchorYoffset")).value_or(0);
  // Relative to the spine, a left page mirrors the settings of a right one.
  if (valueOf(anchoring, "SpineRelative") == "true" && leftOfSpine(page)) {
    if (hAlign == "LeftAlign") {
      hAlign = "RightAlign";
    } else if (hAlign == "RightAlign") {
      hAlign = "LeftAlign";
    }
    if (point.find("Left") != std::string::npos) {
      point.replace(point.find("Left"), 4, "Right");
    } else if (point.find("Right") != std::string::npos) {
      point.replace(point.find("Right"), 5, "Left");
    }
    dx = -dx;
  }
  auto refX = alignedIn(hAlign, *hSpan, "LeftAlign", "RightAlign");
  auto refY = alignedIn(valueOf(anchoring, "VerticalAlignment"), *vSpan, "TopAlign", "BottomAlign");
  if (!refX || !refY || point.empty() || !point.ends_with("Anchor")) return std::nullopt;
  // The point of the item that goes to the reference.
  const double px = point.find("Left") != std::string::npos ? 0 : point.find("Right") != std::string::npos ? w : w / 2;
  const double py = point.starts_with("Top") ? 0 : point.starts_with("Bottom") ? h : h / 2;
  const double x = *refX + dx - px, y = *refY + dy - py;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  return std::array<double, 2>{x, y};
}

void assignZIndex(document::Document& doc) {
  if (!doc.pages) return;
  for (document::Page& page : *doc.pages) {
    if (page.nodes) assignIn(*page.nodes);
  }
}

document::Page pageFromIDML(std::string_view self, std::string_view geometricBounds, std::string_view /*appliedMaster*/,
                            const std::optional<idmlMargins>& margins, int64_t order) {
  idmlBounds b = parseBounds(geometricBounds);
  double w = b[3] - b[1], h = b[2] - b[0];
  if (!std::isfinite(w) || !std::isfinite(h)) w = h = 0;
  document::Page p = document::NewPage(order, w, h);
  p.id = sanitizeID(self);
  if (margins) p.margins = document::Margins{margins->Top, margins->Right, margins->Bottom, margins->Left};
  return p;
}

document::Margins pageMargins(const idmlMargins& m, bool leftHand) {
  if (leftHand) return document::Margins{m.Top, m.Left, m.Bottom, m.Right};
  return document::Margins{m.Top, m.Right, m.Bottom, m.Left};
}

int64_t findPageForObject(const std::vector<pageRegion>& regions, const idmlBounds& b) {
  const double top = b[0], left = b[1], bottom = b[2], right = b[3];
  const bool flatX = right - left == 0, flatY = bottom - top == 0;
  if (flatX && flatY) return -1;
  double best = 0;
  int64_t result = -1;
  for (const pageRegion& r : regions) {
    double ow = overlap(left, right, r.bounds[1], r.bounds[3]);
    double oh = overlap(top, bottom, r.bounds[0], r.bounds[2]);
    double measure = 0;
    if (flatY) {
      // A horizontal rule: it may lie on a page's top or bottom edge.
      if (oh < 0 || ow <= 0) continue;
      measure = ow;
    } else if (flatX) {
      if (ow < 0 || oh <= 0) continue;
      measure = oh;
    } else {
      if (ow <= 0 || oh <= 0) continue;
      measure = ow * oh;
    }
    if (measure > best) {
      best = measure;
      result = static_cast<int64_t>(r.pageIdx);
    }
  }
  return result;
}

void translateNode(document::Node& node, double dx, double dy) {
  node.bounds.X = moved(node.bounds.X, dx);
  node.bounds.Y = moved(node.bounds.Y, dy);
  if (node.text_frame) {
    node.text_frame->geometry.X = moved(node.text_frame->geometry.X, dx);
    node.text_frame->geometry.Y = moved(node.text_frame->geometry.Y, dy);
  }
  if (node.image_frame) {
    node.image_frame->geometry.X = moved(node.image_frame->geometry.X, dx);
    node.image_frame->geometry.Y = moved(node.image_frame->geometry.Y, dy);
  }
  if (node.table_frame) {
    node.table_frame->geometry.X = moved(node.table_frame->geometry.X, dx);
    node.table_frame->geometry.Y = moved(node.table_frame->geometry.Y, dy);
  }
  if (node.group && node.group->children) {
    for (document::Node& c : *node.group->children) translateNode(c, dx, dy);
  }
}

bool placeNode(document::Document& doc, const std::vector<pageRegion>& regions, document::Node node,
               const idmlBounds& bounds) {
  int64_t idx = findPageForObject(regions, bounds);
  if (idx < 0 || !doc.pages || static_cast<std::size_t>(idx) >= doc.pages->size()) return false;
  if (!moveOntoRegion(regions, node, bounds)) return false;
  document::Page& page = (*doc.pages)[static_cast<std::size_t>(idx)];
  if (!page.nodes) page.nodes.emplace();
  page.nodes->push_back(std::move(node));
  return true;
}

namespace {

// Masters based on masters deeper than this are not followed: only a
// damaged package nests them so.
constexpr int kMaxMasterDepth = 16;

void copyMaster(document::Page& page, const std::string& masterLayerID, const std::string& appliedMaster,
                const masterMap& masters, const idmlBounds& pageRegion, const std::map<std::string, bool>* quiet,
                std::vector<std::string>& seen, std::set<std::string, std::less<>>& overridden) {
  auto it = masters.find(appliedMaster);
  if (it == masters.end() || it->second.empty() || seen.size() > kMaxMasterDepth) return;
  if (std::find(seen.begin(), seen.end(), appliedMaster) != seen.end()) return;
  seen.push_back(appliedMaster);
  // A left page takes the master's left page, a right page its right page;
  // a master with pages on one side only serves both with its first page.
  const std::vector<masterPage>& mpages = it->second;
  const masterPage* source = &mpages.front();
  for (const masterPage& mp : mpages) {
    if (leftOfSpine(mp.region) == leftOfSpine(pageRegion)) {
      source = &mp;
      break;
    }
  }
  // The master that master page applies lies behind its own items, less
  // those the master page overrides.
  if (!source->appliedMaster.empty()) {
    overridden.insert(source->overrides.begin(), source->overrides.end());
    copyMaster(page, masterLayerID, source->appliedMaster, masters, pageRegion, quiet, seen, overridden);
  }
  if (!page.nodes) page.nodes.emplace();
  for (std::size_t i = 0; i < source->nodes.size(); ++i) {
    const document::Node& m = source->nodes[i];
    if (i < source->sources.size() && overridden.contains(source->sources[i])) continue;
    document::Node copy = m;
    copy.id = document::GenerateID("mnode");
    // An item of a hidden or non-printing layer stays on it, so that it
    // stays hidden or unprinted.
    if (quiet == nullptr || !quiet->contains(m.layer_id.str())) copy.layer_id = masterLayerID;
    copy.EditExtras().flattened = true;
    copy.EditExtras().provenance = base::Sprintf("master spread: %s", appliedMaster);
    page.nodes->push_back(std::move(copy));
  }
}

}  // namespace

void applyMasterNodes(document::Document& doc, std::size_t pageIndex, const std::string& masterLayerID,
                      const std::string& appliedMaster, const masterMap& masters, const idmlBounds& pageRegion,
                      const std::map<std::string, bool>* quietLayers, const std::vector<std::string>& overrides) {
  if (!doc.pages || pageIndex >= doc.pages->size()) return;
  std::vector<std::string> seen;
  std::set<std::string, std::less<>> overridden(overrides.begin(), overrides.end());
  copyMaster((*doc.pages)[pageIndex], masterLayerID, appliedMaster, masters, pageRegion, quietLayers, seen,
             overridden);
}

void importMasterSpread(document::Document& doc, std::string_view part, const layerMap& layers,
                        const std::string& defaultLayerID, const storyMap& stories, masterMap& masters,
                        const ImportOptions& options, ImportReport& report, colorTable* colors,
                        spreadSupport* support) {
  idmlMasterSpreadRoot root;
  if (auto st = decodeXML(part, &root); !st) {
    report.warn("failed to parse master spread XML: %v", st.error());
    return;
  }
  itemContext ctx;
  ctx.colors = colors;
  if (support != nullptr) {
    ctx.objectStyles = support->objectStyles;
    ctx.losses = support->losses;
  }
  for (const idmlMasterSpreadEl& ms : root.MasterSpreads) {
    // Master pages lie in their spread as the pages of a spread do; a master
    // spread without pages is one A4 page at the origin, like a spread.
    std::vector<masterPage> mpages;
    std::vector<pageRegion> regions;
    std::vector<idmlPage> pages;
    if (!layOutPages(ms.Pages, ms.BindingLocation, support, pages)) return;
    for (const idmlPage& p : pages) {
      regions.push_back(pageRegion{mpages.size(), pageRegionBounds(p.GeometricBounds, p.ItemTransform)});
      mpages.push_back(masterPage{regions.back().bounds, {}, p.AppliedMaster, {}, p.Overrides});
    }
    if (ms.Pages.empty()) {
      regions.push_back(pageRegion{0, {0, 0, kA4Height, kA4Width}});
      mpages.push_back(masterPage{regions.back().bounds, {}, {}});
    }
    std::optional<std::size_t> at;
    // The Self of the item whose nodes are being placed.
    std::string_view source;
    auto add = [&](std::size_t page, document::Node node) {
      mpages[page].nodes.push_back(std::move(node));
      mpages[page].sources.emplace_back(source);
    };
    auto place = [&](document::Node node, const idmlBounds& bounds) {
      std::string label = (node.name.empty() ? node.id : node.name).str();
      const document::Node inSpread = node;
      at = moveOntoRegion(regions, node, bounds);
      if (!at) {
        countOrWarn(ctx.losses, kNoteMasterOutside, report, "master item %q is outside all master pages and was skipped",
                    label);
        return false;
      }
      for (std::size_t other : otherRegions(regions, *at, bounds)) {
        const std::string from = *at < pages.size() ? pages[*at].Self : std::string();
        add(other, repeatedOn(inSpread, regions[other], from));
      }
      add(*at, std::move(node));
      return true;
    };
    itemSink sink;
    sink.wantFrames = support != nullptr && support->anchored != nullptr && !support->anchored->empty();
    sink.onItem = [&](document::Node node, const idmlItemTransform& item, const frameMap* frames) {
      source = item.Self;
      idmlBounds b = placementBounds(node, item);
      const document::Node inSpread = frames != nullptr ? node : document::Node();
      if (!place(std::move(node), b)) return;
      if (frames == nullptr) return;
      const idmlBounds& region = regions[*at].bounds;
      placedPage pp{region, document::Margins{36, 36, 36, 36}};
      if (*at < pages.size() && pages[*at].MarginPreferences) {
        pp.margins = pageMargins(*pages[*at].MarginPreferences, leftHandPage(region, support));
      }
      std::vector<document::Node> anchored =
          anchoredIn(inSpread, *frames, pp, support, doc, stories, options, report, ctx, 0);
      for (document::Node& a : anchored) {
        translateNode(a, -region[1], -region[0]);
        add(*at, std::move(a));
      }
    };
    sink.onPolygon = [&](const idmlPolygon& p, const std::string& layer) {
      if (!options.FlattenUnsupported) return;
      document::Node node = flattenedNodeFromIDML(layer, "Polygon path geometry unavailable", p, ctx);
      afterItemBuilt(node);
      source = p.Self;
      if (place(std::move(node), spreadBounds(p))) {
        report.flatten("Master polygon %s flattened because it has no usable path geometry", p.Self);
      }
    };
    buildLists(ms, layers, defaultLayerID, false, doc, stories, options, report, ctx, sink);
    masters[ms.Self] = std::move(mpages);
  }
}

void importSpread(document::Document& doc, std::string_view part, const layerMap& layers,
                  const std::string& defaultLayerID, const std::string& masterLayerID, const storyMap& stories,
                  const masterMap& masters, const ImportOptions& options, ImportReport& report, colorTable* colors,
                  spreadSupport* support) {
  idmlSpreadRoot root;
  if (auto st = decodeXML(part, &root); !st) {
    report.warn("failed to parse spread XML: %v", st.error());
    return;
  }
  itemContext ctx;
  ctx.colors = colors;
  if (support != nullptr) {
    ctx.objectStyles = support->objectStyles;
    ctx.losses = support->losses;
  }
  auto outside = [&](const std::string& label) {
    countOrWarn(ctx.losses, kNoteOutside, report, "item %q is outside all pages and was skipped", label);
  };
  for (const idmlSpread& spread : root.Spreads) {
    std::vector<std::string> pageIDs;
    std::vector<pageRegion> regions;
    if (!doc.pages) doc.pages.emplace();
    std::vector<idmlPage> pages;
    if (!layOutPages(spread.Pages, spread.BindingLocation, support, pages)) return;
    for (const idmlPage& p : pages) {
      std::size_t index = doc.pages->size();
      doc.pages->push_back(
          pageFromIDML(p.Self, p.GeometricBounds, p.AppliedMaster, p.MarginPreferences, static_cast<int64_t>(index)));
      // Where the page lies in its spread: facing pages share their
      // GeometricBounds and differ by their transforms.
      regions.push_back(pageRegion{index, pageRegionBounds(p.GeometricBounds, p.ItemTransform)});
      pageIDs.push_back(doc.pages->back().id);
      if (leftHandPage(regions.back().bounds, support)) {
        if (p.MarginPreferences) doc.pages->back().margins = pageMargins(*p.MarginPreferences, true);
        if (support != nullptr) support->leftPages[doc.pages->back().id] = true;
      }
      if (support != nullptr) {
        support->pageNames.emplace_back(p.Self, p.Name.empty() ? std::to_string(index + 1) : p.Name);
      }
      if (!p.AppliedMaster.empty() && spread.ShowMasterItems) {
        applyMasterNodes(doc, index, masterLayerID, p.AppliedMaster, masters, regions.back().bounds,
                         support != nullptr ? &support->quietLayers : nullptr, p.Overrides);
      }
      ++report.PagesImported;
    }
    if (spread.Pages.empty()) {
      std::size_t index = doc.pages->size();
      document::Page& page = doc.AddPage(kA4Width, kA4Height);
      regions.push_back(pageRegion{index, {0, 0, page.height, page.width}});
      pageIDs.push_back(page.id);
      if (support != nullptr) support->pageNames.emplace_back(std::string(), std::to_string(index + 1));
      ++report.PagesImported;
    }
    doc.spreads.push_back(document::Spread{sanitizeID(spread.Self), std::move(pageIDs)});

    itemSink sink;
    sink.wantFrames = support != nullptr && support->anchored != nullptr && !support->anchored->empty();
    sink.onItem = [&](document::Node node, const idmlItemTransform& item, const frameMap* frames) {
      std::string label = (node.name.empty() ? node.id : node.name).str();
      idmlBounds b = placementBounds(node, item);
      int64_t idx = findPageForObject(regions, b);
      std::vector<std::size_t> others;
      if (idx >= 0) {
        auto main = std::find_if(regions.begin(), regions.end(),
                                 [&](const pageRegion& r) { return r.pageIdx == static_cast<std::size_t>(idx); });
        others = otherRegions(regions, static_cast<std::size_t>(main - regions.begin()), b);
      }
      const document::Node inSpread = frames != nullptr || !others.empty() ? node : document::Node();
      if (!placeNode(doc, regions, std::move(node), b)) {
        outside(label);
        return;
      }
      ++report.ObjectsCreated;
      for (std::size_t other : others) {
        document::Page& to = (*doc.pages)[regions[other].pageIdx];
        if (!to.nodes) to.nodes.emplace();
        to.nodes->push_back(repeatedOn(inSpread, regions[other], (*doc.pages)[static_cast<std::size_t>(idx)].id));
        ++report.ObjectsCreated;
      }
      if (frames == nullptr) return;
      // Anchored items go on the page of their frame, in front of the item
      // that holds it.
      auto region = std::find_if(regions.begin(), regions.end(),
                                 [&](const pageRegion& r) { return r.pageIdx == static_cast<std::size_t>(idx); });
      document::Page& page = (*doc.pages)[static_cast<std::size_t>(idx)];
      std::vector<document::Node> anchored = anchoredIn(inSpread, *frames, placedPage{region->bounds, page.margins},
                                                        support, doc, stories, options, report, ctx, 0);
      for (document::Node& a : anchored) {
        translateNode(a, -region->bounds[1], -region->bounds[0]);
        page.nodes->push_back(std::move(a));
        ++report.ObjectsCreated;
      }
    };
    sink.onPolygon = [&](const idmlPolygon& p, const std::string& layer) {
      if (!options.FlattenUnsupported) return;
      document::Node node = flattenedNodeFromIDML(layer, "Polygon path geometry unavailable", p, ctx);
      afterItemBuilt(node);
      std::string label = (node.name.empty() ? node.id : node.name).str();
      if (placeNode(doc, regions, std::move(node), spreadBounds(p))) {
        ++report.ObjectsCreated;
        report.flatten("Polygon %s flattened because it has no usable path geometry", p.Self);
      } else {
        outside(label);
      }
    };
    buildLists(spread, layers, defaultLayerID, true, doc, stories, options, report, ctx, sink);
  }
}

}  // namespace folivant::idml
