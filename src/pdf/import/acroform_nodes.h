// A page's annotations as document nodes: widgets become form fields of the
// template's seven field types (one per field name, over all its widgets),
// Link annotations shapes with a link target, Text and Highlight
// annotations shapes with a comment or a highlight (annotations.h); every
// other kind is only counted as discarded.
//
//   AcroFormPageInputs in{&doc, &attrs.Dict, &fieldsByName, roundTripOfPage, n, layerID, firstZ, height, base};
//   AcroFormPageResult r = extractAcroFormNodes(in);
//
// A field's data comes from three sources, strongest first: the element
// our own export stored for it (form round-trip metadata, keyed by field
// name), the document's form listing (keyed by field name), and the widget
// with its ancestors. Texts of the weaker sources fill only blank texts.
//
// Coordinates: points with the origin at the visible page's top-left
// corner, y down; `base` maps PDF user space onto the visible page (origin
// bottom-left, y up) and `height` is that page's height.
//
// Nothing fails: each problem is one warning text (the page loop puts
// "page %d: " in front) and the walk goes on. Lookups through parents stop
// after kMaxInheritedDictionaries dictionaries.
//
// Thread safety: pure functions over a document read by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "document/document.h"
#include "models/element.h"
#include "pdf/content/matrix.h"
#include "pdf/import/annotations.h"
#include "pdf/import/pipeline.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

// How many dictionaries (the widget and its ancestors) an inherited lookup
// examines.
inline constexpr int kMaxInheritedDictionaries = 16;
// Field flags.
inline constexpr int64_t kFieldFlagReadOnly = 0x1;
inline constexpr int64_t kFieldFlagRequired = 0x2;
inline constexpr int64_t kFieldFlagMultiline = 0x1000;
inline constexpr int64_t kFieldFlagRadio = 0x8000;
// Millimetres of round-trip geometry to points.
inline constexpr double kRoundTripMMToPt = 2.83465;

struct AcroFormPageInputs {
  const platform::pdf::Document* doc = nullptr;
  const platform::pdf::Value* pageDict = nullptr;  // null: the page could not be read
  // The form listing by field name; may be null.
  const std::map<std::string, platform::pdf::FormFieldRecord>* fields = nullptr;
  // The round-trip elements of this page by field name; may be null.
  const std::map<std::string, models::Element>* roundTrip = nullptr;
  int pageNumber = 0;  // from 1
  std::string layerID;
  int64_t firstZ = 0;  // the number of nodes the page already has
  double height = 0;
  PDFMatrix base = {1, 0, 0, 1, 0, 0};
  // Page numbers of page objects for links, kept by the caller across
  // pages; null: read for this page alone.
  LinkPageIndex* linkPages = nullptr;
};

struct AcroFormPageResult {
  // Form fields (top to bottom, then left to right), then links, then
  // comments and highlights, in Annots order; z-indexes restart from firstZ
  // for fields, and for links, so they can coincide across kinds.
  std::vector<document::Node> Nodes;
  std::vector<std::string> Warnings;
  std::vector<PDFImportDiscard> Discarded;  // sorted by kind, counts above 0
};

AcroFormPageResult extractAcroFormNodes(const AcroFormPageInputs& in);

// ---- the pieces, for the annotation readers and tests ----

// The annotation's Rect through `base`, as (x, y from the top, width,
// height); none when it is missing, short, or not of positive size.
std::optional<document::Rect> annotationRect(const platform::pdf::Document& doc,
                                             const platform::pdf::Value& annot, double height,
                                             const PDFMatrix& base);
document::Rect unionRect(const document::Rect& a, const document::Rect& b);

// An object as an array or a dictionary, direct or through references.
[[nodiscard]] base::Result<platform::pdf::Value> annotationArray(const platform::pdf::Document& doc,
                                                                 const platform::pdf::Value& v);
[[nodiscard]] base::Result<platform::pdf::Value> annotationDict(const platform::pdf::Document& doc,
                                                                const platform::pdf::Value& v);

// Text values. References to strings, names and numbers are followed.
std::string directTextValue(const platform::pdf::Document& doc, const platform::pdf::Value& v);
// FE FF: UTF-16BE; FF FE: UTF-16LE; EF BB BF: UTF-8 without the mark;
// other valid UTF-8 unchanged; anything else read as PDFDocEncoding.
std::string normalizePDFText(std::string_view bytes);
// An odd last byte is dropped; unpaired surrogates become U+FFFD.
std::string decodeUTF16(std::string_view bytes, bool bigEndian);
// A string's text, else an integer in decimal, a name, "true"/"false", a
// real as "%.2f"; else empty.
std::string valueString(const platform::pdf::Document& doc, const platform::pdf::Value& v);

// Lookups along Parent from `dict`.
std::string inheritedString(const platform::pdf::Document& doc, const platform::pdf::Value& dict,
                            std::string_view key);
std::string inheritedValueString(const platform::pdf::Document& doc, const platform::pdf::Value& dict,
                                 std::string_view key);
std::string inheritedName(const platform::pdf::Document& doc, const platform::pdf::Value& dict,
                          std::string_view key);
std::optional<int64_t> inheritedInt(const platform::pdf::Document& doc, const platform::pdf::Value& dict,
                                    std::string_view key);
// The options of the first dictionary that has Opt at all (possibly none).
std::vector<std::string> inheritedOptions(const platform::pdf::Document& doc, const platform::pdf::Value& dict);
// A non-empty array: each element's text (the display text, last, of an
// export/display pair); anything else: its valueString as the one option.
// Empty texts are skipped.
std::vector<std::string> optionsFromObject(const platform::pdf::Document& doc, const platform::pdf::Value& v);

// When `more` is empty, `list`; else list's non-empty entries without
// repeats (untrimmed), then more's trimmed non-empty entries not present yet.
std::vector<std::string> mergeOptions(const std::vector<std::string>& list, const std::vector<std::string>& more);
// The template element type of a field of type `typ` (0 text, 1 date,
// 2 check box, 3 combo box, 4 list box, 5 radio group) with these flags.
std::string templateElementTypeForFormField(int typ, int64_t flags, std::string_view name,
                                            std::string_view altName);
// `name` without the "p<page>_" prefix our exports give field names.
std::string cleanImportedFieldName(std::string_view name, int pageNumber);
// Blank, "0", "no", "off" and "false" (any case) are unchecked.
bool isCheckedValue(std::string_view value);

}  // namespace folivant::pdf
