// What the import operations answer, and the small pieces of the SVG data
// URL check that tests reach directly. Thread safety: plain values and pure functions; use from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "document/document.h"
#include "idml/import.h"
#include "pdf/service/service.h"

namespace folivant::app {

// A PDF file as an import document: {"document","report"}.
struct ImportPDFResult {
  document::Document Document;
  pdf::PDFImportReport Report;
};

// An IDML package as an import document: {"document","report"}. Both
// answers are written once, as text (imports_topic_bindings.cpp).
struct ImportIDMLResult {
  document::Document Document;
  idml::ImportReport Report;
};

// The base64 length of 8 MiB: the longest data URL payload accepted.
inline constexpr std::size_t kMaxSVGDataURLBase64 = 11184812;
// Reasons shown to the user longer than this many code points are cut.
inline constexpr std::size_t kMaxSVGReasonRunes = 240;

// The SVG bytes of a base64 SVG data URL, or the reason it is refused.
[[nodiscard]] base::Result<std::string> decodeSVGDataURL(std::string_view dataURL);
// The reason cut to kMaxSVGReasonRunes code points plus "…".
std::string clipSVGReason(std::string_view reason);

}  // namespace folivant::app
