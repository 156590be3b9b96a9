// PDF page information, page operations, redaction into a new file, and
// Adobe palette import: the user picks the files, the PDF service and the
// palette reader do the work.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "adobepalette/adobepalette.h"
#include "app/app.h"
#include "app/paths.h"
#include "app/tool_ops.h"
#include "base/bytes.h"
#include "base/json_value.h"
#include "pdf/service/service.h"
#include "safepath/safepath.h"

namespace folivant::app {

ToolsTopic::ToolsTopic(App& app) : app_(app) {}
ToolsTopic::~ToolsTopic() = default;

namespace {

using platform::shell::FileDialogOptions;
using platform::shell::FileFilter;

// Built once, on the first call, and kept for the life of the program, so the returned reference
// stays valid. pdfDialog copies the list into its options.
const std::vector<FileFilter>& pdfFilter() {
  static const std::vector<FileFilter> f{{"PDF Files", "*.pdf"}};
  return f;
}

// The open dialogs leave the filename empty; the save dialogs pass a name made by
// proposedOutputName.
FileDialogOptions pdfDialog(std::string_view title, std::string filename = {}) {
  FileDialogOptions o;
  o.Title = std::string(title);
  o.DefaultFilename = std::move(filename);
  o.Filters = pdfFilter();
  return o;
}

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Callers must go on with the path this returns, not with the text they passed in: the service
// calls and the results use the validated form.
base::Result<std::string> checkSource(std::string_view path) {
  return validateInputPath(path, {".pdf"}, pdf::kMaxPageOpsBytes, "source PDF");
}

}  // namespace

// Works on the text alone and never touches the disk. The folder is dropped: "/docs/report.v2.pdf"
// with "-edited.pdf" first becomes "report.v2.pdf", is cut at its last dot to "report.v2", and
// comes back as "report.v2-edited.pdf".
std::string proposedOutputName(std::string_view source, std::string_view suffix) {
  std::size_t sep = source.find_last_of('/');
  std::string_view last = sep == std::string_view::npos ? source : source.substr(sep + 1);
  // The path's extension: from the last "." of the last element.
  std::size_t dot = last.find_last_of('.');
  // A name without a dot is kept whole. A name that is just ".pdf" is cut to nothing, so the
  // suffix alone is returned.
  if (dot != std::string_view::npos) last = last.substr(0, dot);
  return std::string(last) + std::string(suffix);
}

bool samePDFPath(const std::string& a, const std::string& b) {
  // Comparing the cleaned text needs no file on disk, so it also settles the case where the output
  // does not exist yet.
  if (safepath::Clean(a) == safepath::Clean(b)) return true;
  std::error_code ec;
  // The overload with an error code does not report a missing file by throwing. An output that is
  // still to be created gives an error or false, and both count as a different file.
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

base::Json PageOpsResultToJson(const PageOpsResult& r) {
  base::Json o = base::Json::object();
  o["sourcePath"] = r.SourcePath;
  o["outputPath"] = r.OutputPath;
  o["report"] = pdf::PageOpsReportToJson(r.Report);
  o["pages"] = pdf::PageInfoToJson(r.Pages);
  return o;
}

base::Json RedactPDFResultToJson(const RedactPDFResult& r) {
  base::Json o = base::Json::object();
  o["sourcePath"] = r.SourcePath;
  o["outputPath"] = r.OutputPath;
  o["report"] = pdf::redactReportToJson(r.Report);
  return o;
}

// An empty or blank path means the user is asked for the file; a given path skips the dialog. Both
// ways then pass through checkSource.
base::Result<std::vector<pdf::PDFPageInfo>> ToolsTopic::GetPDFPageInfo(std::string_view path) {
  constexpr std::string_view op = "get_pdf_page_info";
  // Asked for first, so that no dialog opens when there is no service to do the work.
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, app_.requirePDFService());
  std::string source(base::TrimSpace(path));
  if (source.empty()) {
    auto chosen = app_.openFileDialog(pdfDialog("Select PDF"));
    if (!chosen) return base::Unexpected(app_.boundary(op, chosen.error()));
    // An empty answer is a cancelled dialog. It returns success with an empty list, so the caller
    // shows no error.
    if (chosen->empty()) return std::vector<pdf::PDFPageInfo>{};
    source = *chosen;
  }
  auto abs = checkSource(source);
  if (!abs) return base::Unexpected(app_.boundary(op, abs.error()));
  auto pages = svc->PageInfoFile(*abs);
  if (!pages) return base::Unexpected(app_.boundary(op, base::Wrap(pages.error(), "read page info")));
  return pages;
}

// The result has three forms: an error for a refusal or failure, an empty optional when the user
// cancels either dialog, and a value once the output has been written.
base::Result<std::optional<PageOpsResult>> ToolsTopic::ApplyPDFPageOperations(
    std::string_view path, const std::vector<pdf::PageOperation>& operations) {
  constexpr std::string_view op = "apply_pdf_page_operations";
  auto fail = [&](const base::Error& e) { return base::Unexpected(app_.boundary(op, e)); };
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, app_.requirePDFService());
  // Refused before a dialog opens, so the user does not pick files for a call that has nothing to
  // do.
  if (operations.empty()) return fail(errInvalidInput("no page operations supplied"));
  std::string source(base::TrimSpace(path));
  if (source.empty()) {
    auto chosen = app_.openFileDialog(pdfDialog("Select PDF to Edit"));
    if (!chosen) return fail(chosen.error());
    if (chosen->empty()) return std::optional<PageOpsResult>();
    source = *chosen;
  }
  // The proposed name is cut from the source text as given; the source itself is checked after
  // this dialog, whereas RedactPDF checks it before.
  auto answered = app_.saveFileDialog(pdfDialog("Save Edited PDF", proposedOutputName(source, "-edited.pdf")));
  if (!answered) return fail(answered.error());
  if (answered->empty()) return std::optional<PageOpsResult>();
  auto output = validatePDFOutputPath(*answered, "output PDF");
  if (!output) return fail(output.error());
  auto input = checkSource(source);
  if (!input) return fail(input.error());

  // The output may be the source: the service writes a staging file beside
  // the target and renames it, so a failure leaves the source as it was.
  auto report = svc->ApplyPageOperationsFile(*input, *output, operations);
  if (!report) return fail(base::Wrap(report.error(), "page operations failed"));

  PageOpsResult result;
  result.SourcePath = *input;
  result.OutputPath = *output;
  result.Report = std::move(*report);
  // The edited file is already in place here, so failing to read it back must not turn the call
  // into an error. Pages stays empty and the reason joins the warnings, which are logged below.
  if (auto pages = svc->PageInfoFile(*output)) {
    result.Pages = std::move(*pages);
  } else {
    result.Report.Warnings.push_back(base::Sprintf("read edited page info: %v", pages.error()));
  }
  // The log gets the file name without its folder.
  app_.log_.Info(base::Sprintf("Applied %d page operation(s) to %s: %d page(s) in, %d out",
                          static_cast<int64_t>(result.Report.Applied.size()), baseName(*input),
                          result.Report.PagesBefore, result.Report.PagesAfter));
  for (const std::string& w : result.Report.Warnings) app_.log_.Warn("page operation warning: " + w);
  app_.settings().rememberRecentFile(*output, baseName(*output), "pdf");
  return std::optional<PageOpsResult>(std::move(result));
}

// Cancelling either dialog returns an empty optional, as in ApplyPDFPageOperations. Here, though,
// the output must be a different file from the source, so the unredacted document is kept.
base::Result<std::optional<RedactPDFResult>> ToolsTopic::RedactPDF(std::string_view path,
                                                             const std::vector<pdf::RedactRegion>& regions,
                                                             const pdf::RedactOptions& options) {
  constexpr std::string_view op = "redact_pdf";
  auto fail = [&](const base::Error& e) { return base::Unexpected(app_.boundary(op, e)); };
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, app_.requirePDFService());
  if (regions.empty()) return fail(errInvalidInput("select at least one area to redact"));
  std::string source(base::TrimSpace(path));
  if (source.empty()) {
    auto chosen = app_.openFileDialog(pdfDialog("Select PDF to Redact"));
    if (!chosen) return fail(chosen.error());
    if (chosen->empty()) return std::optional<RedactPDFResult>();
    source = *chosen;
  }
  auto input = checkSource(source);
  if (!input) return fail(input.error());
  auto answered = app_.saveFileDialog(pdfDialog("Save Redacted PDF", proposedOutputName(*input, "-redacted.pdf")));
  if (!answered) return fail(answered.error());
  if (answered->empty()) return std::optional<RedactPDFResult>();
  auto output = validatePDFOutputPath(*answered, "output PDF");
  if (!output) return fail(output.error());
  // The same file under another spelling (a hard link, a path through a
  // link) is the source too; a name differing only in case is another file.
  if (samePDFPath(*input, *output)) return fail(errInvalidInput("redaction cannot overwrite the source document"));

  auto report = svc->RedactPDFFile(*input, *output, regions, options);
  if (!report) return fail(base::Wrap(report.error(), "redaction failed"));
  RedactPDFResult result;
  result.SourcePath = *input;
  result.OutputPath = *output;
  result.Report = std::move(*report);
  // An alias into result, not a copy: use it before result is moved into the return value.
  const pdf::RedactReport& r = result.Report;
  app_.log_.Info(base::Sprintf("Redacted %s: %d page(s), %d glyph(s), %d image(s), %d annotation(s)", baseName(*input),
                          r.PagesAffected, r.GlyphsRemoved, r.ImagesRemoved, r.AnnotationsRemoved));
  for (const std::string& w : r.Warnings) app_.log_.Warn("redaction warning: " + w);
  // The blank name makes rememberRecentFile take the file name from the path.
  app_.settings().rememberRecentFile(*output, "", "pdf");
  return std::optional<RedactPDFResult>(std::move(result));
}

base::Result<std::optional<adobepalette::Result>> ToolsTopic::ImportAdobePalette() {
  constexpr std::string_view op = "import_adobe_palette";
  auto fail = [&](const base::Error& e) { return base::Unexpected(app_.boundary(op, e)); };
  FileDialogOptions o;
  o.Title = "Import Adobe Color Palette";
  o.Filters = {{"Adobe Color Palettes", "*.ase;*.aco"}};
  auto chosen = app_.openFileDialog(std::move(o));
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return std::optional<adobepalette::Result>();

  // Opened without blocking and checked before reading: a FIFO or a device
  // chosen in the dialog must not hang the operation.
  int fd = ::open(chosen->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(base::Error("could not open palette file"));
  // Closes the descriptor on every return from here on. It is set up after the check for a failed
  // open, so it never holds a negative descriptor.
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  // The check is made on the open descriptor, not on the path, so the file examined is the very
  // one that is read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(base::Error("could not open palette file"));
  // This size is also the read limit: a longer file reaches the parser cut off at
  // kPaletteReadBytes.
  std::string data(kPaletteReadBytes, '\0');
  std::size_t got = 0;
  // One read may return fewer bytes than asked for, so the loop goes on until the buffer is full
  // or read returns 0 at the end of the file. A read interrupted by a signal is tried again.
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(base::Error("could not read palette file"));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Drops the unfilled zero bytes, which the parser would otherwise take for file content.
  data.resize(got);
  auto parsed = adobepalette::Parse(*chosen, data);
  if (!parsed) return fail(errInvalidInput(parsed.error().Message()));
  return std::optional<adobepalette::Result>(std::move(*parsed));
}

}  // namespace folivant::app
