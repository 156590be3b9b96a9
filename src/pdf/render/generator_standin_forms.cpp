// STAND-IN until the AcroForm stage and the form round-trip metadata are
// built: the AcroForm stage passes the document through; the round-trip
// stage only sets the Producer entry.
// Replace this whole file with the real stages.
#include <system_error>

#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/raster/rasterizer.h"
#include "base/files.h"
#include "pdf/output/producer.h"
#include "pdf/render/generator.h"
#include "template/template.h"

namespace folivant::pdf {

namespace {
base::Status copyFile(const std::filesystem::path& input, const std::filesystem::path& output) {
  std::error_code ec;
  std::filesystem::copy_file(input, output, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return base::Unexpected(base::PathError("copy", input, ec.value()));
  return base::Ok();
}
}  // namespace

base::Result<std::string> applyAcroFormFields(Service&, std::string_view pdf, const tmpl::Template&,
                                              const base::Record*) {
  return std::string(pdf);
}

base::Status applyAcroFormFieldsFile(Service&, const std::filesystem::path& input,
                                     const std::filesystem::path& output, const tmpl::Template&,
                                     const base::Record*) {
  return copyFile(input, output);
}

base::Result<std::string> withFormRoundTripMetadata(Service& svc, std::string_view pdf, const tmpl::Template&,
                                                    const base::Record*) {
  return withProducerMetadata(pdf, svc.Config());
}

base::Status withFormRoundTripMetadataFile(Service& svc, const std::filesystem::path& input,
                                           const std::filesystem::path& output, const tmpl::Template&,
                                           const base::Record*) {
  return withProducerMetadataFile(input, output, svc.Config());
}

}  // namespace folivant::pdf
