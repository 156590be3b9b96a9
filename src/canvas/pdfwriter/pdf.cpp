// PDF: the renderer callers hold, over the file writer and its page writer.
#include "canvas/pdfwriter/pdf.h"

#include <ostream>

#include "base/files.h"
#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/pdf_text.h"

namespace folivant::canvas::pdfwriter {

// Forwards drawing, navigation and metadata calls to a pdfWriter and its current page, and moves
// pages drafted elsewhere into the document. PreparePage replays a canvas through a drafter into a
// page writer that has no document, using the same renderPath and renderText helpers as PDF. That
// page records the fonts and images it used, and SetPage later turns those records into object
// numbers and swaps the page in. GlyphCodesNow links the two: its snapshot fixes the codes a draft
// starts from, and SetPage checks that they still hold.
const Options& DefaultOptions() {
  static const Options defaults;
  return defaults;
}

base::Status StringOutput::Write(std::string_view bytes) {
  bytes_ += bytes;
  return base::Ok();
}

base::Status FdOutput::Write(std::string_view bytes) { return base::WriteAll(fd_, bytes); }

// Success means the stream accepted the bytes; it may still buffer them. The failed state is
// sticky, so a stream that had failed earlier is reported here too.
base::Status StreamOutput::Write(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out_) return base::Unexpected(base::Error("write: stream failed"));
  return base::Ok();
}

PDF::PDF(Output& out, Options* opts, double width, double height)
    : w_(std::make_unique<pdfWriter>(out)), opts_(opts), width_(width), height_(height) {
  if (opts_ == nullptr) {
    // A private copy, because SetImageEncoding writes through opts_ and the shared defaults must
    // not change.
    ownOpts_ = std::make_unique<Options>(DefaultOptions());
    opts_ = ownOpts_.get();
  }
  w_->NewPage(width, height);
  w_->SetCompression(opts_->Compress);
  w_->SetFontSubsetting(opts_->SubsetFonts);
}

PDF::~PDF() = default;

std::unique_ptr<PDF> New(Output& out, Options* opts, double width, double height) {
  return std::make_unique<PDF>(out, opts, width, height);
}

void PDF::SetImageStreams(ImageStreams* cache) { w_->imageStreams = cache; }

void PDF::RenderImage(const Image& img, const Matrix& m) {
  if (closed_) return;
  // The encoding is read from the options record for each image, so a change applies from the next
  // image on.
  w_->page->DrawImage(img, opts_->ImageEncoding, m);
}

void PDF::RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) {
  if (closed_ || !text) return;
  renderText(*this, *w_->page, *text, m);
}

void PDF::RenderPath(const Path& path, const Style& style, const Matrix& m) {
  if (closed_) return;
  renderPath(*this, *w_->page, path, style, m);
}

GroupMode PDF::BeginGroup(double opacity, const Rect& box) {
  if (closed_) return GroupMode::Decline;
  w_->page->BeginGroup(opacity, box);
  return GroupMode::Composite;
}

void PDF::EndGroup() {
  if (closed_) return;
  w_->page->EndGroup();
}

void PDF::SetImageEncoding(ImageEncoding enc) { opts_->ImageEncoding = enc; }

void PDF::SetInfo(std::string_view title, std::string_view subject, std::string_view keywords,
                  std::string_view author, std::string_view creator) {
  w_->SetTitle(title);
  w_->SetSubject(subject);
  w_->SetKeywords(keywords);
  w_->SetAuthor(author);
  w_->SetCreator(creator);
}

void PDF::SetProducer(std::string_view producer) { w_->producer = producer; }

void PDF::SetInfoString(std::string_view key, std::string_view bytes) {
  w_->infoStrings.insert_or_assign(std::string(key), std::string(bytes));
}

void PDF::SetLang(std::string_view lang) { w_->SetLang(lang); }

void PDF::NewPage(double width, double height) {
  if (closed_) return;
  w_->NewPage(width, height);
}

void PDF::AddAnchor(std::string_view name, const Rect& r) {
  if (closed_) return;
  w_->page->AddAnchor(name, r.X0, r.Y0, r.X1, r.Y1);
}

void PDF::AddLink(std::string_view target, const Rect& r) {
  if (closed_) return;
  w_->page->AddLink(target, r.X0, r.Y0, r.X1, r.Y1);
}

void PDF::AddOutline(std::string_view title, int level, double y) {
  if (closed_) return;
  w_->page->AddOutline(title, level, y);
}

base::Status PDF::Close() {
  if (closed_) return base::Unexpected(base::Error("PDF already closed"));
  // Set before the writer closes, so a Close that fails cannot be repeated: the second call
  // reports "PDF already closed", not the first error.
  closed_ = true;
  return w_->Close();
}

// The total number of codes serves as the snapshot's version. With fonts at 5 and 8 codes the
// total is 13; one new glyph makes it 14 and the map is copied again. An older snapshot is left
// untouched for the drafts still holding it.
std::shared_ptr<const GlyphCodes> PDF::GlyphCodesNow() {
  size_t glyphs = 0;
  for (const auto& [font, sub] : w_->fonts.fontSubset) glyphs += sub.List().size();
  if (!codes_ || codes_->glyphs_ != glyphs) {
    auto c = std::make_shared<GlyphCodes>();
    c->owner_ = w_.get();
    c->glyphs_ = glyphs;
    c->fonts_ = w_->fonts.fontSubset;
    codes_ = std::move(c);
  }
  return codes_;
}

bool PDF::SetPage(PreparedPage& prepared) {
  if (closed_ || !prepared.page_) return false;
  pdfPageWriter& pw = *prepared.page_;
  pageDraft& d = *pw.draft;
  pdfFontTables& fonts = w_->fonts;
  // The glyphs new to the page were numbered on from the codes it was
  // given (none: the codes of a document that has given none); the
  // document must not have numbered others since.
  if (d.codes && d.codes->owner_ != w_.get()) return false;
  // These checks come before the first write, so a refusal leaves the document as it was. A code
  // is a glyph's index in its font's list: a page drafted when the list held 12 glyphs gave its
  // new ones codes 12, 13 and so on, which are taken if the list has grown since.
  for (const auto& [font, c] : d.fonts) {
    if (c.addedList.empty()) continue;
    const auto it = fonts.fontSubset.find(font);
    // A font the document has not used counts as 1, for glyph 0, which has code 0.
    const size_t now = it == fonts.fontSubset.end() ? 1 : it->second.List().size();
    if (now != c.baseSize) return false;
  }

  // Objects are numbered and written in the order drawing the page here
  // would have met them.
  for (draftUse& u : d.uses) {
    if (u.font) {
      // For an embedded font this also creates the subsetter that the at() lookup further down
      // relies on; at() throws if there is none.
      const int64_t obj = getFont(*w_, u.font, u.vertical, u.standard);
      if (pw.resources.Find("Font") == nullptr) pw.resources.Set("Font", Dict{});
      pw.resources.Find("Font")->As<Dict>()->Set(u.name, Ref{obj});
      continue;
    }
    int64_t ref = 0;
    // Images are shared by digest, and 0 means not written yet. A digest added below is found
    // again by a later use on the same page.
    if (int64_t known = w_->imageObjects.Find(u.digest); known != 0) {
      ref = known;
    } else {
      // Built from copies: the drafted streams stay with the page (see
      // TakeWrittenPages).
      pdfPageWriter::ImageObject o;
      if (u.streams) {
        o = pdfPageWriter::losslessImage(u.width, u.height, *u.streams);
      } else {
        o.image = *u.image;
        o.mask = u.mask;
      }
      // The mask goes out first, because the image's dictionary needs its object number.
      if (o.mask) o.image.dict.Set("SMask", Ref{w_->writeObject(std::move(*o.mask))});
      ref = w_->writeObject(std::move(o.image));
      w_->imageObjects.Add(u.digest, ref);
    }
    if (pw.resources.Find("XObject") == nullptr) pw.resources.Set("XObject", Dict{});
    pw.resources.Find("XObject")->As<Dict>()->Set(u.name, Ref{ref});
  }
  for (const auto& [font, c] : d.fonts) {
    FontSubsetter& sub = fonts.fontSubset.at(font);
    // Get must run in the order of addedList, so that each glyph receives the code already written
    // in the page's content.
    for (uint16_t g : c.addedList) sub.Get(g);
    // insert leaves existing entries alone, so a text already recorded for a glyph wins over the
    // page's.
    if (!c.texts.empty()) fonts.glyphTexts[font].insert(c.texts.begin(), c.texts.end());
  }
  d.codes.reset();
  pw.pdf = w_.get();
  // Annotations already added to the current page carry over. They must be moved before the next
  // line destroys that page.
  pw.annots = std::move(w_->page->annots);
  w_->page = std::move(prepared.page_);
  return true;
}

std::optional<WrittenEnd> PDF::End() const { return w_->end; }

std::vector<PreparedPage> PDF::TakeWrittenPages() {
  std::vector<PreparedPage> out;
  out.reserve(w_->written.size());
  for (auto& page : w_->written) {
    out.emplace_back();
    out.back().page_ = std::move(page);
  }
  // The moved-from pointers are null; left in place, they would come back as empty pages on the
  // next call.
  w_->written.clear();
  return out;
}

// Defaulted here rather than in the header, where pdfPageWriter is incomplete and unique_ptr could
// not delete it.
PreparedPage::PreparedPage() = default;
PreparedPage::PreparedPage(PreparedPage&&) noexcept = default;
PreparedPage& PreparedPage::operator=(PreparedPage&&) noexcept = default;
PreparedPage::~PreparedPage() = default;

namespace {

// Draws into a page writer of no document.
class pageDrafter final : public Renderer {
 public:
  pageDrafter(pdfPageWriter& pw, int enc) : pw_(pw), enc_(enc) {}
  void RenderImage(const Image& img, const Matrix& m) override { pw_.DrawImage(img, enc_, m); }
  void RenderPath(const Path& path, const Style& style, const Matrix& m) override {
    renderPath(*this, pw_, path, style, m);
  }
  void RenderText(const std::shared_ptr<const Text>& text, const Matrix& m) override {
    if (text) renderText(*this, pw_, *text, m);
  }
  // The drafted page's own size, whereas PDF::Size keeps the size given at construction.
  std::pair<double, double> Size() const override { return {pw_.width, pw_.height}; }
  GroupMode BeginGroup(double opacity, const Rect& box) override {
    pw_.BeginGroup(opacity, box);
    return GroupMode::Composite;
  }
  void EndGroup() override { pw_.EndGroup(); }

 private:
  pdfPageWriter& pw_;
  int enc_;
};

}  // namespace

PreparedPage PreparePage(const Canvas& c, std::shared_ptr<const GlyphCodes> codes, const Options& opts,
                         ImageStreams* images) {
  PreparedPage out;
  out.page_ = std::make_unique<pdfPageWriter>(nullptr, c.W, c.H);
  pdfPageWriter& pw = *out.page_;
  pw.draft = std::make_unique<pageDraft>();
  // The page shares ownership of the snapshot until SetPage releases it, so the caller may drop
  // its own pointer.
  pw.draft->codes = std::move(codes);
  pw.draft->compress = opts.Compress;
  pw.draft->imageStreams = images;
  pw.openContent();
  pageDrafter r(pw, opts.ImageEncoding);
  c.RenderTo(r);
  pw.finishDraft();
  return out;
}

std::string NameText(std::string_view name) {
  std::string s;
  appendName(s, name);
  return s;
}

Writer CanvasWriter(const Options* opts) {
  // Copied now, so the returned Writer does not depend on opts staying alive.
  const Options o = opts ? *opts : DefaultOptions();
  return [o](std::ostream& out, const Canvas& c) -> base::Status {
    // Each call gets its own mutable record, since PDF takes a non-const pointer. The record and
    // the sink are declared before pdf and so outlive it.
    Options copy = o;
    StreamOutput sink(out);
    PDF pdf(sink, &copy, c.W, c.H);
    c.RenderTo(pdf);
    return pdf.Close();
  };
}

}  // namespace folivant::canvas::pdfwriter
