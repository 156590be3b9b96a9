// Optimisation and merging of finished PDFs (the Service's byte and file
// merges are built on these). Every function keeps its own library objects;
// any number may run at once.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/output/service.h"

namespace folivant::pdf {

// Staging name of the merge into a file, in the output's folder.
inline constexpr std::string_view kMergeStagingPattern = ".folivant-merge-*.pdf";

// Reads and validates the document, optimises it losslessly and writes it
// whole, then appends the Producer update. Empty data comes back empty.
// "optimize pdf: %w"; the Producer update's errors unchanged.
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
