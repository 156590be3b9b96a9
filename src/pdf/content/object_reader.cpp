// PDFObjectReader on the PDF processing library. Stream content is decoded
// into a counting pipeline that gives up at the caller's limit, so a small
// compressed stream cannot expand into an unbounded allocation.
#include "pdf/content/object_reader.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <exception>
#include <stdexcept>

namespace folivant::pdf {

namespace {

// As deep as the document layer converts.
constexpr int kMaxDepth = 64;

template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::exception& e) {
    return base::Unexpected(base::Error(e.what()));
  } catch (...) {
    return base::Unexpected(base::Error("unknown PDF library failure"));
  }
}

base::Result<Value> toValue(QPDFObjectHandle h, int depth) {
  if (depth > kMaxDepth) return base::Unexpected(base::Error("objects nested too deeply"));
  if (depth > 0 && h.isIndirect()) return Value::Reference({h.getObjectID(), h.getGeneration()});
  if (h.isBool()) return Value::Bool(h.getBoolValue());
  if (h.isInteger()) return Value::Integer(h.getIntValue());
  if (h.isReal()) return Value::Real(h.getNumericValue());
  if (h.isName()) {
    std::string n = h.getName();
    return Value::Name(n.empty() ? n : n.substr(1));
  }
  if (h.isString()) return Value::String(h.getStringValue());
  if (h.isArray()) {
    std::vector<Value> items;
    for (QPDFObjectHandle item : h.aitems()) {
      FV_ASSIGN_OR_RETURN(Value v, toValue(item, depth + 1));
      items.push_back(std::move(v));
    }
    return Value::Array(std::move(items));
  }
  if (h.isDictionary() || h.isStream()) {
    QPDFObjectHandle dict = h.isStream() ? h.getDict() : h;
    Value::Dict entries;
    for (auto& [key, item] : dict.ditems()) {
      if (item.isNull() && !item.isIndirect()) continue;
      FV_ASSIGN_OR_RETURN(Value v, toValue(item, depth + 1));
      entries.emplace(key.substr(1), std::move(v));
    }
    return Value::Dictionary(std::move(entries));
  }
  return Value::Null();
}

// Collects bytes up to a limit; one byte more marks the data as too large.
class BoundedSink final : public Pipeline {
 public:
  explicit BoundedSink(std::size_t limit) : Pipeline("bounded content", nullptr), limit_(limit) {}
  void write(unsigned char const* data, size_t len) override {
    if (exceeded_) return;
    if (len > limit_ - out_.size()) {
      exceeded_ = true;
      throw std::length_error("decoded stream exceeds its limit");
    }
    out_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool exceeded() const { return exceeded_; }
  std::string take() { return std::move(out_); }

 private:
  std::size_t limit_;
  std::string out_;
  bool exceeded_ = false;
};

base::Error tooLarge(std::size_t limit) {
  return base::Errorf("decoded stream exceeds %d bytes", static_cast<long long>(limit));
}

}  // namespace

struct PDFObjectReader::Rep {
  std::string data;
  QPDF qpdf;
};

PDFObjectReader::PDFObjectReader(std::unique_ptr<Rep> rep) : rep_(std::move(rep)) {}
PDFObjectReader::PDFObjectReader(PDFObjectReader&&) noexcept = default;
PDFObjectReader& PDFObjectReader::operator=(PDFObjectReader&&) noexcept = default;
PDFObjectReader::~PDFObjectReader() = default;

base::Result<PDFObjectReader> PDFObjectReader::FromBytes(std::string_view data) {
  return guarded([&]() -> base::Result<PDFObjectReader> {
    auto rep = std::make_unique<Rep>();
    rep->data.assign(data);
    rep->qpdf.setSuppressWarnings(true);
    rep->qpdf.processMemoryFile("content", rep->data.data(), rep->data.size());
    return PDFObjectReader(std::move(rep));
  });
}

base::Result<Value> PDFObjectReader::Resolve(const Value& v) const {
  if (v.kind() != Value::Kind::Reference) return v;
  return guarded([&]() -> base::Result<Value> {
    QPDFObjectHandle h = rep_->qpdf.getObject(v.AsRef().Num, v.AsRef().Gen);
    return toValue(h, 0);
  });
}

base::Result<std::string> PDFObjectReader::StreamData(const Value& v, std::size_t limit) const {
  if (v.kind() != Value::Kind::Reference) return base::Unexpected(base::Error("not a stream"));
  BoundedSink sink(limit);
  auto r = guarded([&]() -> base::Result<bool> {
    QPDFObjectHandle h = rep_->qpdf.getObject(v.AsRef().Num, v.AsRef().Gen);
    if (!h.isStream()) return base::Unexpected(base::Error("not a stream"));
    bool attempted = false;
    return h.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, true, false);
  });
  if (sink.exceeded()) return base::Unexpected(tooLarge(limit));
  if (!r) return base::Unexpected(r.error());
  if (!*r) return base::Unexpected(base::Error("stream data does not decode"));
  return sink.take();
}

base::Result<int> PDFObjectReader::PageCount() const {
  return guarded([&]() -> base::Result<int> {
    return static_cast<int>(QPDFPageDocumentHelper(rep_->qpdf).getAllPages().size());
  });
}

namespace {

base::Result<QPDFPageObjectHelper> pageAt(QPDF& q, int number) {
  std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(q).getAllPages();
  if (number < 1 || static_cast<std::size_t>(number) > pages.size())
    return base::Unexpected(base::Errorf("page %d out of range", number));
  return pages[static_cast<std::size_t>(number - 1)];
}

}  // namespace

base::Result<Value> PDFObjectReader::PageResources(int number) const {
  return guarded([&]() -> base::Result<Value> {
    FV_ASSIGN_OR_RETURN(QPDFPageObjectHelper page, pageAt(rep_->qpdf, number));
    QPDFObjectHandle res = page.getAttribute("/Resources", false);
    if (res.isNull()) return Value::Null();
    return toValue(res, 0);
  });
}

base::Result<std::string> PDFObjectReader::PageContent(int number, std::size_t limit) const {
  BoundedSink sink(limit);
  auto r = guarded([&]() -> base::Result<bool> {
    FV_ASSIGN_OR_RETURN(QPDFPageObjectHelper page, pageAt(rep_->qpdf, number));
    page.pipeContents(&sink);
    return true;
  });
  if (sink.exceeded()) return base::Unexpected(tooLarge(limit));
  if (!r) return base::Unexpected(r.error());
  return sink.take();
}

}  // namespace folivant::pdf
