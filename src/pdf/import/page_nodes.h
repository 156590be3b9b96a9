// What a page's painted content becomes in the document: image frames with
// raster assets, shapes, and text frames with their stories and character
// styles, ordered by painting order, with long runs of small dots of one
// colour merged into one compound shape.
//
//   PageNodeInputs in{&pdf, n, width, height};
//   importPageNodes(in, records, doc, report, page);
//
// Nothing fails: a picture that cannot be stored is a warning and the page
// goes on. Text shown invisibly goes to the layer kInvisibleTextLayer,
// added to the document when first needed.
//
// Thread safety: the caller's document, report and caches are changed; one
// page at a time.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "document/document.h"
#include "pdf/import/embedded_fonts.h"
#include "pdf/import/picture.h"
#include "pdf/import/pipeline.h"
#include "pdf/import/records.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

// The layer text shown invisibly (render mode 3 or 7, a scan's recognised
// text) goes to: hidden and not printed, so the text can be found and
// edited without being drawn.
inline constexpr std::string_view kInvisibleTextLayer = "Invisible text";

// The bodies (name and attributes) of the import's character styles, one
// block per distinct body, keyed by what made it: the styles of a long
// document's lines name a few fonts and sizes, and equal ones share it.
using SharedStyleBodies = std::map<std::string, document::CowBoxed<document::CharacterStyleBody>, std::less<>>;

struct PageNodeInputs {
  const platform::pdf::Document* doc = nullptr;  // may be null: no image lookups
  int pageNumber = 0;
  double width = 0, height = 0;
  const std::map<std::string, std::string>* baseFonts = nullptr;
  const EmbeddedFontTable* embeddedFonts = nullptr;
  const std::vector<platform::pdf::ImageRecord>* pageImages = nullptr;
  const std::map<int, platform::pdf::ImageRecord>* firstImageByObject = nullptr;
  PictureCache* pictures = nullptr;      // shared by the import's pages (else one per call)
  SharedStyleBodies* styleBodies = nullptr;  // likewise
  std::map<std::string, int> xobjects;  // the page's XObject names
};

// Appends the nodes of one page's records (in PDF page space) to `page`
// (a page of `doc`), with assets, stories and styles in `doc`, and counts
// and warnings in `report`.
void importPageNodes(const PageNodeInputs& in, ContentRecords records, document::Document& doc,
                     PDFImportReport& report, document::Page& page);

// The records of the page's images in placing order: the page's own, then
// those only its XObject table names.
std::vector<platform::pdf::ImageRecord> imagesReferencedOnPageWithContext(
    const platform::pdf::Document* doc, const std::vector<platform::pdf::ImageRecord>& pageRecords,
    const std::map<int, platform::pdf::ImageRecord>& firstByObject, const std::map<std::string, int>& xobjects,
    int pageNumber);
// Stores an encoded picture once per content digest; the asset id.
std::string addEmbeddedAsset(document::Document& doc, std::string bytes, std::string_view mime, std::string_view name,
                             int64_t widthPx, int64_t heightPx);
// The same for a "data:<type>;base64,..." picture. Errors: "unsupported embedded image encoding",
// "decode embedded image: %w".
base::Result<std::string> addEmbeddedDataURIAsset(document::Document& doc, std::string_view dataURI,
                                                  std::string_view name, int64_t widthPx, int64_t heightPx);

// Rectangles at least 0.5 pt each way with a fill or a stroke, in
// top-left page coordinates.
// Flipped and dropped in place.
RecordList<FilledRect> FlipFilledRects(RecordList<FilledRect> rects, double pageHeight);
std::vector<ImagePlacement> PlacementsForImage(const std::vector<ImagePlacement>& placements,
                                               const std::vector<std::string>& names);
bool vectorPathIsClosed(const VectorPath& p);

class SharedPaints;
// The shape of a filled or stroked rectangle; its fill and stroke taken from
// `shared` when given, so that rectangles painted alike share them.
document::Node importedRectangleNode(const FilledRect& r, int index, const document::CompactText& layerID,
                                     SharedPaints* shared = nullptr);
bool isCompoundShape(const document::Node& n);
bool sameCompoundFill(const document::Node& first, const document::Node& other);
// Runs of 32 or more consecutive small shapes of one fill colour (within
// 150 × 150 pt, at most 2048 each) become one "Imported vector artwork".
std::vector<document::Node> compactImportedArtwork(std::vector<document::Node> nodes);

}  // namespace folivant::pdf
