/*
 * Adds annotations to PDF documents and rewrites them in a more compact form, using qpdf. Each of
 * the two jobs comes in a memory and a file version with the same path: open the document, change
 * it if asked, then write it out whole. qpdf reports trouble by throwing, so the public functions
 * run their work inside `guarded`, which turns exceptions into error results.
 */
#include "platform/pdf/annotations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <utility>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/files.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {
namespace {

using QOH = QPDFObjectHandle;

// Reads a document from memory or a file, quietly.
std::unique_ptr<QPDF> openBytes(std::string_view data) {
  // qpdf reads from the caller's bytes without copying them, so `data` must outlive the returned
  // object. The name only appears in qpdf's messages.
  auto q = NewQuietQPDF();
  q->processMemoryFile("input.pdf", data.data(), data.size());
  return q;
}

std::unique_ptr<QPDF> openFile(const std::filesystem::path& path) {
  auto q = NewQuietQPDF();
  q->processFile(path.c_str());
  return q;
}

std::string writeBytes(QPDF& q, bool optimize) {
  PrepareTrailerForWrite(q);
  QPDFWriter w(q);
  w.setOutputMemory();
  // Object streams pack many small objects together so that they can be compressed, which is where
  // much of the saving comes from.
  if (optimize) {
    w.setObjectStreamMode(qpdf_o_generate);
    w.setCompressStreams(true);
  }
  w.write();
  // getBuffer hands over ownership, so the buffer is freed here after the copy.
  std::unique_ptr<Buffer> buf(w.getBuffer());
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// Writes over the file at out, which must exist: it is a file the export
// staged for the stage, so a process that gave up on the export (and
// removed it) gets a failure here rather than a file put back in its place.
base::Status writeFile(QPDF& q, const std::filesystem::path& out, bool optimize) {
  // Without O_CREAT a missing file fails, and O_NOFOLLOW refuses a symbolic link at the last path
  // component. Truncation happens at once, so a later failure leaves the file empty or partly
  // written.
  const int fd = ::open(out.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return base::Unexpected(base::PathError("open", out, errno));
  std::FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) {
    // Saved first because close may change errno. The descriptor is still ours here; after a
    // successful fdopen it belongs to the stream.
    const int err = errno;
    ::close(fd);
    return base::Unexpected(base::PathError("open", out, err));
  }
  // Closes the stream when qpdf throws. It refers to `f` itself, so setting `f` to null before the
  // explicit fclose below prevents a second close.
  struct Closer {
    std::FILE*& f;
    ~Closer() {
      if (f != nullptr) std::fclose(f);
    }
  } closer{f};
  PrepareTrailerForWrite(q);
  // The final false tells the writer not to close the stream, which leaves the close, and its
  // error, to this function.
  QPDFWriter w(q, out.c_str(), f, false);
  if (optimize) {
    w.setObjectStreamMode(qpdf_o_generate);
    w.setCompressStreams(true);
  }
  w.write();
  // fclose can report a deferred write error (NFS, quotas): it counts.
  std::FILE* done = std::exchange(f, nullptr);
  if (std::fclose(done) != 0) return base::Unexpected(base::PathError("close", out, errno));
  return base::Ok();
}

// At most six decimals, with trailing zeros dropped: 0.5 is written as 0.5, not 0.500000.
QOH numbers(const double* v, size_t n) {
  QOH a = QOH::newArray();
  for (size_t i = 0; i < n; ++i) a.appendItem(QOH::newReal(v[i], 6, true));
  return a;
}

QOH annotationObject(QPDF& q, const Annotation& a, const QOH& page, const std::string& created) {
  QOH d = QOH::newDictionary();
  d.replaceKey("/Type", QOH::newName("/Annot"));
  d.replaceKey("/Subtype", QOH::newName(a.Kind == AnnotationKind::Highlight ? "/Highlight" : "/Text"));
  d.replaceKey("/Rect", numbers(a.Rect.data(), a.Rect.size()));
  d.replaceKey("/Contents", QOH::newUnicodeString(a.Contents));
  d.replaceKey("/T", QOH::newUnicodeString(a.Title));
  d.replaceKey("/NM", QOH::newUnicodeString(a.Name));
  d.replaceKey("/F", QOH::newInteger(0));
  d.replaceKey("/CreationDate", QOH::newString(created));
  d.replaceKey("/P", page);
  QOH border = QOH::newArray();
  // A border of three zeros has no width, so no frame is drawn.
  for (int i = 0; i < 3; ++i) border.appendItem(QOH::newInteger(0));
  d.replaceKey("/Border", border);
  if (a.Color) d.replaceKey("/C", numbers(a.Color->data(), a.Color->size()));
  if (a.Kind == AnnotationKind::Text) {
    if (!a.Icon.empty()) d.replaceKey("/Name", QOH::newName("/" + a.Icon));
    d.replaceKey("/Open", QOH::newBool(a.Open));
  } else {
    d.replaceKey("/QuadPoints", numbers(a.QuadPoints.data(), a.QuadPoints.size()));
  }
  // Made indirect so that the page's array holds a reference to the annotation, which in turn
  // points back to its page through /P.
  return q.makeIndirectObject(d);
}

base::Status addTo(QPDF& q, const PageAnnotations& annotations) {
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
  // Taken once, so all annotations of one call carry the same creation date.
  const std::string created = PDFDate(std::time(nullptr));
  for (const auto& [number, list] : annotations) {
    // Page numbers start at 1: with three pages, 1 to 3 pass, while 0 and 4 fail. Earlier pages
    // may have been changed by then, but only in memory; the callers return before writing
    // anything.
    if (number < 1 || static_cast<size_t>(number) > pages.size()) {
      return base::Unexpected(base::Errorf("page %d out of range", number));
    }
    QOH page = pages[static_cast<size_t>(number - 1)].getObjectHandle();
    QOH annots = page.getKey("/Annots");
    if (!annots.isArray()) {
      annots = QOH::newArray();
    } else if (annots.isIndirect()) {
      // An indirect array may be shared with other pages. Appending to a copy keeps the new
      // annotations on this page, while the existing entries are kept.
      annots = annots.shallowCopy();
    }
    for (const Annotation& a : list) annots.appendItem(annotationObject(q, a, page, created));
    page.replaceKey("/Annots", annots);
  }
  return base::Ok();
}

// Runs f, turning the library's exceptions into errors.
template <class F>
auto guarded(F&& f) -> decltype(f()) {
  // The return type is that of `f`, so the lambdas passed in spell out theirs; it must be one that
  // can also hold an error.
  try {
    return f();
  } catch (const std::exception& e) {
    return base::Unexpected(base::Error(e.what()));
  }
}

}  // namespace

std::string PDFDate(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "D:%Y%m%d%H%M%S", &local);
  const long off = local.tm_gmtoff;
  // The sign is split off first so that the division and remainder work on a positive number. An
  // offset of -12600 seconds gives 3 hours and 1800 seconds, printed as -03'30'; 19800 gives
  // +05'30'.
  const long a = off < 0 ? -off : off;
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02ld'%02ld'", off < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
  return std::string(buf) + zone;
}

base::Result<std::string> AddAnnotations(std::string_view pdf, const PageAnnotations& annotations) {
  return guarded([&]() -> base::Result<std::string> {
    auto q = openBytes(pdf);
    FV_TRY(addTo(*q, annotations));
    return writeBytes(*q, false);
  });
}

// `output` must already exist and be a different file from `input`: qpdf still reads objects from
// the input while writing, and opening the output empties it. A bad page number is reported before
// the output is touched.
base::Status AddAnnotationsFile(const std::filesystem::path& input, const std::filesystem::path& output,
                                const PageAnnotations& annotations) {
  return guarded([&]() -> base::Status {
    auto q = openFile(input);
    FV_TRY(addTo(*q, annotations));
    return writeFile(*q, output, false);
  });
}

base::Result<std::string> Optimize(std::string_view pdf) {
  return guarded([&]() -> base::Result<std::string> {
    auto q = openBytes(pdf);
    return writeBytes(*q, true);
  });
}

// The same conditions on `output` hold as for AddAnnotationsFile.
base::Status OptimizeFile(const std::filesystem::path& input, const std::filesystem::path& output) {
  return guarded([&]() -> base::Status {
    auto q = openFile(input);
    return writeFile(*q, output, true);
  });
}

}  // namespace folivant::platform::pdf
