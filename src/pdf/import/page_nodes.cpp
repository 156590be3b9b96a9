// The page step: a page's records to nodes in painting order, with the
// compaction of dot artwork. The nodes of each kind are made in
// page_image_nodes.cpp, page_shape_nodes.cpp and page_text_nodes.cpp.
#include "pdf/import/page_nodes.h"

#include <algorithm>
#include <utility>

#include "pdf/import/page_nodes_p.h"
#include "pdf/import/path_geometry.h"
#include "pdf/import/text_blocks.h"
#include "pdf/content/debug_log.h"

namespace folivant::pdf {

using document::Node;
using page_nodes_internal::appendImageNodes;
using page_nodes_internal::appendShapeNodes;
using page_nodes_internal::appendTextNodes;
using page_nodes_internal::invisibleTextLayer;

namespace {

// Nodes in painting order, ties kept in list order. The order is found on
// indexes and applied by moving each node once along its cycle: sorting the
// nodes themselves would hold half of them again in a buffer.
void sortNodesByZ(std::vector<Node>& nodes) {
  std::vector<size_t> order(nodes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return nodes[a].z_index < nodes[b].z_index; });
  std::vector<bool> placed(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (placed[i] || order[i] == i) continue;
    Node held = std::move(nodes[i]);
    size_t j = i;
    for (;;) {
      placed[j] = true;
      const size_t from = order[j];
      if (from == i) {
        nodes[j] = std::move(held);
        break;
      }
      nodes[j] = std::move(nodes[from]);
      j = from;
    }
  }
}

// The text blocks merged into lines, those of each layer that is off apart
// from the rest and from each other.
std::vector<TextBlock> mergeByLayer(std::vector<TextBlock> blocks, double pageHeight) {
  if (std::all_of(blocks.begin(), blocks.end(), [](const TextBlock& b) { return b.OffLayer.empty(); })) {
    return MergeTextBlocks(std::move(blocks), pageHeight);
  }
  std::vector<std::string> layers;  // in the order first met; "" the page's own
  std::vector<std::vector<TextBlock>> groups;
  for (TextBlock& b : blocks) {
    auto it = std::find(layers.begin(), layers.end(), b.OffLayer);
    if (it == layers.end()) {
      layers.push_back(b.OffLayer);
      groups.emplace_back();
      it = layers.end() - 1;
    }
    groups[static_cast<size_t>(it - layers.begin())].push_back(std::move(b));
  }
  std::vector<TextBlock> out;
  for (std::vector<TextBlock>& g : groups) {
    for (TextBlock& b : MergeTextBlocks(std::move(g), pageHeight)) out.push_back(std::move(b));
  }
  return out;
}

}  // namespace

void importPageNodes(const PageNodeInputs& in, ContentRecords records, document::Document& doc,
                     PDFImportReport& report, document::Page& page) {
  // One text for the layer's id, which every node of the page shares.
  const document::CompactText layer(doc.layers && !doc.layers->empty() ? doc.layers->front().id : std::string());
  std::vector<TextBlock> texts = mergeByLayer(std::move(records.Texts), in.height);
  std::vector<ImagePlacement> images = FlipImagePlacements(std::move(records.Images), in.height);
  RecordList<FilledRect> rects = FlipFilledRects(std::move(records.Rects), in.height);
  RecordList<VectorPath> paths = FlipVectorPaths(std::move(records.Paths), in.height);
  DebugLog("[PDF Import]   After merge: %d text blocks, %d img placements, %d rects, %d paths",
           static_cast<int64_t>(texts.size()), static_cast<int64_t>(images.size()),
           static_cast<int64_t>(rects.size()), static_cast<int64_t>(paths.size()));

  // Room for every node at once (a growing list holds two copies while it
  // moves), and each kind of record freed once its nodes are made: a page
  // of large content never holds its records and its nodes whole together.
  std::vector<Node> nodes;
  nodes.reserve(images.size() + rects.size() + paths.size() + texts.size());
  appendImageNodes(in, images, doc, report, layer, nodes);
  std::vector<ImagePlacement>().swap(images);
  appendShapeNodes(rects, paths, layer, nodes);
  const bool anyInvisible =
      std::any_of(texts.begin(), texts.end(), [](const TextBlock& t) { return t.Invisible; });
  appendTextNodes(in, texts, doc, report, layer, document::CompactText(anyInvisible ? invisibleTextLayer(doc) : std::string()),
                  nodes);
  std::vector<TextBlock>().swap(texts);

  const auto byZ = [](const Node& a, const Node& b) { return a.z_index < b.z_index; };
  if (!std::is_sorted(nodes.begin(), nodes.end(), byZ)) sortNodesByZ(nodes);
  nodes = compactImportedArtwork(std::move(nodes));
  for (size_t i = 0; i < nodes.size(); ++i) nodes[i].z_index = static_cast<int64_t>(i);
  if (!page.nodes || page.nodes->empty()) {
    page.nodes = std::move(nodes);
    return;
  }
  page.nodes->reserve(page.nodes->size() + nodes.size());
  for (Node& n : nodes) page.nodes->push_back(std::move(n));
}

}  // namespace folivant::pdf
