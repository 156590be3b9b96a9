#include "platform/pdf/document.h"

#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QUtil.hh>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <utility>

#include "base/fmt.h"
#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {

Document::Document(std::shared_ptr<Rep> rep) : rep_(std::move(rep)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

void OrderQPDFFirstUse() {
  // Every QPDF shares the library's default logger, made on first use. Making
  // it here once, behind our own guard, orders that first use before every
  // other thread's (the library's own guard is invisible to the thread
  // sanitizer, which would otherwise see the logger's count as a race).
  static const bool loggerMade = (QPDFLogger::defaultLogger(), true);
  (void)loggerMade;
}

std::unique_ptr<QPDF> NewQuietQPDF() {
  OrderQPDFFirstUse();
  auto q = std::make_unique<QPDF>();
  q->setSuppressWarnings(true);
  return q;
}

namespace {

// The file's bytes from the start, read without moving its position.
base::Result<std::string> readWhole(int fd, std::string_view name) {
  std::string data;
  char buf[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::Unexpected(base::Errorf("read %s: %s", name, std::strerror(errno)));
    }
    if (n == 0) return data;
    data.append(buf, static_cast<size_t>(n));
    at += n;
  }
}

// The plain open through `process`, then recovery when asked for.
base::Result<Document> openWith(const std::function<void(Document::Rep&)>& process,
                                const std::function<base::Result<std::string>()>& bytes, std::string_view name,
                                const ReadOptions& options, const std::function<Document(std::shared_ptr<Document::Rep>)>& make) {
  std::shared_ptr<Document::Rep> rep;
  std::optional<base::Error> failed;
  try {
    rep = std::make_shared<Document::Rep>();
    rep->qpdf = NewQuietQPDF();
    process(*rep);
  } catch (const std::exception& e) {
    rep.reset();
    failed = LibraryError(e);
  } catch (...) {
    rep.reset();
    failed = base::Error("unknown PDF library failure");
  }
  if (options.Recover) {
    return Catch([&]() -> base::Result<Document> {
      FV_ASSIGN_OR_RETURN(rep, RecoverOpen(bytes, name, std::move(rep), failed));
      return make(std::move(rep));
    });
  }
  if (failed) return base::Unexpected(*failed);
  return make(std::move(rep));
}

}  // namespace

base::Result<Document> Document::FromBytes(std::string_view data, const ReadOptions& options) {
  return openWith(
      [&](Rep& rep) {
        rep.data.assign(data);
        rep.qpdf->processMemoryFile("PDF data", rep.data.data(), rep.data.size(),
                                    options.Password.empty() ? nullptr : options.Password.c_str());
      },
      [&]() -> base::Result<std::string> { return std::string(data); }, "PDF data", options,
      [](std::shared_ptr<Rep> rep) { return Document(std::move(rep)); });
}

base::Result<Document> Document::FromFile(int fd, std::string_view name, const ReadOptions& options) {
  return openWith(
      [&](Rep& rep) {
        int dup = ::dup(fd);
        if (dup < 0) throw std::runtime_error(base::Sprintf("dup %s: %s", name, std::strerror(errno)));
        rep.qpdf->processInputSource(NewFileSource(dup, std::string(name)),
                                     options.Password.empty() ? nullptr : options.Password.c_str());
      },
      [&]() { return readWhole(fd, name); }, name, options,
      [](std::shared_ptr<Rep> rep) { return Document(std::move(rep)); });
}

base::Result<Document> Document::Empty() {
  return Catch([&]() -> base::Result<Document> {
    auto rep = std::make_shared<Rep>();
    rep->qpdf = NewQuietQPDF();
    rep->qpdf->emptyPDF();
    return Document(std::move(rep));
  });
}

base::Result<Value> ToValue(QPDFObjectHandle h, int depth) {
  if (depth > kMaxValueDepth) return base::Unexpected(base::Error("objects nested too deeply"));
  if (depth > 0 && h.isIndirect()) return Value::Reference({h.getObjectID(), h.getGeneration()});
  if (h.isBool()) return Value::Bool(h.getBoolValue());
  if (h.isInteger()) return Value::Integer(h.getIntValue());
  if (h.isReal()) return Value::Real(h.getNumericValue());
  if (h.isName()) {
    std::string n = h.getName();
    return Value::Name(n.empty() ? n : n.substr(1));
  }
  if (h.isString()) {
    std::string s = h.getStringValue();
    bool printable = true;
    for (unsigned char c : s) {
      if (c < 0x20 || c > 0x7e) {
        printable = false;
        break;
      }
    }
    return Value::String(std::move(s), !printable);
  }
  if (h.isArray()) {
    std::vector<Value> items;
    items.reserve(static_cast<size_t>(std::max(0, h.getArrayNItems())));
    for (QPDFObjectHandle item : h.aitems()) {
      FV_ASSIGN_OR_RETURN(Value v, ToValue(item, depth + 1));
      items.push_back(std::move(v));
    }
    return Value::Array(std::move(items));
  }
  if (h.isDictionary() || h.isStream()) {
    QPDFObjectHandle dict = h.isStream() ? h.getDict() : h;
    Value::Dict entries;
    // The library's map in one copy (its item iterator lists the keys
    // twice and looks each one up); entries that are or lead to null are
    // left out, as its key list leaves them. Keys come in order.
    for (auto& [key, item] : dict.getDictAsMap()) {
      if (item.isNull()) continue;
      FV_ASSIGN_OR_RETURN(Value v, ToValue(item, depth + 1));
      entries.emplace_hint(entries.end(), key.substr(1), std::move(v));
    }
    return Value::Dictionary(std::move(entries));
  }
  return Value::Null();
}

std::optional<Ref> Document::RootRef() const {
  QPDFObjectHandle root = rep_->qpdf->getTrailer().getKey("/Root");
  if (!root.isIndirect()) return std::nullopt;
  // A reference to an object the file does not hold is no root: an update
  // written on it would leave a file without a catalog.
  try {
    if (root.isNull()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return Ref{root.getObjectID(), root.getGeneration()};
}

std::optional<Value> Document::InfoEntry() const {
  QPDFObjectHandle info = rep_->qpdf->getTrailer().getKey("/Info");
  if (info.isIndirect()) return Value::Reference({info.getObjectID(), info.getGeneration()});
  if (info.isDictionary()) {
    auto v = ToValue(info, 0);
    if (v) return *v;
  }
  return std::nullopt;
}

std::optional<Value> Document::ID() const {
  QPDFObjectHandle id = rep_->qpdf->getTrailer().getKey("/ID");
  if (id.isNull()) return std::nullopt;
  auto v = ToValue(id, 0);
  if (!v) return std::nullopt;
  return *v;
}

std::optional<Ref> Document::EncryptRef() const {
  QPDFObjectHandle e = rep_->qpdf->getTrailer().getKey("/Encrypt");
  if (!e.isIndirect()) return std::nullopt;
  return Ref{e.getObjectID(), e.getGeneration()};
}

bool Document::Encrypted() const { return rep_->qpdf->isEncrypted(); }

int64_t Document::TrailerSize() const {
  QPDFObjectHandle size = rep_->qpdf->getTrailer().getKey("/Size");
  return size.isInteger() ? size.getIntValue() : 0;
}

int Document::HighestObjectNumber() const {
  // The library's count is the highest object number it knows of. A damaged
  // file can make it hold a negative number too (a reference such as
  // "-4 0 R" that was followed), and then its count throws instead of
  // answering: the cross-reference table, which holds only the numbers the
  // file defines, gives the answer then.
  try {
    return static_cast<int>(rep_->qpdf->getObjectCount());
  } catch (const std::exception&) {
  }
  int highest = 0;
  try {
    for (const auto& [og, entry] : rep_->qpdf->getXRefTable()) highest = std::max(highest, og.getObj());
  } catch (const std::exception&) {
  }
  return highest;
}

base::Result<Value> Document::Object(Ref ref) const {
  return Catch([&]() -> base::Result<Value> { return ToValue(rep_->qpdf->getObjectByID(ref.Num, ref.Gen), 0); });
}

std::optional<std::string> Document::TextOf(const Value& v) const {
  if (v.kind() == Value::Kind::String) return QPDFObjectHandle::newString(v.AsText()).getUTF8Value();
  if (v.kind() == Value::Kind::Reference) {
    try {
      QPDFObjectHandle h = rep_->qpdf->getObjectByID(v.AsRef().Num, v.AsRef().Gen);
      if (h.isString()) return h.getUTF8Value();
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

base::Status Document::Validate() const {
  return Catch([&]() -> base::Status {
    QPDFObjectHandle root = rep_->qpdf->getRoot();
    if (!root.isDictionary()) return base::Unexpected(base::Error("the catalog is not a dictionary"));
    if (!root.getKey("/Pages").isDictionary()) return base::Unexpected(base::Error("the catalog has no page tree"));
    (void)rep_->qpdf->getAllPages();
    return base::Ok();
  });
}

}  // namespace folivant::platform::pdf
