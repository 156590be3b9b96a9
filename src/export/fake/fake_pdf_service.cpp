/*
 * Renders each record as a real one-page PDF showing the record's JSON, and merges such files with
 * qpdf, so that a batch can run without the real renderer. Rendering goes from RecordText to
 * OnePagePDF and then through a staged file to the output path. The hook, the failing records and
 * the warnings are read without a lock, so they must be set before concurrent renderings start.
 */
#include "export/fake/fake_pdf_service.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/files.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/pdf_string.h"
#include "base/staging_files.h"
#include "base/utf8.h"
#include "base/value_json.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"

namespace folivant::batchexport::fake {
namespace {

// The deterministic ID is derived from the file's content instead of the time, so equal pages give
// equal bytes. The buffer can be fetched only after write().
std::string writeMemory(QPDF& pdf) {
  QPDFWriter w(pdf);
  w.setOutputMemory();
  w.setDeterministicID(true);
  w.write();
  auto buffer = w.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

// Writes bytes to path through a staging file in the path's folder.
base::Status writeOutput(const std::filesystem::path& path, const std::string& bytes) {
  base::WriteOptions opts;
  opts.mode = 0644;
  opts.temp_pattern = ".folivant-fake-*.pdf";
  return base::WriteFileAtomic(path, bytes, opts);
}

}  // namespace

std::string RecordText(const base::Record& record) {
  const std::string json = base::JsonCompact(base::JsonFromValue(base::Value(record)));
  std::string out;
  out.reserve(json.size());
  for (std::size_t i = 0; i < json.size();) {
    const base::DecodedRune r = base::DecodeRune(json, i);
    i += r.size;
    if (r.rune < 0x80) {
      out.push_back(static_cast<char>(r.rune));
    } else if (r.rune < 0x10000) {
      out += base::Sprintf("\\u%04x", static_cast<uint64_t>(r.rune));
    } else {
      const char32_t v = r.rune - 0x10000;
      out += base::Sprintf("\\u%04x\\u%04x", static_cast<uint64_t>(0xD800 + (v >> 10)),
                           static_cast<uint64_t>(0xDC00 + (v & 0x3FF)));
    }
  }
  return out;
}

base::Result<std::string> OnePagePDF(const std::string& text) {
  std::string content = "BT /F1 8 Tf 10 TL 36 756 Td\n";
  // The i == 0 case lets an empty text through once, so the page still shows one empty string.
  // Baselines start at 756 and drop by 10 a line, the third lying at 736.
  for (std::size_t i = 0; i < text.size() || i == 0; i += kLineChars) {
    const std::string_view line = std::string_view(text).substr(i, kLineChars);
    content += base::PDFLiteralString(line, base::PDFControlEscapes::LineEnds) + " Tj T*\n";
    if (text.empty()) break;
  }
  content += "ET\n";
  try {
    QPDF pdf;
    pdf.emptyPDF();
    // Courier is one of the standard PDF fonts, so no font file is read or embedded.
    QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>"));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/F1", font);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    QPDFObjectHandle page = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] >>"));
    page.replaceKey("/Contents", pdf.newStream(content));
    page.replaceKey("/Resources", resources);
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(page), false);
    return writeMemory(pdf);
  } catch (const std::exception& e) {
    return base::Errorf("build PDF: %s", e.what());
  }
}

FakePDFService::FakePDFService() {
  // qpdf builds some process-wide tables (its default logger among them) on
  // first use; one page made here, before any worker exists, keeps the first
  // renderings from racing to build them.
  QPDFLogger::defaultLogger();
  (void)OnePagePDF("");
}

// Nothing appears at path until PublishStaged, so a failure before it leaves an earlier file there
// as it was. The guards are destroyed in reverse order: the descriptor is closed first, and
// running_ drops last, after the staging object is gone.
base::Result<exportjob::ExportOutcome> FakePDFService::GeneratePDFFile(const std::filesystem::path& path,
                                                                       const tmpl::Template& /*t*/, const base::Record& record,
                                                                       const exportjob::RenderOptions& /*options*/) {
  calls_++;
  const int now = ++running_;
  // Raises the peak without a lock. A failed exchange reloads seen: if this call is the third and
  // another worker has just stored 4, seen becomes 4 and the loop ends without lowering it.
  int seen = peak_.load();
  while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
  }
  struct Leave {
    std::atomic<int>& running;
    ~Leave() { running--; }
  } leave{running_};
  // Staged before the hook runs, as a real rendering has its file staged
  // while it reads fonts and images: a worker held in the hook holds a
  // staged file.
  base::StagingFiles staging(path.parent_path());
  FV_ASSIGN_OR_RETURN(base::CreatedFile f, staging.create(".folivant-fake-*.pdf"));
  struct Close {
    int fd;
    ~Close() {
      if (fd >= 0) ::close(fd);
    }
  } closer{f.fd};
  if (onRender_) onRender_(record);
  // Records are compared by value, so equal records all fail. The hook has already run for them.
  if (std::find(fail_.begin(), fail_.end(), record) != fail_.end()) {
    return base::Unexpected(base::Error("simulated render failure"));
  }
  FV_ASSIGN_OR_RETURN(std::string bytes, OnePagePDF(RecordText(record)));
  FV_TRY(base::WriteAll(f.fd, bytes));
  if (::fchmod(f.fd, 0644) != 0) return base::Unexpected(base::PathError("chmod", f.path, errno));
  // Disarms the guard first: if close reports an error, a second close could hit a descriptor
  // another worker has just been given the same number for.
  closer.fd = -1;
  if (::close(f.fd) != 0) return base::Unexpected(base::PathError("close", f.path, errno));
  FV_TRY(base::PublishStaged(f.path, path));
  staging.keep(f.path);
  return exportjob::ExportOutcome{.File = path, .Notes = {}, .Warnings = warnings_};
}

// Pages follow the order of inputs. The merged file is built wholly in memory before output is
// written, so an unreadable input leaves output untouched.
base::Status FakePDFService::MergePDFFilesToFile(const std::vector<std::filesystem::path>& inputs,
                                                 const std::filesystem::path& output) {
  if (inputs.empty()) return base::Error("no PDFs to merge");
  if (failMerge_) return base::Errorf("merge PDF files: %w", base::Error("simulated merge failure"));
  std::string bytes;
  try {
    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper outPages(out);
    // Pages copied from an input refer to it until the output is written.
    std::vector<std::unique_ptr<QPDF>> sources;
    for (const auto& input : inputs) {
      auto in = std::make_unique<QPDF>();
      in->setSuppressWarnings(true);
      in->processFile(input.c_str());
      for (auto& page : QPDFPageDocumentHelper(*in).getAllPages()) outPages.addPage(page, false);
      sources.push_back(std::move(in));
    }
    // Must run inside this block, while sources still holds the inputs.
    bytes = writeMemory(out);
  } catch (const std::exception& e) {
    return base::Errorf("merge PDF files: %w", base::Error(e.what()));
  }
  if (auto st = writeOutput(output, bytes); !st) return base::Errorf("merge PDF files: %w", st.error());
  return base::Ok();
}

}  // namespace folivant::batchexport::fake
