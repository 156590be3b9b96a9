// Internal to the IDML importer and its tests.
#pragma once

#include <functional>

#include "document/document.h"
#include "idml/page_items.h"

namespace folivant::idml {

// Called on the importing thread after each page item is built, when set.
// Tests use it to raise a fault in the middle of an import; the importer
// itself never sets it. Thread-local, so one test's hook never reaches
// another thread's import.
inline thread_local std::function<void(const document::Node&)> itemBuiltHookForTest;

// Runs the hook above, when set.
void afterItemBuilt(const document::Node& node);

// A rectangle or oval: an image frame when it holds an Image, else the shape.
document::Node shapeOrImageFrame(const idmlShapeItem& item, bool oval, const std::string& layerID,
                                 document::Document* doc, ImportReport& report, const ImportOptions& options,
                                 const itemContext& ctx = {});

// The shape that carries a text frame's own fill and stroke (its outline,
// corners included, with the frame's place and transparency), drawn behind
// the frame; nullopt when it has neither.
std::optional<document::Node> framePaintNode(const std::string& layerID, const idmlTFrame& item,
                                             const document::Node& frame, ImportReport& report,
                                             const itemContext& ctx);

// The asset of an image the package embeds (its Properties>Contents,
// base64), named by its link's file name; nullopt, with a warning, when
// the data cannot be read.
std::optional<std::string> embeddedImageAsset(const idmlImage& img, document::Document* doc, ImportReport& report);

// The asset of a placed SVG graphic whose code the package holds (its
// Properties>Contents, as written or base64), a vector picture the SVG
// reader draws; nullopt, counted in `losses` (else warned), when the code is
// no well-formed SVG document.
std::optional<std::string> svgAsset(const idmlImage& img, document::Document* doc, lossTally* losses,
                                    ImportReport& report);

enum class itemOutcome { kBuilt, kHidden, kUnusablePolygon };
// Appends the nodes of one item of `lists` to `out`: none for a hidden item
// (with a warning); the item's node (a frame with pasted items as a group);
// then a text frame for each story set on its path (with a warning). A
// polygon without a usable path is flattened in place when
// `flattenPolygons` (and options allow), else left to the caller
// (kUnusablePolygon).
itemOutcome appendItemNodes(std::vector<document::Node>& out, const idmlItemLists& lists, itemRef ref,
                            const std::string& layerID, document::Document* doc, const storyMap& stories,
                            ImportReport& report, const ImportOptions& options, const itemContext& ctx,
                            bool flattenPolygons);

}  // namespace folivant::idml
