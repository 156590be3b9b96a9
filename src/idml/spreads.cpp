// Spreads and master spreads: pages, placement by largest overlap, master
// copies.
#include "idml/page_items.h"

#include <algorithm>
#include <cmath>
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

// The nodes of a master spread or spread in the fixed kind order. `onItem`
// gets each node with its item (for bounds); `onPolygon` gets each polygon
// without a usable path. With `checkRects`, rectangles without area are
// skipped before they are built.
struct itemSink {
  std::function<void(document::Node, const idmlItemTransform&)> onItem;
  std::function<void(const idmlPolygon&, const std::string& layerID)> onPolygon;
};

void buildLists(const idmlItemLists& lists, const layerMap& layers, const std::string& defaultLayerID,
                bool checkRects, document::Document& doc, const storyMap& stories, const ImportOptions& options,
                ImportReport& report, const itemContext& ctx, const itemSink& sink) {
  auto emit = [&](document::Node node, const idmlItemTransform& item) {
    afterItemBuilt(node);
    sink.onItem(std::move(node), item);
  };
  for (const idmlRect& r : lists.Rectangles) {
    if (checkRects) {
      idmlBounds b = spreadBounds(r);
      double w = b[3] - b[1], h = b[2] - b[0];
      if (w <= 0 || h <= 0) {
        std::string name = cleanName(r.Name);
        if (!name.empty()) {
          report.warn("rectangle %q has zero or negative dimensions (%g × %g), skipping", name, w, h);
        }
        continue;
      }
    }
    emit(shapeOrImageFrame(r, false, layerFor(r, layers, defaultLayerID), &doc, report, options, ctx), r);
  }
  for (const idmlTFrame& t : lists.TextFrames) {
    emit(textFrameFromIDML(layerFor(t, layers, defaultLayerID), stories, report, t, ctx), t);
  }
  for (const idmlOval& o : lists.Ovals) {
    emit(shapeOrImageFrame(o, true, layerFor(o, layers, defaultLayerID), &doc, report, options, ctx), o);
  }
  for (const idmlGLine& l : lists.GraphicLines) {
    emit(graphicLineFromIDML(layerFor(l, layers, defaultLayerID), report, l, ctx), l);
  }
  for (const idmlGroup& g : lists.Groups) {
    emit(groupFromIDML(layerFor(g, layers, defaultLayerID), &doc, stories, report, g, options, ctx), g);
  }
  for (const idmlPolygon& p : lists.Polygons) {
    const std::string& layer = layerFor(p, layers, defaultLayerID);
    if (!p.Images.empty()) {
      emit(imageFrameFromItem(p.Images, layer, &doc, report, p, options, ctx), p);
    } else if (auto node = polygonShapeFromIDML(layer, report, p, ctx)) {
      emit(std::move(*node), p);
    } else {
      sink.onPolygon(p, layer);
    }
  }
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

}  // namespace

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

void applyMasterNodes(document::Document& doc, std::size_t pageIndex, const std::string& masterLayerID,
                      const std::string& appliedMaster, const masterMap& masters, const idmlBounds& pageRegion) {
  auto it = masters.find(appliedMaster);
  if (it == masters.end() || it->second.empty() || !doc.pages || pageIndex >= doc.pages->size()) return;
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
  document::Page& page = (*doc.pages)[pageIndex];
  if (!page.nodes) page.nodes.emplace();
  for (const document::Node& m : source->nodes) {
    document::Node copy = m;
    copy.id = document::GenerateID("mnode");
    copy.layer_id = masterLayerID;
    copy.flattened = true;
    copy.provenance = base::Sprintf("master spread: %s", appliedMaster);
    page.nodes->push_back(std::move(copy));
  }
}

void importMasterSpread(document::Document& doc, std::string_view part, const layerMap& layers,
                        const std::string& defaultLayerID, const storyMap& stories, masterMap& masters,
                        const ImportOptions& options, ImportReport& report, colorTable* colors) {
  idmlMasterSpreadRoot root;
  if (auto st = decodeXML(part, &root); !st) {
    report.warn("failed to parse master spread XML: %v", st.error());
    return;
  }
  itemContext ctx;
  ctx.colors = colors;
  for (const idmlMasterSpreadEl& ms : root.MasterSpreads) {
    // Master pages lie in their spread as the pages of a spread do; a master
    // spread without pages is one A4 page at the origin, like a spread.
    std::vector<masterPage> mpages;
    std::vector<pageRegion> regions;
    for (const idmlPage& p : ms.Pages) {
      regions.push_back(pageRegion{mpages.size(), pageRegionBounds(p.GeometricBounds, p.ItemTransform)});
      mpages.push_back(masterPage{regions.back().bounds, {}});
    }
    if (ms.Pages.empty()) {
      regions.push_back(pageRegion{0, {0, 0, kA4Height, kA4Width}});
      mpages.push_back(masterPage{regions.back().bounds, {}});
    }
    auto place = [&](document::Node node, const idmlBounds& bounds) {
      std::string label = node.name.empty() ? node.id : node.name;
      std::optional<std::size_t> at = moveOntoRegion(regions, node, bounds);
      if (!at) {
        report.warn("master item %q is outside all master pages and was skipped", label);
        return false;
      }
      mpages[*at].nodes.push_back(std::move(node));
      return true;
    };
    itemSink sink;
    sink.onItem = [&](document::Node node, const idmlItemTransform& item) {
      idmlBounds b = placementBounds(node, item);
      place(std::move(node), b);
    };
    sink.onPolygon = [&](const idmlPolygon& p, const std::string& layer) {
      if (!options.FlattenUnsupported) return;
      document::Node node = flattenedNodeFromIDML(layer, "Polygon path geometry unavailable", p, ctx);
      afterItemBuilt(node);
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
                  const masterMap& masters, const ImportOptions& options, ImportReport& report, colorTable* colors) {
  idmlSpreadRoot root;
  if (auto st = decodeXML(part, &root); !st) {
    report.warn("failed to parse spread XML: %v", st.error());
    return;
  }
  itemContext ctx;
  ctx.colors = colors;
  for (const idmlSpread& spread : root.Spreads) {
    std::vector<std::string> pageIDs;
    std::vector<pageRegion> regions;
    if (!doc.pages) doc.pages.emplace();
    for (const idmlPage& p : spread.Pages) {
      std::size_t index = doc.pages->size();
      doc.pages->push_back(
          pageFromIDML(p.Self, p.GeometricBounds, p.AppliedMaster, p.MarginPreferences, static_cast<int64_t>(index)));
      // Where the page lies in its spread: facing pages share their
      // GeometricBounds and differ by their transforms.
      regions.push_back(pageRegion{index, pageRegionBounds(p.GeometricBounds, p.ItemTransform)});
      pageIDs.push_back(doc.pages->back().id);
      if (!p.AppliedMaster.empty()) {
        applyMasterNodes(doc, index, masterLayerID, p.AppliedMaster, masters, regions.back().bounds);
      }
      ++report.PagesImported;
    }
    if (spread.Pages.empty()) {
      std::size_t index = doc.pages->size();
      document::Page& page = doc.AddPage(kA4Width, kA4Height);
      regions.push_back(pageRegion{index, {0, 0, page.height, page.width}});
      pageIDs.push_back(page.id);
      ++report.PagesImported;
    }
    doc.spreads.push_back(document::Spread{sanitizeID(spread.Self), std::move(pageIDs)});

    itemSink sink;
    sink.onItem = [&](document::Node node, const idmlItemTransform& item) {
      std::string label = node.name.empty() ? node.id : node.name;
      idmlBounds b = placementBounds(node, item);
      if (placeNode(doc, regions, std::move(node), b)) {
        ++report.ObjectsCreated;
      } else {
        report.warn("item %q is outside all pages and was skipped", label);
      }
    };
    sink.onPolygon = [&](const idmlPolygon& p, const std::string& layer) {
      if (!options.FlattenUnsupported) return;
      document::Node node = flattenedNodeFromIDML(layer, "Polygon path geometry unavailable", p, ctx);
      afterItemBuilt(node);
      std::string label = node.name.empty() ? node.id : node.name;
      if (placeNode(doc, regions, std::move(node), spreadBounds(p))) {
        ++report.ObjectsCreated;
        report.flatten("Polygon %s flattened because it has no usable path geometry", p.Self);
      } else {
        report.warn("item %q is outside all pages and was skipped", label);
      }
    };
    buildLists(spread, layers, defaultLayerID, true, doc, stories, options, report, ctx, sink);
  }
}

}  // namespace folivant::idml
