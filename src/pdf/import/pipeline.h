// PDF import: an existing PDF file into the importers' document model, one
// page per PDF page, with a report of what was imported, what produced
// warnings and what was discarded.
//
//   auto [ctx, cancel] = base::WithCancel(base::Context::Background());
//   PDFImportResult r = ParsePDFWithContext(&ctx, "/tmp/in.pdf", [](const ImportProgress& p) { ... });
//   if (r.Err) ... else use *r.Document and r.Report
//
// Stages are reported in the order "reading", "forms", "images", "pages"
// (once before each page) and "completed". Cancellation is noticed only at
// those reports: the context is asked before and after the callback runs.
//
// Damage a viewer reads past is repaired while opening (a lost trailer, a
// missing catalog reference, a page tree with loops; see
// platform::pdf::ReadOptions::Recover), each repair one warning as the
// document layer words it; a file whose encryption covers only its embedded
// files opens without a password, with the warning that they were not read.
//
// Only problems of the file itself, cancellation and a caught fault end an
// import; every other problem becomes one line of the report's warnings
// ("page %d: ..." when it belongs to a page) and the import goes on.
// Errors that mean the file cannot be imported wrap ErrInvalidPDFFile.
// Nothing is written anywhere.
//
// Limits: a page's decoded content is never held beyond
// kMaxPageContentBytes + 1 bytes (a larger page keeps its size and loses
// its content, with a warning); forms and other content-like streams share
// that limit (pdf/content/xobjects.h), and each page has a work budget for
// form invocations, operators and XObject-map entries.
//
// Thread safety: one import runs on the calling thread and shares nothing
// mutable; several imports may run side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "document/document.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

// The import's sentinel: errors meaning the file cannot be imported wrap it.
inline const base::Error ErrInvalidPDFFile = base::NewSentinel("invalid PDF file");
// Beside ErrInvalidPDFFile when the file is encrypted and opens only with a
// password: "invalid PDF file: the PDF is protected by a password".
inline const base::Error ErrPasswordProtected = base::NewSentinel("the PDF is protected by a password");

// The largest decoded page content an import reads (64 MiB).
inline constexpr std::size_t kMaxPageContentBytes = std::size_t{64} << 20;

// "reading", "forms", "images", "pages" or "completed".
using ImportStage = std::string;

struct ImportProgress {
  ImportStage Stage;
  int64_t Current = 0;  // pages finished ("pages"), the page count ("completed"), else 0
  int64_t Total = 0;    // the page count ("pages", "completed"), else 0
};
// {"stage":...,"current":...,"total":...}
std::string ImportProgressJSON(const ImportProgress& p);

struct PDFImportDiscard {
  std::string Kind;
  int64_t Count = 0;
};

struct PDFImportReport {
  int64_t PagesImported = 0;
  int64_t ImagesExtracted = 0;
  int64_t TextsExtracted = 0;
  int64_t FormFieldsImported = 0;
  std::vector<PDFImportDiscard> Discarded;  // each kind once
  std::vector<std::string> Warnings;        // in the order met

  // Adds count (ignored when <= 0) to the entry of kind, or appends one.
  void addDiscarded(std::string_view kind, int64_t count);
  // Sorts the discarded list by kind, byte-wise ascending.
  void sortDiscarded();
  // "document_outline" for a non-null /Outlines, "tagged_structure" for a
  // non-null /StructTreeRoot or else /MarkInfo; nothing when the catalog
  // cannot be read.
  void recordUnsupportedCatalogFeatures(const platform::pdf::Document& doc);
};
// The report's JSON: "discarded" omitted when empty, "warnings" null when
// no warning was recorded.
std::string ReportJSON(const PDFImportReport& r);

using ImportProgressFunc = std::function<void(const ImportProgress&)>;

struct PDFImportResult {
  // Present on success (and, after a caught fault, whatever had been built).
  std::optional<document::Document> Document;
  PDFImportReport Report;
  std::optional<base::Error> Err;
};

// Imports the PDF file at `path`. `ctx` may be null (never cancelled);
// `progress` may be empty. Failures:
//   cancellation             the context's error, unchanged (with the report so far)
//   "cannot access file: %w" "cannot stat file: %w"
//   "invalid PDF file: path is a directory"
//   "invalid PDF file: path is not a regular file" (a device or a pipe)
//   "invalid PDF file: the PDF is protected by a password" (ErrPasswordProtected too)
//   "invalid PDF file: failed to read/validate PDF: <library error>"
//   "invalid PDF file: PDF has no pages"
//   "invalid PDF file: import panicked: <fault>"
PDFImportResult ParsePDFWithContext(const base::Context* ctx, std::string_view path,
                                    const ImportProgressFunc& progress);

// The decoded content of page n, at most `limit` bytes; none when the page
// has no content. Failing to find the content is an extraction error;
// failing to decode it, or passing the limit ("decoded page content exceeds
// the %d byte import limit"), a read error (`*readFailure` set).
base::Result<std::optional<std::string>> readBoundedPageContent(const platform::pdf::Document& doc, int page,
                                                                std::size_t limit, bool* readFailure);

}  // namespace folivant::pdf
