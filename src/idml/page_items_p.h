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

}  // namespace folivant::idml
