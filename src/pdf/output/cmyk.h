// CMYK conversion of finished PDFs with an output intent: grey and RGB
// colours of content streams, forms, tiling patterns, annotation
// appearances, form field colours, dictionary shadings and images become
// DeviceCMYK by fixed arithmetic (not colour management); transparency
// groups whose content uses blend modes composite in sRGB (an ICC-based
// space), as the screen shows them; the intent names the printing
// condition, optionally with its CMYK ICC profile embedded.
//
//   ColorConversionReport r;
//   FV_TRY(ConvertToCMYKFile(in, out, DefaultOutputIntent(), &r));
//
// What cannot be converted stays as it was, with a warning (each text once,
// in order of first occurrence).
//
// Thread safety: each call keeps its own document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "exportjob/render_options.h"
#include "platform/pdf/cmyk.h"

namespace folivant::pdf {

// What a conversion did, with its warnings.
struct ColorConversionReport {
  int PagesConverted = 0;
  int FillsConverted = 0;
  int StrokesConverted = 0;
  int ImagesConverted = 0;
  int ShadingsConverted = 0;
  bool ProfileEmbedded = false;
  // Distinct texts in the order of their first occurrence.
  std::vector<std::string> Warnings;
};

// The intent an export uses when its options name none.
exportjob::OutputIntent DefaultOutputIntent();

// The conversion of bytes and of a file (written through a staging file,
// mode 0644), guarded ("CMYK conversion"). Errors: "no PDF data supplied",
// the reader's, "write converted pdf: %w".
[[nodiscard]] base::Result<std::string> ConvertToCMYK(std::string_view pdf, const exportjob::OutputIntent& intent,
                                                      ColorConversionReport* report);
[[nodiscard]] base::Status ConvertToCMYKFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                             const exportjob::OutputIntent& intent, ColorConversionReport* report);

// The largest ICC profile embedded (16 MiB; exactly this is accepted).
inline constexpr int64_t kMaxICCProfileBytes = 16777216;

// A text string of the intent dictionary: UTF-16BE after FE FF, as a
// literal string with ( ) \ escaped and BS HT LF FF CR as \b \t \n \f \r.
std::string pdfTextString(std::string_view utf8);

// One content stream rewritten: grey and RGB colour operators become "k" or
// "K", tokens joined by single spaces; inline images are copied byte for
// byte up to the "EI" that `check` confirms. Content without tokens comes
// back unchanged. Fails when an inline image has no confirmed end.
base::Result<std::string> convertContentToCMYK(std::string_view content, const platform::pdf::ColorSpaceTable& table,
                                               const platform::pdf::InlineImageCheck& check,
                                               ColorConversionReport& report);

// ConvertToCMYK outside the fault guard, the intent optional.
[[nodiscard]] base::Result<std::string> convertToCMYKBytes(std::string_view pdf, const exportjob::OutputIntent* intent,
                                                           ColorConversionReport* report);
// ConvertToCMYKFile into a file the caller staged already (its
// StagingFiles made it): written in place rather than through a staging
// file of its own, so a process giving up on the conversion removes all
// there is of it. Mode 0644; the file must exist.
[[nodiscard]] base::Status ConvertToCMYKInto(const std::filesystem::path& input, const std::filesystem::path& staged,
                                             const exportjob::OutputIntent& intent, ColorConversionReport* report);

// ConvertToCMYKFile with the intent optional (none: no output intent),
// written in place with inPlace (as ConvertToCMYKInto).
[[nodiscard]] base::Status convertToCMYKFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                             const exportjob::OutputIntent* intent, ColorConversionReport* report,
                                             bool inPlace = false);

// The report as compact JSON (warnings [] when there are none).
std::string colorConversionReportJSON(const ColorConversionReport& r);

}  // namespace folivant::pdf
