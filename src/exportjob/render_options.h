// The options a PDF is produced with: what the export stages after drawing
// (optimisation, CMYK conversion with its output intent) are asked to do.
// They sit in a module of their own, below both the batch engine (export/),
// which carries them unchanged from its caller to the PDF service without
// including any PDF library, and the PDF libraries that act on them.
//
// Thread safety: plain values.
#pragma once

#include <optional>
#include <string>

namespace folivant::exportjob {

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
  std::optional<exportjob::OutputIntent> OutputIntent;  // none: the default intent

  friend bool operator==(const RenderOptions&, const RenderOptions&) = default;
};

}  // namespace folivant::exportjob
