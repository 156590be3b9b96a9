// The options a PDF is produced with: what the export stages after drawing
// (optimisation, CMYK conversion with its output intent) are asked to do,
// and what one finished export is. They sit here, below both, because the
// batch engine (export/) carries them unchanged from its caller to the PDF
// service without including any PDF library; the PDF libraries name the
// same types pdf::RenderOptions, pdf::OutputIntent and pdf::ExportOutcome
// (pdf/output/render_options.h), the engine batchexport::RenderOptions.
//
// Thread safety: plain values.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/record_notes.h"

namespace folivant::base {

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

// The options every record of an export is rendered with, derived by the
// caller from the export options; the service hands a copy to generation.
struct RenderOptions {
  std::string Quality;      // carried for the callers; the output does not depend on it
  bool EmbedFonts = false;  // carried for the callers
  bool Compress = false;    // carried for the callers
  bool Optimize = false;    // the optimisation stage runs
  std::string ColorMode;    // exactly "cmyk" asks for the CMYK conversion
  std::optional<base::OutputIntent> OutputIntent;  // none: the default intent

  friend bool operator==(const RenderOptions&, const RenderOptions&) = default;
};

// What one finished export is: the file written and what its user must be
// told about it. Every front end shows both lists; a stage's details stay
// in the debug log beside them.
struct ExportOutcome {
  // The finished document (staged or in place, as the call says).
  std::filesystem::path File;
  // What the drawing noticed about the record's data (text cut at its box,
  // a payment code without a beneficiary), one per element.
  std::vector<RecordNote> Notes;
  // What the export did short of what was asked: a page composited as one
  // picture, an image the CMYK conversion left in RGB, an optimisation that
  // failed.
  std::vector<std::string> Warnings;

  // The notes' texts, then the warnings: what a user is shown.
  std::vector<std::string> AllWarnings() const {
    std::vector<std::string> out;
    out.reserve(Notes.size() + Warnings.size());
    for (const RecordNote& n : Notes) out.push_back(n.text);
    out.insert(out.end(), Warnings.begin(), Warnings.end());
    return out;
  }
};

}  // namespace folivant::base
