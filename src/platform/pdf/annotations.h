// Comment and highlight annotations written onto the pages of a finished
// PDF with the PDF processing library's objects, and the lossless
// optimisation of one file into another.
//
//   std::map<int, std::vector<Annotation>> byPage;
//   byPage[1].push_back(Annotation{.Kind = AnnotationKind::Text, ...});
//   FV_ASSIGN_OR_RETURN(std::string out, AddAnnotations(pdfBytes, byPage));
//
// Every call reads the whole document and writes a whole new file (never an
// incremental update). Library failures come back as errors carrying the
// library's message; no library exception leaves this layer and library
// warnings are not printed.
//
// Thread safety: every function keeps its library objects in the call; any
// number may run at once.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace folivant::platform::pdf {

enum class AnnotationKind {
  Text,       // a note (/Subtype /Text)
  Highlight,  // a text-markup highlight (/Subtype /Highlight)
};

// One annotation in default user space (points, origin bottom left).
struct Annotation {
  AnnotationKind Kind = AnnotationKind::Text;
  std::array<double, 4> Rect{};  // x0, y0, x1, y1
  std::string Contents;          // /Contents
  std::string Title;             // /T (the author)
  std::string Name;              // /NM (the annotation's unique name)
  std::string Icon;              // /Name of a note ("Comment"); empty: none
  bool Open = false;             // /Open of a note
  std::optional<std::array<double, 3>> Color;  // /C in RGB; none: no /C
  std::vector<double> QuadPoints;              // /QuadPoints of a highlight
};

// Annotations per page number, counted from 1.
using PageAnnotations = std::map<int, std::vector<Annotation>>;

// A new document holding the input's pages with the annotations appended to
// each named page's /Annots; each is stamped with the current local time as
// /CreationDate and has no /M. A page number outside the document fails
// with "page %d out of range"; an unreadable input with the library's
// message.
[[nodiscard]] base::Result<std::string> AddAnnotations(std::string_view pdf, const PageAnnotations& annotations);
// The same from one file into another. The output must exist (a file the
// export staged: truncated and written in place, never created, so one a
// give-up removed is not put back).
[[nodiscard]] base::Status AddAnnotationsFile(const std::filesystem::path& input,
                                              const std::filesystem::path& output,
                                              const PageAnnotations& annotations);

// The document rewritten losslessly smaller: object streams, compressed
// streams, unreferenced objects dropped.
[[nodiscard]] base::Result<std::string> Optimize(std::string_view pdf);
// The file form writes into an output that exists, as AddAnnotationsFile.
[[nodiscard]] base::Status OptimizeFile(const std::filesystem::path& input, const std::filesystem::path& output);

// The D:YYYYMMDDHHmmSS+HH'mm' form of a local time.
std::string PDFDate(std::time_t t);

}  // namespace folivant::platform::pdf
