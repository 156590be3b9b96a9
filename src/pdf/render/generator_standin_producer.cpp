// STAND-IN until the PDF output layer's Producer update and optimisation
// land: the same effects through whole-file rewrites of our qpdf layer.
// Replace this whole file with calls of the real ones.
#include "base/version.h"
#include "pdf/render/generator.h"

namespace folivant::pdf {

namespace {
std::string producerText() {
  std::string v = base::Version();
  return "Trevani Folivant v" + (v.empty() ? std::string("0.0.0") : v);
}
}  // namespace

base::Result<std::string> withProducerMetadata(std::string_view pdf, const PDFConfig&) {
  if (pdf.empty()) return std::string();
  return platform::pdf::SetProducer(pdf, producerText());
}

base::Status withProducerMetadataFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                      const PDFConfig&) {
  return platform::pdf::SetProducerFile(input, output, producerText());
}

base::Result<std::string> optimizePDFBytes(Service&, std::string_view pdf) {
  if (pdf.empty()) return std::string();
  FV_ASSIGN_OR_RETURN(std::string out, platform::pdf::Optimize(pdf));
  return withProducerMetadata(out, PDFConfig{});
}

base::Status optimizePDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                             const PDFConfig&) {
  return platform::pdf::OptimizeFile(input, output);
}

}  // namespace folivant::pdf
