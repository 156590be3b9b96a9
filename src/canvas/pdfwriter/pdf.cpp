// PDF: the renderer callers hold, over the file writer and its page writer.
#include "canvas/pdfwriter/pdf.h"

#include <ostream>

#include "base/files.h"
#include "canvas/pdfwriter/file_writer.h"

namespace folivant::canvas::pdfwriter {

const Options& DefaultOptions() {
  static const Options defaults;
  return defaults;
}

base::Status StringOutput::Write(std::string_view bytes) {
  bytes_ += bytes;
  return base::Ok();
}

base::Status FdOutput::Write(std::string_view bytes) { return base::WriteAll(fd_, bytes); }

base::Status StreamOutput::Write(std::string_view bytes) {
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out_) return base::Unexpected(base::Error("write: stream failed"));
  return base::Ok();
}

PDF::PDF(Output& out, Options* opts, double width, double height)
    : w_(std::make_unique<pdfWriter>(out)), opts_(opts), width_(width), height_(height) {
  if (opts_ == nullptr) {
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

void PDF::SetImageEncoding(ImageEncoding enc) { opts_->ImageEncoding = enc; }

void PDF::SetInfo(std::string_view title, std::string_view subject, std::string_view keywords,
                  std::string_view author, std::string_view creator) {
  w_->SetTitle(title);
  w_->SetSubject(subject);
  w_->SetKeywords(keywords);
  w_->SetAuthor(author);
  w_->SetCreator(creator);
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
  closed_ = true;
  return w_->Close();
}

std::string NameText(std::string_view name) {
  std::string s;
  appendName(s, name);
  return s;
}

Writer CanvasWriter(const Options* opts) {
  const Options o = opts ? *opts : DefaultOptions();
  return [o](std::ostream& out, const Canvas& c) -> base::Status {
    Options copy = o;
    StreamOutput sink(out);
    PDF pdf(sink, &copy, c.W, c.H);
    c.RenderTo(pdf);
    return pdf.Close();
  };
}

}  // namespace folivant::canvas::pdfwriter
