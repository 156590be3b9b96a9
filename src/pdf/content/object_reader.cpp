// PDFObjectReader on the document layer (src/platform/pdf), the one place
// the PDF processing library is called: stream content is decoded with the
// layer's bounded decoding, which gives up at the caller's limit, so a small
// compressed stream cannot expand into an unbounded allocation.
#include "pdf/content/object_reader.h"

#include "pdf/content/document_reader.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {
namespace {

base::Error tooLarge(std::size_t limit) {
  return base::Errorf("decoded stream exceeds %d bytes", static_cast<long long>(limit));
}

// The layer's limit failure in this reader's words; other failures pass.
base::Error limitOr(const base::Error& err, std::size_t limit) {
  if (base::As<platform::pdf::StreamLimitExceeded>(err) != nullptr) return tooLarge(limit);
  return err;
}

}  // namespace

struct PDFObjectReader::Rep {
  platform::pdf::Document doc;
};

PDFObjectReader::PDFObjectReader(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
PDFObjectReader::PDFObjectReader(PDFObjectReader&&) noexcept = default;
PDFObjectReader& PDFObjectReader::operator=(PDFObjectReader&&) noexcept = default;
PDFObjectReader::~PDFObjectReader() = default;

base::Result<PDFObjectReader> PDFObjectReader::FromBytes(std::string_view data) {
  FV_ASSIGN_OR_RETURN(platform::pdf::Document doc, platform::pdf::Document::FromBytes(data));
  return PDFObjectReader(std::make_unique<Rep>(Rep{std::move(doc)}));
}

base::Result<Value> PDFObjectReader::Resolve(const Value& v) const {
  return DocumentObjectReader(rep_->doc).Resolve(v);
}

base::Result<std::string> PDFObjectReader::StreamData(const Value& v, std::size_t limit) const {
  if (v.kind() != Value::Kind::Reference) return base::Unexpected(base::Error("not a stream"));
  auto data = DocumentObjectReader(rep_->doc).StreamData(v, limit);
  if (!data) return base::Unexpected(limitOr(data.error(), limit));
  return data;
}

base::Result<int> PDFObjectReader::PageCount() const { return rep_->doc.PageCount(); }

namespace {

base::Status checkPage(const platform::pdf::Document& doc, int number) {
  FV_ASSIGN_OR_RETURN(int count, doc.PageCount());
  if (number < 1 || number > count) return base::Unexpected(base::Errorf("page %d out of range", number));
  return base::Ok();
}

}  // namespace

base::Result<Value> PDFObjectReader::PageResources(int number) const {
  FV_TRY(checkPage(rep_->doc, number));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes page, rep_->doc.PageAttributesOf(number));
  return page.Resources;
}

base::Result<std::string> PDFObjectReader::PageContent(int number, std::size_t limit) const {
  FV_TRY(checkPage(rep_->doc, number));
  auto content = rep_->doc.PageContent(number, limit);
  if (!content) return base::Unexpected(limitOr(content.error(), limit));
  return content->value_or(std::string());
}

}  // namespace folivant::pdf
