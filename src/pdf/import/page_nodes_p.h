// The node building of a page's records, private to pdf/import: the step
// of page_nodes.h split by topic into
//   page_nodes.cpp        the page step: each kind's nodes, painting order,
//                         dot artwork compacted
//   page_image_nodes.cpp  image frames and their assets (a placement's
//                         picture steps, inline images)
//   page_shape_nodes.cpp  rectangles and paths as shapes, the compaction of
//                         runs of small dots
//   page_text_nodes.cpp   text frames with their stories and character
//                         styles, the layer of invisible text
#pragma once

#include <numbers>
#include <string>
#include <vector>

#include "document/document.h"
#include "pdf/import/page_nodes.h"
#include "pdf/import/records.h"

namespace folivant::pdf::page_nodes_internal {

inline void setRotation(document::Node& n, double degrees) {
  if (degrees != 0) n.transform = document::Rotate(degrees * std::numbers::pi / 180);
}

// The image frames of the page's placements, each image object read once
// per import; placements no image record names are warned of.
void appendImageNodes(const PageNodeInputs& in, const std::vector<ImagePlacement>& placements,
                      document::Document& doc, PDFImportReport& report, const document::CompactText& layer,
                      std::vector<document::Node>& nodes);

// The shapes of the rectangles and paths in page order, the lists emptied
// as their nodes are made.
void appendShapeNodes(RecordList<FilledRect>& rects, RecordList<VectorPath>& paths,
                      const document::CompactText& layer, std::vector<document::Node>& nodes);

// The text frames of the merged blocks; invisible ones on `hiddenLayer`.
void appendTextNodes(const PageNodeInputs& in, std::vector<TextBlock>& blocks, document::Document& doc,
                     PDFImportReport& report, const document::CompactText& layer, const document::CompactText& hiddenLayer,
                     std::vector<document::Node>& nodes);

// The id of the document's layer for invisible text, added (hidden, not
// printed) when the first such text comes.
std::string invisibleTextLayer(document::Document& doc);
// The id of the document's layer for text shown on the PDF's layer `name`,
// which is off: hidden and not printed, added when its first text comes.
std::string offLayer(document::Document& doc, std::string_view name);

}  // namespace folivant::pdf::page_nodes_internal
