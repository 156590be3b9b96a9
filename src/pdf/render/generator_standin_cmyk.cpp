// STAND-IN (a test double) until the CMYK conversion is built: the
// "conversion" copies the document and reports one warning. Replace this
// whole file with the real conversion.
#include <system_error>

#include "base/files.h"
#include "pdf/render/generator.h"

namespace folivant::pdf {

inline constexpr std::string_view kCMYKStandInWarning = "CMYK conversion is not available; the document stays RGB";

// The intent names a printing condition and its registry but leaves ProfilePath empty, so it
// points to no profile file.
batchexport::OutputIntent DefaultOutputIntent() {
  return batchexport::OutputIntent{.Subtype = "GTS_PDFX",
                                   .ConditionIdentifier = "FOGRA39",
                                   .Condition = "Coated FOGRA39 (ISO 12647-2:2004)",
                                   .Info = "",
                                   .RegistryName = "http://www.color.org",
                                   .ProfilePath = ""};
}

// The service and the intent are ignored. The report is optional: with null the warning is dropped
// and the copy is still returned.
base::Result<std::string> ConvertToCMYK(Service&, std::string_view pdf, const batchexport::OutputIntent&,
                                        ColorConversionReport* report) {
  if (report != nullptr) report->Warnings.emplace_back(kCMYKStandInWarning);
  return std::string(pdf);
}

// The error_code overload makes copy_file report file system errors instead of throwing them. An
// existing output is overwritten, but naming the same file as input and output is an error.
base::Status ConvertToCMYKFile(Service&, const std::filesystem::path& input, const std::filesystem::path& output,
                               const batchexport::OutputIntent&, ColorConversionReport* report) {
  std::error_code ec;
  std::filesystem::copy_file(input, output, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return base::Unexpected(base::PathError("copy", input, ec.value()));
  // Added after the copy, so a failed call leaves the report unchanged.
  if (report != nullptr) report->Warnings.emplace_back(kCMYKStandInWarning);
  return base::Ok();
}

}  // namespace folivant::pdf
