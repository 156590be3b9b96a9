// Optimisation and merging of finished PDFs, from bytes and from files.
// Thread safety: every function keeps its own library objects; any number
// may run at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/output/config.h"

namespace folivant::pdf {

// Staging name of the merge into a file, in the output's folder.
inline constexpr std::string_view kMergeStagingPattern = ".folivant-merge-*.pdf";

// Reads and validates the document, optimises it losslessly and writes it
// whole, then appends the Producer update. Empty data comes back empty.
// "optimize pdf: %w"; the Producer update's errors unchanged.
// Optimised bytes with the Producer update; empty data comes back empty.
// "optimize pdf: %w". Guarded ("PDF optimization").
[[nodiscard]] base::Result<std::string> OptimizePDF(std::string_view data, const PDFConfig& config = {});
// Merges in order, without outlines, ending with the Producer update. No
// inputs: "no PDFs to merge"; one input: those very bytes. Guarded ("PDF
// merge").
[[nodiscard]] base::Result<std::string> MergePDFs(const std::vector<std::string>& inputs,
                                                  const PDFConfig& config = {});
// The same for files; one path: its bytes unchanged ("read %s: %w" with
// the base name).
[[nodiscard]] base::Result<std::string> MergePDFFiles(const std::vector<std::filesystem::path>& paths,
                                                      const PDFConfig& config = {});
// Merges the files, in order, into `output`, optimised, with one outline
// item per input titled with its file name; no Producer update. Written
// through a staging file in the output's folder, so a failure leaves the
// output as it was. "no PDFs to merge", "merge PDF files: %w". Guarded.
[[nodiscard]] base::Status MergePDFFilesToFile(const std::vector<std::filesystem::path>& inputs,
                                               const std::filesystem::path& output);

[[nodiscard]] base::Result<std::string> optimizePDFBytes(std::string_view data, const PDFConfig& config);

// Empty inputs skipped; none left: "no PDFs to merge"; one left: a copy of
// it; more: merged in order (no outlines), "merge pdfs: %w", then the
// Producer update.
[[nodiscard]] base::Result<std::string> mergePDFBytes(const std::vector<std::string>& inputs,
                                                      const PDFConfig& config);

// The files merged in order as mergePDFBytes does. An input that cannot be
// opened: "open %s: %w" with its base name.
[[nodiscard]] base::Result<std::string> mergePDFFiles(const std::vector<std::filesystem::path>& paths,
                                                      const PDFConfig& config);

}  // namespace folivant::pdf
