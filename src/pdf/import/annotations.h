// Link, comment and highlight annotations as shape nodes without a shape
// payload: a Link carries the link target the template model accepts
// ("#page-N", a web or a mail address), a Text annotation a comment and a
// Highlight annotation a highlight with its quadrilaterals.
//
//   AnnotationNode r = extractLinkNode(doc, annot, layerID, z, height, base);
//   if (r.Node) ... else warning r.Warning
//
// Exactly one of node and warning is set; a warning names why the
// annotation is not carried over ("link annotation has no usable
// rectangle", "link annotation: unsupported action \"Named\"", ...).
// Geometry as in acroform_nodes.h.
//
// Thread safety: pure functions over a document read by one thread at a time.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "document/document.h"
#include "pdf/content/matrix.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

// Page object numbers to page numbers (the first page holding one),
// read from the document on first use. Kept for a whole import, so many
// links on many pages do not each walk the page list.
class LinkPageIndex {
 public:
  std::optional<int> PageOf(const platform::pdf::Document& doc, int objectNumber);

 private:
  bool built_ = false;
  std::unordered_map<int, int> pages_;
};

struct AnnotationNode {
  std::optional<document::Node> Node;
  std::string Warning;
};

// `pages` may be null (a page list read for this link alone).
AnnotationNode extractLinkNode(const platform::pdf::Document& doc, const platform::pdf::Value& annot,
                               std::string_view layerID, int64_t z, double height, const PDFMatrix& base,
                               LinkPageIndex* pages = nullptr);
// The link's target: from its URI or GoTo action, else from Dest. Errors:
// "cannot read action: %w", "unsupported action %q", those of
// internalLinkTarget and of models::ValidateLinkTarget.
[[nodiscard]] base::Result<std::string> linkAnnotationTarget(const platform::pdf::Document& doc,
                                                             const platform::pdf::Value& annot,
                                                             LinkPageIndex* pages = nullptr);
// "#page-N" from a destination name ("page-2") or an explicit destination
// whose first element is a page object. Errors: "unsupported internal
// destination", "internal destination page is unavailable", "internal
// destination does not target a page".
[[nodiscard]] base::Result<std::string> internalLinkTarget(const platform::pdf::Document& doc,
                                                           const platform::pdf::Value& dest,
                                                           LinkPageIndex* pages = nullptr);

// `subtype` is "Text" (a comment) or "Highlight".
AnnotationNode extractMarkupNode(const platform::pdf::Document& doc, const platform::pdf::Value& annot,
                                 std::string_view subtype, std::string_view layerID, int64_t z, double height,
                                 const PDFMatrix& base);
// Groups of eight numbers, each point through `base` and flipped to y
// down. Error: "invalid QuadPoints" (not an array, empty, or a length that
// is no multiple of 8).
[[nodiscard]] base::Result<std::vector<std::array<double, 8>>> annotationQuadPoints(
    const platform::pdf::Document& doc, const platform::pdf::Value& quadPoints, double height,
    const PDFMatrix& base);

}  // namespace folivant::pdf
