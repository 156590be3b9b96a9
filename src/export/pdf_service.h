// What the batch export engine needs of the PDF service: rendering one
// template merged with one record into a file, and merging finished files.
// The PDF output service implements this interface; tests and fvdev use the
// double in export/testing.
//
// Thread safety: implementations must accept concurrent calls on one object
// (the engine renders records of one batch on several workers at once, all
// with the same template and render options).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/value.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::batchexport {

// The printing condition a CMYK conversion aims at (JSON keys in camelCase:
// "subtype", "conditionIdentifier", "condition", "info", "registryName",
// "profilePath"). An empty Subtype is written as "GTS_PDFX"; an empty
// ProfilePath embeds no profile.
struct OutputIntent {
  std::string Subtype;
  std::string ConditionIdentifier;
  std::string Condition;
  std::string Info;
  std::string RegistryName;
  std::string ProfilePath;

  friend bool operator==(const OutputIntent&, const OutputIntent&) = default;
};

// The options every record of a batch is rendered with, derived by the caller
// from the export options. Opaque to the engine, which passes it through
// unchanged and reads none of it; the PDF service hands a copy to generation.
struct RenderOptions {
  std::string Quality;      // carried for the callers; the output does not depend on it
  bool EmbedFonts = false;  // carried for the callers
  bool Compress = false;    // carried for the callers
  bool Optimize = false;    // the optimisation stage runs
  std::string ColorMode;    // exactly "cmyk" asks for the CMYK conversion
  std::optional<batchexport::OutputIntent> OutputIntent;  // none: the default intent

  friend bool operator==(const RenderOptions&, const RenderOptions&) = default;
};

class PDFService {
 public:
  virtual ~PDFService() = default;

  // Renders the template merged with the record and leaves the finished PDF
  // at `path`, replacing a file already there; staging files lie in the
  // path's folder. Runs to the end once started: it takes no context, so
  // cancelling a batch never leaves a half-written file. A fault inside
  // becomes the error "PDF generation panicked: <what>".
  [[nodiscard]] virtual base::Status GeneratePDFFile(const std::filesystem::path& path,
                                                     const tmpl::Template& t,
                                                     const base::Record& record,
                                                     const RenderOptions& options) = 0;

  // Merges the inputs in list order, without divider pages, into a new file
  // at `output` (replacing one there). No inputs: "no PDFs to merge"; a
  // failure: "merge PDF files: <cause>"; a fault: "PDF merge panicked: <what>".
  [[nodiscard]] virtual base::Status MergePDFFilesToFile(
      const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output) = 0;
};

}  // namespace folivant::batchexport
