/*
 * Turns finished PDFs into one optimised or merged PDF, in memory or straight into a file. The
 * public entry points run their work inside recoverPanic and settle the cases of no input and,
 * except for the merge into a file, of a single input; the inner functions parse, validate and
 * write. In-memory results end in withProducerMetadata, which must come last because it works on
 * the written bytes. The merge into a file skips that step, adds outline titles, and publishes its
 * result through a staging file only after every write has succeeded.
 */
#include "pdf/output/merge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include "base/files.h"
#include "base/staging_files.h"
#include "base/unique_fd.h"
#include "pdf/output/producer.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

using platform::pdf::Document;

namespace {

// Reads and checks every input, then appends their pages in order to an
// empty document; with titles, one outline item per input.
base::Result<Document> mergeDocuments(std::vector<Document>& docs, const std::vector<std::string>* titles) {
  // Each document is validated just before its own append. If the third of three is bad, two are
  // already in `merged`, but that is local and is dropped with the error. When titles are given,
  // there must be at least one per document, since they are read by the same index.
  FV_ASSIGN_OR_RETURN(Document merged, Document::Empty());
  for (size_t i = 0; i < docs.size(); ++i) {
    FV_TRY(docs[i].Validate());
    std::optional<std::string> title;
    if (titles != nullptr) title = (*titles)[i];
    FV_TRY(merged.AppendPages(docs[i], title));
  }
  return merged;
}

// Failures of the merge and of the write share one prefix; those of the Producer update are passed
// on as they are.
base::Result<std::string> mergeAndUpdate(std::vector<Document>& docs, const PDFConfig& config) {
  auto merged = mergeDocuments(docs, nullptr);
  if (!merged) return base::Unexpected(base::Errorf("merge pdfs: %w", merged.error()));
  auto bytes = merged->Write();
  if (!bytes) return base::Unexpected(base::Errorf("merge pdfs: %w", bytes.error()));
  return withProducerMetadata(*bytes, config);
}

// The whole file; failures name only the file's base name.
base::Result<std::string> readNamed(const std::filesystem::path& path) {
  // Built before the open, so that nothing runs between a failing call and the reading of errno.
  const std::string name = path.filename().string();
  base::UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return base::Unexpected(base::PathError("open", name, errno));
  std::string out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(f.fd, buf, sizeof buf);
    // A signal interrupted the read before any data arrived; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::Unexpected(base::PathError("read", name, errno));
    // Zero bytes means end of file, so an empty file gives an empty string and not an error.
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

base::Result<std::string> optimizePDFBytes(std::string_view data, const PDFConfig& config) {
  if (data.empty()) return std::string();
  // The inner function gathers the early returns of the macros in one place, where they all get
  // the same prefix.
  auto optimised = [&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(data));
    FV_TRY(doc.Validate());
    return doc.Write({.Optimize = true, .Encrypt = std::nullopt});
  }();
  if (!optimised) return base::Unexpected(base::Errorf("optimize pdf: %w", optimised.error()));
  return withProducerMetadata(*optimised, config);
}

base::Result<std::string> mergePDFBytes(const std::vector<std::string>& inputs, const PDFConfig& config) {
  // Pointers into `inputs`, which the caller keeps alive for the whole call; the skipped entries
  // cost no copy.
  std::vector<const std::string*> kept;
  for (const std::string& in : inputs) {
    if (!in.empty()) kept.push_back(&in);
  }
  if (kept.empty()) return base::Unexpected(base::Error("no PDFs to merge"));
  // Returned without being parsed and without the Producer update, so even bytes that are no PDF
  // pass.
  if (kept.size() == 1) return *kept.front();
  std::vector<Document> docs;
  for (const std::string* in : kept) {
    auto doc = Document::FromBytes(*in);
    if (!doc) return base::Unexpected(base::Errorf("merge pdfs: %w", doc.error()));
    docs.push_back(std::move(*doc));
  }
  return mergeAndUpdate(docs, config);
}

base::Result<std::string> mergePDFFiles(const std::vector<std::filesystem::path>& paths, const PDFConfig& config) {
  // Opened in order first; every descriptor is closed on the way out.
  std::vector<std::unique_ptr<base::UniqueFd>> open;
  for (const auto& p : paths) {
    // The `::` is needed: the local vector `open` hides the system call. Since all paths are
    // opened before any is parsed, an unopenable last path is reported ahead of a damaged first
    // one.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      const std::string name = p.filename().string();
      return base::Unexpected(base::Errorf("open %s: %w", name, base::PathError("open", name, errno)));
    }
    open.push_back(std::make_unique<base::UniqueFd>());
    open.back()->fd = fd;
  }
  // Declared after `open`, so the documents are destroyed before their descriptors are closed.
  std::vector<Document> docs;
  for (size_t i = 0; i < paths.size(); ++i) {
    auto doc = Document::FromFile(open[i]->fd, paths[i].filename().string());
    if (!doc) return base::Unexpected(base::Errorf("merge pdfs: %w", doc.error()));
    docs.push_back(std::move(*doc));
  }
  return mergeAndUpdate(docs, config);
}

base::Result<std::string> OptimizePDF(std::string_view data, const PDFConfig& config) {
  return recoverPanic(kLabelPDFOptimization, [&]() { return optimizePDFBytes(data, config); });
}

base::Result<std::string> MergePDFs(const std::vector<std::string>& inputs, const PDFConfig& config) {
  return recoverPanic(kLabelPDFMerge, [&]() -> base::Result<std::string> {
    if (inputs.empty()) return base::Unexpected(base::Error("no PDFs to merge"));
    // Counts the inputs before empty ones are skipped: a single empty string comes back empty,
    // while two empty strings go on to mergePDFBytes and fail with "no PDFs to merge".
    if (inputs.size() == 1) return inputs.front();
    return mergePDFBytes(inputs, config);
  });
}

base::Result<std::string> MergePDFFiles(const std::vector<std::filesystem::path>& paths, const PDFConfig& config) {
  return recoverPanic(kLabelPDFMerge, [&]() -> base::Result<std::string> {
    if (paths.empty()) return base::Unexpected(base::Error("no PDFs to merge"));
    if (paths.size() == 1) {
      auto data = readNamed(paths.front());
      if (!data) return base::Unexpected(base::Errorf("read %s: %w", paths.front().filename().string(), data.error()));
      return data;
    }
    return mergePDFFiles(paths, config);
  });
}

base::Status MergePDFFilesToFile(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& output) {
  return recoverPanic(kLabelPDFMerge, [&]() -> base::Status {
    if (inputs.empty()) return base::Unexpected(base::Error("no PDFs to merge"));
    // Here a single input takes the full path too: it is parsed, validated and rewritten.
    auto merged = [&]() -> base::Result<std::string> {
      std::vector<Document> docs;
      std::vector<std::string> titles;
      for (const auto& p : inputs) {
        base::UniqueFd f(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
        if (f.fd < 0) return base::Unexpected(base::PathError("open", p, errno));
        FV_ASSIGN_OR_RETURN(Document doc, Document::FromFile(f.fd, p.filename().string()));
        // Documents and titles grow in step, which keeps the shared index in mergeDocuments valid.
        docs.push_back(std::move(doc));
        titles.push_back(p.filename().string());
      }
      FV_ASSIGN_OR_RETURN(Document doc, mergeDocuments(docs, &titles));
      return doc.Write({.Optimize = true, .Encrypt = std::nullopt});
    }();
    if (!merged) return base::Unexpected(base::Errorf("merge PDF files: %w", merged.error()));
    // Staged and renamed: a failed merge leaves no partial file and keeps
    // a file already at the output; a process giving up meanwhile removes
    // the staged file and the merge fails.
    auto written = [&]() -> base::Status {
      // Staging beside the output keeps both names in one folder, as a rename needs source and
      // target on one file system.
      base::StagingFiles staging(output.parent_path());
      FV_ASSIGN_OR_RETURN(base::CreatedFile f, staging.create(kMergeStagingPattern));
      base::UniqueFd fd(f.fd);
      FV_TRY(base::WriteAll(fd.fd, *merged));
      // An ordinary document, as a file the user saved.
      if (::fchmod(fd.fd, 0644) != 0) return base::Unexpected(base::PathError("chmod", f.path, errno));
      // close can report a deferred write error (NFS, quotas): it counts.
      if (fd.Close() != 0) return base::Unexpected(base::PathError("close", f.path, errno));
      // keep follows the publishing, so every earlier return leaves the staged file to `staging`
      // for removal.
      FV_TRY(base::PublishStaged(f.path, output));
      staging.keep(f.path);
      return base::Ok();
    }();
    if (!written) return base::Unexpected(base::Errorf("merge PDF files: %w", written.error()));
    return base::Ok();
  });
}

}  // namespace folivant::pdf
