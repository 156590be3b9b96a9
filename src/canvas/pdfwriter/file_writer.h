// pdfWriter: the file side of one document (internal to the module).
//
// Object numbers: 1 (catalog), 2 (information) and 3 (page tree) are
// reserved at the start and written by Close; every other object gets the
// next number when it is written (or reserved, for fonts). The header is
// 19 bytes: "%PDF-1.7", LF, "%", eight bytes above 127, LF.
//
// Bytes are collected in a buffer and handed to the Output in large
// pieces; `pos` counts every byte accepted, so offsets are exact. After the
// first failed write nothing more is written and `err` holds the failure.
//
// Thread safety: one thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/error.h"
#include "canvas/pdfwriter/page_writer.h"
#include "canvas/pdfwriter/pdf_fonts.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/pdfwriter/pdf_value.h"
#include "canvas/geom/rect.h"

namespace folivant::canvas::pdfwriter {

// The Producer written into every file.
inline constexpr std::string_view kProducer = "Trevani PDF 4.2.1";

struct pdfAnchor {
  int64_t page = 0;  // index into pages
  std::string name;
  Rect rect;         // mm
};

// An outline entry as recorded: kept for every entry until Close, so a
// document of many pages (a merged batch has one entry per record) holds
// only these few bytes per entry; its title is in pdfWriter::outlineTitles.
struct pdfOutline {
  int64_t page = 0;         // index into pages
  double y = 0.0;           // mm
  int32_t level = 0;
  uint32_t titleSize = 0;   // bytes of the title, which follows the previous entry's
};

// The image objects written so far, by digest, for images drawn again:
// the most recently used ones only (two generations of at most kGeneration
// entries each), so an image drawn on every page stays found while images
// drawn once each (a code per record) do not pile up over a long document.
class ImageObjectCache {
 public:
  static constexpr std::size_t kGeneration = 1024;
  // The object of an image with this digest, or 0.
  int64_t Find(const base::Sha256Digest& digest);
  void Add(const base::Sha256Digest& digest, int64_t object);

 private:
  std::map<base::Sha256Digest, int64_t> recent_, older_;
};

class pdfWriter {
 public:
  explicit pdfWriter(Output& out);

  // ---- writing ---------------------------------------------------------------------
  void write(std::string_view s);
  void writeVal(Value& v);
  // Writes v as the next object; answers its number.
  int64_t writeObject(Value v);
  // Reserves the next object number (its offset entered when written).
  int64_t reserveObject();
  // Writes v under a reserved number.
  void writeReserved(int64_t num, Value v);
  // Sends buffered bytes to the output.
  void flush();

  // ---- document ----------------------------------------------------------------------
  pdfPageWriter* NewPage(double width, double height);
  [[nodiscard]] base::Status Close();

  void SetCompression(bool on) { compress = on; }
  void SetFontSubsetting(bool on) { subset = on; }
  void SetTitle(std::string_view s) { title = s; }
  void SetSubject(std::string_view s) { subject = s; }
  void SetKeywords(std::string_view s) { keywords = s; }
  void SetAuthor(std::string_view s) { author = s; }
  void SetCreator(std::string_view s) { creator = s; }
  void SetLang(std::string_view s) { lang = s; }

  Output& w;
  std::optional<base::Error> err;
  int64_t pos = 0;
  // Kept to the end for the cross-reference table and the page tree: one
  // number per object and per page, in blocks, so a long document neither
  // holds more per page nor copies them as they grow.
  std::deque<int64_t> objOffsets{0, 0, 0};
  std::deque<int64_t> pages;  // page object numbers
  std::unique_ptr<pdfPageWriter> page;
  // Pages drafted apart (PDF::SetPage) once written, kept for PDF::TakeWrittenPages.
  std::vector<std::unique_ptr<pdfPageWriter>> written;
  std::vector<pdfAnchor> anchors;
  std::deque<pdfOutline> outlines;
  std::string outlineTitles;  // the entries' titles one after another
  bool compress = true, subset = true;
  pdfFontTables fonts;  // see pdf_fonts.h
  ImageStreams* imageStreams = nullptr;  // prepared image streams, if any
  // Image objects by the digest of their dictionaries and streams: an image
  // drawn on many pages (a logo) is written once.
  ImageObjectCache imageObjects;
  std::string title, subject, keywords, author, creator, lang;
  std::string producer;                            // empty: kProducer
  std::map<std::string, std::string> infoStrings;  // further entries, bytes as given
  std::optional<WrittenEnd> end;  // set by a Close that wrote everything

 private:
  void finishPage();
  // Object 3, the page tree: every page a kid of its root.
  void writePageTree();
  // Destination objects and the catalog's "Names"; nothing without anchors.
  void writeDestinations(Dict& catalog);
  // Outline entries and root; "Outlines" in the catalog when a root was written.
  void writeOutlines(Dict& catalog);
  Dict infoDict() const;

  std::string buf_;
};

// ---- helpers shared by the document files --------------------------------------------

// The destination array for an anchor rectangle on page object p.
Array destinationFor(int64_t p, const Rect& r);
// The outline entries linked into a tree from their levels: per entry its
// parent, neighbours, first and last child (entry indexes, -1 for none) and
// the count of entries below it; the index of the first and last top-level
// entries (-1 when none) and the number of entries inside the tree.
struct OutlineLinks {
  int32_t parent = -1, prev = -1, next = -1, first = -1, last = -1;
  int32_t count = 0;
};
struct OutlineTree {
  int64_t first = -1, last = -1, count = 0;
  std::vector<OutlineLinks> links;  // one per entry
};
OutlineTree buildOutlineTree(const std::deque<pdfOutline>& entries);
// An information text as stored: unchanged when all bytes are ASCII, else
// FE FF and the UTF-16BE code units of its UTF-8 decoding.
std::string pdfText(std::string_view s);
// "D:YYYYMMDDHHmmSS" and "Z" or "+HH'MM'" / "-HH'MM'" for the local offset.
std::string creationDate(int year, int month, int day, int hour, int minute, int second,
                         int offsetSeconds);
// The creation date of now, in the local time zone.
std::string creationDateNow();

}  // namespace folivant::canvas::pdfwriter
