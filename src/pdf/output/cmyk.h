// CMYK conversion of finished PDFs with an output intent: grey and RGB
// colours of content streams, forms, tiling patterns, annotation
// appearances, dictionary shadings and images become DeviceCMYK by fixed
// arithmetic (not colour management); the intent names the printing
// condition, optionally with its CMYK ICC profile embedded.
//
//   ColorConversionReport r;
//   FV_TRY(ConvertToCMYKFile(svc, in, out, DefaultOutputIntent(), &r));
//
// What cannot be converted stays as it was, with a warning (each text once,
// in order of first occurrence).
//
// Thread safety: each call keeps its own document.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "export/pdf_service.h"
#include "pdf/render/generator.h"
#include "platform/pdf/cmyk.h"

namespace folivant::pdf {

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
[[nodiscard]] base::Result<std::string> convertToCMYKBytes(std::string_view pdf, const batchexport::OutputIntent* intent,
                                                           ColorConversionReport* report);
// ConvertToCMYKFile with the intent optional (none: no output intent).
[[nodiscard]] base::Status convertToCMYKFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                             const batchexport::OutputIntent* intent, ColorConversionReport* report);

// The report as compact JSON (warnings [] when there are none).
std::string colorConversionReportJSON(const ColorConversionReport& r);

}  // namespace folivant::pdf
