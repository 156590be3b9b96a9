// The service's operations on finished PDFs: each forwards to pdf/output
// with the service's configuration (and, for signing, its time-stamp
// client options).
#include "pdf/output/cmyk.h"
#include "pdf/output/merge.h"
#include "pdf/output/page_ops.h"
#include "pdf/output/redact.h"
#include "pdf/output/security.h"
#include "pdf/output/signing.h"
#include "pdf/service/service.h"

namespace folivant::pdf {

// The pdf:: qualifier picks the free function. Inside the member, a plain OptimizePDF would find
// this one-argument method first and the two-argument call would not compile.
base::Result<std::string> Service::OptimizePDF(std::string_view data) { return pdf::OptimizePDF(data, pdfConfig_); }

base::Result<std::string> Service::MergePDFs(const std::vector<std::string>& inputs) {
  return pdf::MergePDFs(inputs, pdfConfig_);
}

base::Result<std::string> Service::MergePDFFiles(const std::vector<std::filesystem::path>& paths) {
  return pdf::MergePDFFiles(paths, pdfConfig_);
}

base::Status Service::MergePDFFilesToFile(const std::vector<std::filesystem::path>& inputs,
                                          const std::filesystem::path& output) {
  // Unlike the two merge forms that return bytes, this one passes no pdfConfig_, so the service's
  // configuration does not reach its output through this call.
  return pdf::MergePDFFilesToFile(inputs, output);
}

base::Result<std::string> Service::EncryptPDF(std::string_view data, const SecurityOptions& options) {
  // The arguments match this method's own parameters, so without pdf:: the call would resolve to
  // the method itself and recurse without end.
  return pdf::EncryptPDF(data, options);
}

base::Status Service::EncryptPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                     const SecurityOptions& options) {
  // Both paths have the same type: swapping them would still compile and make the source the
  // target.
  return pdf::EncryptPDFFile(input, output, options);
}

base::Status Service::SignPDFFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                  const SignatureOptions& options) {
  // timestamp_ keeps its default values unless the two-argument constructor replaced them.
  return pdf::SignPDFFile(input, output, options, timestamp_);
}

// Takes no configuration, since the result describes the pages and no PDF is written.
base::Result<std::vector<PDFPageInfo>> Service::PageInfo(std::string_view data) { return pdf::PageInfo(data); }

base::Result<std::vector<PDFPageInfo>> Service::PageInfoFile(const std::filesystem::path& path) {
  return pdf::PageInfoFile(path);
}

// The pair holds the resulting PDF bytes first and the report second. The file form returns the
// report alone because its bytes go to the output path.
base::Result<std::pair<std::string, PageOpsReport>> Service::ApplyPageOperations(
    std::string_view data, const std::vector<PageOperation>& operations) {
  return pdf::ApplyPageOperations(data, operations, pdfConfig_);
}

base::Result<PageOpsReport> Service::ApplyPageOperationsFile(const std::filesystem::path& input,
                                                             const std::filesystem::path& output,
                                                             const std::vector<PageOperation>& operations) {
  return pdf::ApplyPageOperationsFile(input, output, operations, pdfConfig_);
}

// An error takes the place of the whole pair, so a caller gets the redacted bytes and their report
// together or neither.
base::Result<std::pair<std::string, RedactReport>> Service::RedactPDF(std::string_view data,
                                                                      const std::vector<RedactRegion>& regions,
                                                                      const RedactOptions& options) {
  return pdf::RedactPDF(data, regions, options, pdfConfig_);
}

base::Result<RedactReport> Service::RedactPDFFile(const std::filesystem::path& input,
                                                  const std::filesystem::path& output,
                                                  const std::vector<RedactRegion>& regions,
                                                  const RedactOptions& options) {
  return pdf::RedactPDFFile(input, output, regions, options, pdfConfig_);
}

}  // namespace folivant::pdf
