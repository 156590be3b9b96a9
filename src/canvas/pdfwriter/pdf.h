// The PDF renderer: drawing (millimetres, y up) written as a PDF 1.7 file.
//
// `PDF` is a Renderer of the drawing engine: replay a canvas onto it page by
// page. The file is written in one pass:
//
//   pdfwriter::StringOutput out;
//   auto pdf = pdfwriter::New(out, nullptr, 210, 297);   // header, page 1 open
//   canvas.RenderTo(*pdf);                                // page 1 content
//   pdf->AddAnchor("page-1", {});                         // whole-page view
//   pdf->NewPage(210, 297);                               // page 1 written, page 2 open
//   ...
//   FV_TRY(pdf->Close());                                 // fonts, names, outlines, xref
//
// Objects 1 (catalog), 2 (information) and 3 (page tree) are reserved and
// written last; every other object is written as soon as it is complete, a
// page's content stream when the page ends. Every number goes through the
// `dec` form (format.h): 8 decimals, 8 significant digits, NaN and
// infinities as 0. Names are escaped (#XX) and text strings escape \ ( )
// CR and LF, so no caller text can break out of its token.
//
// Order of calls: New, then any mixture of drawing, Add*, Set* and NewPage,
// then Close once. After Close the writer ignores drawing and Add*/Set*
// calls, and a second Close answers an error.
//
// Write errors: the first error of the Output is kept; every later write is
// skipped (the file stops there) and Close answers it. Drawing never
// reports errors.
//
// A page may also be drawn apart from the document, on another thread
// (PreparePage), and placed into it later (SetPage); see PreparedPage.
//
// Thread safety: one thread at a time per PDF. Separate documents share
// nothing but DefaultOptions() (read-only); PreparePage shares nothing with
// a document but the GlyphCodes it was given, which never change.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "canvas/canvas.h"
#include "canvas/font.h"
#include "canvas/geom/rect.h"
#include "canvas/renderer.h"

namespace folivant::canvas::pdfwriter {

// How raster images are embedded: Lossy (JPEG); any other value lossless.
using ImageEncoding = int;
inline constexpr ImageEncoding Lossless = 0;
inline constexpr ImageEncoding Lossy = 1;

struct Options {
  // Page contents and font maps compressed with Flate (font programs always are).
  bool Compress = true;
  // Embedded fonts reduced to the glyphs used.
  bool SubsetFonts = true;
  pdfwriter::ImageEncoding ImageEncoding = Lossless;
};

// The package default: compression and subsetting on, lossless images.
// Immutable; safe from any thread.
const Options& DefaultOptions();

// Where a file goes. Write answers an error when the bytes could not all be
// written.
class Output {
 public:
  virtual ~Output() = default;
  [[nodiscard]] virtual base::Status Write(std::string_view bytes) = 0;
};

// Collects the file in memory.
class StringOutput final : public Output {
 public:
  base::Status Write(std::string_view bytes) override;
  const std::string& Bytes() const { return bytes_; }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// Writes to an open file descriptor (not closed here); errors carry errno.
class FdOutput final : public Output {
 public:
  explicit FdOutput(int fd) : fd_(fd) {}
  base::Status Write(std::string_view bytes) override;

 private:
  int fd_;
};

// Writes to a C++ stream; a failed stream gives the error "write: stream failed".
class StreamOutput final : public Output {
 public:
  explicit StreamOutput(std::ostream& out) : out_(out) {}
  base::Status Write(std::string_view bytes) override;

 private:
  std::ostream& out_;
};

class pdfWriter;
class pdfPageWriter;

// Lossless image streams deflated ahead of writing. A document written by
// one thread from canvases drawn by many (a merged batch) lets each drawing
// thread compress its own images: Prepare the canvas, hand the cache to the
// PDF (SetImageStreams) or to PreparePage, replay the canvas into it, then
// Forget the canvas before it is destroyed. An image is found by the address of the image
// object the canvas holds, so Forget must come before that object goes.
//
// Thread safety: locked internally; Prepare and Forget from any thread, the
// PDF's writing thread takes entries.
class ImageStreams {
 public:
  struct Prepared {
    int width = 0, height = 0;  // of the image drawn
    std::string rgb;   // deflated samples: R, G, B bytes, or 1-bit indices into palette
    std::string mask;  // deflated alpha bytes; empty when opaque
    // A two-colour opaque image (a barcode) is stored as 1-bit indices into
    // palette (two R, G, B triples), rows filtered by the PNG "Up" predictor.
    std::string palette;  // empty: 8-bit R, G, B samples
    // The digest of the image object written from these streams, when
    // known (streams kept for reuse carry it).
    std::optional<std::array<uint8_t, 32>> digest;
  };
  // Deflates every image layer of the canvas (lossless encoding).
  void Prepare(const Canvas& c);
  // Drops the canvas's entries that were not taken.
  void Forget(const Canvas& c);
  // The prepared streams of this very image object, removed from the
  // cache; none when it was not prepared.
  std::optional<Prepared> Take(const Image& img);
  // The streams kept for an image of equal pixels (see kRecentImages);
  // none when no such image was prepared lately. For an image drawn again
  // after its own streams were taken (a page a worker drafted and the
  // document's writer draws anew).
  std::optional<Prepared> FindEqual(const Image& img) { return findRecent(img); }

  // How many recently prepared images are kept (copies of their pixels) to
  // reuse their streams for an equal image: the logo on every page of a
  // batch is deflated once.
  static constexpr size_t kRecentImages = 8;

 private:
  // The digest the image object written from p will have.
  static std::array<uint8_t, 32> digestOf(const Prepared& p);

  struct Recent {
    Image pixels;  // a copy of its own: nobody else can change it
    Prepared streams;
  };
  // The streams of an image with the same pixels, if one is kept; moves it
  // to the front.
  std::optional<Prepared> findRecent(const Image& img);

  std::mutex mu_;
  std::unordered_map<const Image*, Prepared> byImage_;
  std::list<Recent> recent_;  // most recently used first
};

// The glyph codes a document had given when it was taken (see
// PDF::GlyphCodesNow): a page prepared on another thread writes its text
// with them. Immutable once made; safe from any thread.
class GlyphCodes {
 public:
  GlyphCodes() = default;
  // The codes the document had given the glyphs of font; null for a font
  // it had not used (only glyph 0 has a code then). A page using only
  // glyphs with codes can be placed whatever the document numbers after.
  const FontSubsetter* Of(const Font* font) const {
    const auto it = fonts_.find(font);
    return it == fonts_.end() ? nullptr : &it->second;
  }

 private:
  friend class PDF;
  friend class pdfPageWriter;
  const pdfWriter* owner_ = nullptr;
  size_t glyphs_ = 0;  // over all fonts
  std::map<const Font*, FontSubsetter> fonts_;
};

// A page drawn into its final content stream apart from any document, on
// whichever thread drew it, then placed into a document by that document's
// writing thread (PDF::SetPage). Drafting does the work of the page's
// content: its operators, their deflation, and its images' objects and
// digests; placing only numbers the objects the page refers to. Text is
// written with the glyph codes of a GlyphCodes taken from the document;
// when the document has given codes since, placing may have to refuse the
// page (the caller draws it into the document instead).
class PreparedPage {
 public:
  PreparedPage();
  PreparedPage(PreparedPage&&) noexcept;
  PreparedPage& operator=(PreparedPage&&) noexcept;
  ~PreparedPage();

 private:
  friend class PDF;
  friend PreparedPage PreparePage(const Canvas& c, std::shared_ptr<const GlyphCodes> codes, const Options& opts,
                                  ImageStreams* images);
  std::unique_ptr<pdfPageWriter> page_;
};

// Draws c as one page of its size. codes are the document's (null: none
// given yet); opts are the document's options (Compress and ImageEncoding
// are read); images, when given, supplies prepared lossless streams as it
// does for a PDF. Safe from any thread: it reads only its arguments.
PreparedPage PreparePage(const Canvas& c, std::shared_ptr<const GlyphCodes> codes, const Options& opts,
                         ImageStreams* images = nullptr);

// The end of a closed file, for an update appended to it later without
// reading it back.
struct WrittenEnd {
  int64_t bytes = 0;  // the file's length
  int64_t xref = 0;   // the offset of its cross-reference section (a table)
  int64_t size = 0;   // the trailer's Size
  int64_t root = 0;   // the catalog's object number
  int64_t info = 0;   // the information dictionary's object number
  // The information dictionary's entries (all strings), as stored: key
  // without the solidus, the string's bytes unescaped.
  std::map<std::string, std::string> infoStrings;
};

class PDF final : public Renderer {
 public:
  // Writes the header to out and opens the first page of width × height mm.
  // opts, when given, is the caller's own record (SetImageEncoding changes
  // it) and must outlive the PDF; when null a copy of DefaultOptions() is
  // used. Compress and SubsetFonts are read here, once.
  PDF(Output& out, Options* opts, double width, double height);
  ~PDF() override;
  PDF(const PDF&) = delete;
  PDF& operator=(const PDF&) = delete;

  // ---- Renderer ---------------------------------------------------------------
  // Places the image, clipped to its outline (see pdf_images.cpp).
  void RenderImage(const Image& img, const Matrix& m) override;
  // Fills and strokes the path on the current page (see render_path.cpp).
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override;
  // Writes each span as a text object (see pdf_text.h).
  void RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) override;
  // The size given at construction (not the current page's).
  std::pair<double, double> Size() const override { return {width_, height_}; }
  // Composites groups: each becomes a transparency group form on its page.
  GroupMode BeginGroup(double opacity, const Rect& box) override;
  void EndGroup() override;

  // ---- document ---------------------------------------------------------------
  // Images drawn afterwards use this encoding (stored in the options record).
  void SetImageEncoding(ImageEncoding enc);
  // Lossless images prepared there are written from it (see ImageStreams);
  // null: none. Must outlive the PDF's drawing.
  void SetImageStreams(ImageStreams* cache);
  // Document information; empty texts are not written. UTF-8 texts with
  // characters above 127 are stored as UTF-16BE with a byte-order mark.
  void SetInfo(std::string_view title, std::string_view subject, std::string_view keywords,
               std::string_view author, std::string_view creator);
  // The Producer entry in place of the writer's own (kProducer); empty: the
  // writer's own.
  void SetProducer(std::string_view producer);
  // One more string entry of the information dictionary (key without the
  // solidus), its bytes written as they are; a later one of the same key
  // replaces it.
  void SetInfoString(std::string_view key, std::string_view bytes);
  // The document language tag ("en-GB"); empty: none.
  void SetLang(std::string_view lang);
  // Writes the current page and opens a new one of width × height mm.
  void NewPage(double width, double height);
  // The glyph codes given so far, for PreparePage; the same object as long
  // as no glyph was added.
  std::shared_ptr<const GlyphCodes> GlyphCodesNow();
  // Replaces the current page, on which nothing may have been drawn, by the
  // prepared one, its fonts and images numbered as drawing it here would
  // have (the file is the same byte for byte). Answers false, changing
  // nothing, when the page's text needs glyph codes this document has since
  // given to other glyphs, or the codes were another document's; the page
  // is then to be drawn here. page is left empty when placed; what it held
  // comes back from TakeWrittenPages once written.
  [[nodiscard]] bool SetPage(PreparedPage& page);
  // The pages placed by SetPage that have been written since the last
  // call, in the order they were placed (kept until taken or the PDF is
  // destroyed). The writer keeps them, as it
  // never frees memory that the drafting thread allocated: a thread that
  // frees into another thread's allocator arena takes that arena's lock, on
  // which the drafting threads of a batch would otherwise contend. The
  // caller frees them, best on the thread that drafted each.
  std::vector<PreparedPage> TakeWrittenPages();
  // A named destination on the current page; the all-zero rectangle views
  // the whole page (see navigation.cpp for the other views).
  void AddAnchor(std::string_view name, const Rect& rect);
  // A link annotation on the current page: "#name" jumps to a named
  // destination, anything else is a URI.
  void AddLink(std::string_view target, const Rect& rect);
  // An outline entry (level 0 at the top) pointing at the current page at
  // height y (mm; 0 views the whole page).
  void AddOutline(std::string_view title, int level, double y);
  // Writes the last page, the names, the outlines, objects 1-3, the
  // cross-reference section and the trailer. Answers the first write error.
  [[nodiscard]] base::Status Close();
  // After a Close that succeeded: how the file ends; none before.
  std::optional<WrittenEnd> End() const;

 private:
  std::unique_ptr<pdfWriter> w_;
  std::unique_ptr<Options> ownOpts_;
  Options* opts_;
  double width_, height_;
  std::shared_ptr<const GlyphCodes> codes_;  // the last taken
  bool closed_ = false;
};

// A PDF writer of a fresh document (see the constructor).
std::unique_ptr<PDF> New(Output& out, Options* opts, double width, double height);

// The byte form of a PDF name: "/" and the text, with bytes outside
// 0x21-0x7E and the delimiters ( ) < > [ ] { } / % # written as #XX.
std::string NameText(std::string_view name);

// A canvas Writer: the canvas as a one-page PDF of its size with the given
// options (nullptr: the defaults).
Writer CanvasWriter(const Options* opts = nullptr);

}  // namespace folivant::canvas::pdfwriter
