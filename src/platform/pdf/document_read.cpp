// Reading a document for import: dereferencing, bounded stream decoding,
// pages with inherited attributes and merged resources, page content.
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "base/fmt.h"
#include "platform/pdf/document.h"
#include "platform/pdf/document_p.h"
#include "platform/pdf/filters.h"

namespace folivant::platform::pdf {

std::string StreamLimitExceeded::Error() const {
  return base::Sprintf("decoded stream exceeds the %d byte limit", static_cast<int64_t>(Limit));
}

namespace {

// The longest chain of references Resolve follows.
constexpr int kMaxReferenceChain = 32;

struct LimitHit : std::runtime_error {
  LimitHit() : std::runtime_error("decoded stream limit reached") {}
};

// Pages of a buffer about to be written, mapped by one call instead of a
// fault a page (each fault costs some microseconds, and a large stream's
// buffer is fresh memory). A kernel without the call leaves them to the
// faults as before.
void prefault(char* p, std::size_t n) {
#if defined(MADV_POPULATE_WRITE)
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n) & ~(page - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
  (void)p, (void)n;
#endif
}

// Collects decoded bytes up to a limit; one byte more drops them all and
// stops the decoder (qpdf turns the exception into a failed decode), so a
// stream that inflates without end never costs more than limit + 1 bytes.
// With a want, the sink stops the decoder as soon as it holds that many
// bytes: the data after them are never decoded.
class BoundedSink : public Pipeline {
 public:
  explicit BoundedSink(std::size_t limit, std::size_t want = SIZE_MAX)
      : Pipeline("bounded sink", nullptr), limit_(limit), want_(want) {}
  void write(unsigned char const* data, size_t len) override {
    // Run-length and other decoders hand over a byte at a time, up to the
    // whole limit: such a byte takes one compare and a store.
    if (len == 1 && out_.size() < quickEnd_) {
      out_.push_back(static_cast<char>(*data));
      return;
    }
    writeChecked(data, len);
  }
  void finish() override {}

  // Room for `n` bytes ahead of the writes: a hint, so at most the limit
  // and 64 MiB (a damaged file's /Length may be anything), and `room` more.
  void reserve(std::size_t n, std::size_t room) {
    out_.reserve(std::min({n, limit_, std::size_t{64} << 20}) + room);
    reserved_ = true;
    quickEnd_ = 0;
  }
  bool over() const { return over_; }
  bool enough() const { return enough_; }
  std::size_t size() const { return out_.size(); }
  std::string take() {
    quickEnd_ = 0;
    return std::move(out_);
  }

 private:
  // Out of line, so that the quick path above saves no registers.
  [[gnu::noinline]] void writeChecked(unsigned char const* data, size_t len) {
    quickEnd_ = 0;
    if (over_ || enough_) throw LimitHit();
    if (want_ <= limit_ && len >= want_ - out_.size()) {
      out_.append(reinterpret_cast<const char*>(data), want_ - out_.size());
      enough_ = true;
      throw LimitHit();
    }
    if (len > limit_ - out_.size()) {
      over_ = true;
      std::string().swap(out_);
      throw LimitHit();
    }
    mapAhead(len);
    out_.append(reinterpret_cast<const char*>(data), len);
    quickEnd_ = quickLimit();
  }
  static constexpr std::size_t kMapStep = std::size_t{1} << 20;
  // A large reserved buffer's pages mapped a step at a time ahead of the
  // next `len` bytes, never a step past the bytes written, whatever the
  // /Length that sized the buffer said. A growing buffer is left alone.
  void mapAhead(std::size_t len) {
    if (!reserved_) return;
    if (out_.data() != mappedIn_) mappedIn_ = out_.data(), mapped_ = 0;
    const std::size_t end = out_.size() + len;
    if (out_.capacity() < kMapStep || end <= mapped_ || end > out_.capacity()) return;
    const std::size_t upto = std::min(out_.capacity(), std::max(end, mapped_ + kMapStep));
    prefault(out_.data() + mapped_, upto - mapped_);
    mapped_ = upto;
  }

  // The size below which one more byte needs none of write's checks: it
  // stays under the limit and short of the want, fits the buffer's room
  // without moving it, and lands in pages already mapped.
  std::size_t quickLimit() const {
    std::size_t end = std::min(limit_, out_.capacity());
    if (want_ <= limit_) end = std::min(end, want_ == 0 ? 0 : want_ - 1);
    if (reserved_ && out_.capacity() >= kMapStep) end = std::min(end, mapped_);
    return end;
  }

  std::size_t limit_;
  std::size_t want_;
  std::size_t quickEnd_ = 0;  // see quickLimit; 0 until a write sets it
  bool reserved_ = false;
  const char* mappedIn_ = nullptr;  // the buffer mapped_ counts in
  std::size_t mapped_ = 0;          // bytes of it whose pages are mapped
  bool over_ = false;
  bool enough_ = false;
  std::string out_;
};

base::Error limitError(std::size_t limit) {
  return base::MakeTyped(StreamLimitExceeded{limit}, StreamLimitExceeded{limit}.Error(), {ErrStreamDecode});
}

base::Error decodeError(std::string message) { return base::Error(std::move(message), {ErrStreamDecode}); }

// Pipes one stream's decoded data into `sink`.
base::Status pipeDecoded(QPDFObjectHandle stream, BoundedSink& sink, std::size_t limit) {
  bool attempted = false;
  bool ok = false;
  try {
    ok = stream.pipeStreamData(&sink, &attempted, 0, qpdf_dl_specialized, /*suppress_warnings=*/true);
  } catch (const LimitHit&) {
    ok = false;
  } catch (const std::exception& e) {
    if (sink.enough()) return base::Ok();
    if (sink.over()) return base::Unexpected(limitError(limit));
    return base::Unexpected(decodeError(e.what()));
  }
  if (sink.enough()) return base::Ok();
  if (sink.over()) return base::Unexpected(limitError(limit));
  if (!ok) return base::Unexpected(decodeError("stream data could not be decoded"));
  if (!attempted) return base::Unexpected(decodeError("stream uses a filter that cannot be decoded"));
  return base::Ok();
}

// One stream's data as stored, before any filter, up to `limit` bytes, in
// a string with room for `room(size)` bytes more.
base::Result<std::string> storedData(QPDFObjectHandle stream, std::size_t limit,
                                     std::size_t (*room)(std::size_t) = nullptr) {
  BoundedSink raw(limit);
  // /Length sizes the string once instead of growing it by doubling.
  if (QPDFObjectHandle length = stream.getDict().getKey("/Length"); length.isInteger() && length.getIntValue() > 0) {
    const auto n = static_cast<std::size_t>(length.getIntValue());
    raw.reserve(n, room ? room(std::min(n, limit)) : 0);
  }
  bool ok = false;
  try {
    ok = stream.pipeStreamData(&raw, nullptr, 0, qpdf_dl_none, /*suppress_warnings=*/true);
  } catch (const LimitHit&) {
    ok = false;
  }
  if (raw.over()) return base::Unexpected(limitError(limit));
  if (!ok) return base::Unexpected(decodeError("stream data could not be read"));
  return raw.take();
}

// The full name of a filter written in full or abbreviated ("/AHx").
std::string fullFilterName(const std::string& name) {
  if (name == "/AHx") return "ASCIIHexDecode";
  if (name == "/A85") return "ASCII85Decode";
  if (name == "/Fl") return "FlateDecode";
  if (name == "/RL") return "RunLengthDecode";
  if (name == "/DCT") return "DCTDecode";
  return name.empty() ? name : name.substr(1);
}

// The stream's filters when the last one is DCTDecode or JPXDecode: the
// filters before it, in order; none otherwise.
std::optional<std::vector<std::string>> imageCodecPrefix(QPDFObjectHandle stream) {
  QPDFObjectHandle f = stream.getDict().getKey("/Filter");
  std::vector<std::string> names;
  if (f.isName()) {
    names.push_back(fullFilterName(f.getName()));
  } else if (f.isArray()) {
    for (QPDFObjectHandle item : f.aitems()) {
      if (!item.isName()) return std::nullopt;
      names.push_back(fullFilterName(item.getName()));
    }
  }
  if (names.empty() || (names.back() != "DCTDecode" && names.back() != "JPXDecode")) return std::nullopt;
  names.pop_back();
  return names;
}

base::Result<QPDFObjectHandle> pageHandle(QPDF& q, int n) {
  const std::vector<QPDFObjectHandle>& all = q.getAllPages();
  if (n < 1 || static_cast<size_t>(n) > all.size()) {
    return base::Unexpected(base::Errorf("page %d is out of range 1..%d", n, static_cast<int>(all.size())));
  }
  return all[static_cast<size_t>(n - 1)];
}

// The resources of every node from the page up to the root, merged per
// category with the nearer node's names winning.
base::Result<Value> mergedResources(QPDFObjectHandle page) {
  Value merged = Value::Dictionary();
  bool any = false;
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle node = page;
  for (int depth = 0; depth < kMaxPageTreeDepth && node.isDictionary(); ++depth) {
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
    QPDFObjectHandle res = node.getKey("/Resources");
    if (res.isDictionary()) {
      any = true;
      for (auto& [key, item] : res.ditems()) {
        if (item.isNull()) continue;
        const std::string category = key.substr(1);
        FV_ASSIGN_OR_RETURN(Value v, ToValue(item, 0));
        Value* have = merged.Entries().count(category) ? &merged.Entries().at(category) : nullptr;
        if (have == nullptr) {
          merged.Set(category, std::move(v));
        } else if (have->kind() == Value::Kind::Dictionary && v.kind() == Value::Kind::Dictionary) {
          for (auto& [name, entry] : v.Entries()) have->Entries().try_emplace(name, std::move(entry));
        }
      }
    }
    node = node.getKey("/Parent");
  }
  return any ? merged : Value::Null();
}

}  // namespace

base::Result<Value> Document::Catalog() const {
  return Catch([&]() -> base::Result<Value> {
    QPDFObjectHandle root = rep_->qpdf->getRoot();
    if (!root.isDictionary()) return base::Unexpected(base::Error("the catalog is not a dictionary"));
    return ToValue(root, 0);
  });
}

Value Document::Resolve(const Value& v) const {
  Value cur = v;
  for (int i = 0; i < kMaxReferenceChain && cur.kind() == Value::Kind::Reference; ++i) {
    auto next = Object(cur.AsRef());
    if (!next) return Value::Null();
    cur = std::move(*next);
  }
  return cur.kind() == Value::Kind::Reference ? Value::Null() : cur;
}

std::optional<std::pair<Ref, Value>> Document::StreamOf(const Value& v) const {
  if (v.kind() != Value::Kind::Reference) return std::nullopt;
  try {
    QPDFObjectHandle h = rep_->qpdf->getObjectByID(v.AsRef().Num, v.AsRef().Gen);
    if (!h.isStream()) return std::nullopt;
    auto dict = ToValue(h, 0);
    if (!dict) return std::nullopt;
    return std::make_pair(v.AsRef(), std::move(*dict));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

base::Result<std::string> Document::DecodeStream(Ref ref, std::size_t limit) const {
  return DecodeStream(ref, limit, SIZE_MAX);
}

base::Result<std::string> Document::DecodeStream(Ref ref, std::size_t limit, std::size_t want) const {
  return Catch([&]() -> base::Result<std::string> {
    QPDFObjectHandle h = rep_->qpdf->getObjectByID(ref.Num, ref.Gen);
    if (!h.isStream()) return base::Unexpected(base::Errorf("object %d %d is not a stream", ref.Num, ref.Gen));
    if (auto prefix = imageCodecPrefix(h)) {
      // Stored JPEG and JPEG 2000 data is the picture itself: handed over
      // encoded, as the callers expect, after the filters in front of it.
      FV_ASSIGN_OR_RETURN(std::string stored, storedData(h, limit));
      if (prefix->empty()) return stored;
      for (const std::string& f : *prefix) {
        if (!IsStreamingFilter(f)) return base::Unexpected(decodeError("stream uses a filter that cannot be decoded"));
      }
      auto coded = DecodeFilters(std::move(stored), *prefix, limit == SIZE_MAX ? limit : limit + 1, limit);
      if (!coded) {
        if (coded.error().Message().starts_with("decoded data exceed")) return base::Unexpected(limitError(limit));
        return base::Unexpected(decodeError(coded.error().Message()));
      }
      return std::move(*coded);
    }
    BoundedSink sink(limit, want);
    FV_TRY(pipeDecoded(h, sink, limit));
    return sink.take();
  });
}

base::Result<std::string> Document::StoredStream(Ref ref, std::size_t limit,
                                                 std::size_t (*room)(std::size_t)) const {
  return Catch([&]() -> base::Result<std::string> {
    QPDFObjectHandle h = rep_->qpdf->getObjectByID(ref.Num, ref.Gen);
    if (!h.isStream()) return base::Unexpected(base::Errorf("object %d %d is not a stream", ref.Num, ref.Gen));
    return storedData(h, limit, room);
  });
}

base::Result<PageAttributes> Document::PageAttributesOf(int n) const {
  return Catch([&]() -> base::Result<PageAttributes> {
    FV_ASSIGN_OR_RETURN(QPDFObjectHandle page, pageHandle(*rep_->qpdf, n));
    if (!page.isDictionary()) return base::Unexpected(base::Errorf("page %d is not a dictionary", n));
    PageAttributes a;
    if (page.isIndirect()) a.PageRef = Ref{page.getObjectID(), page.getGeneration()};
    FV_ASSIGN_OR_RETURN(a.Dict, ToValue(page, 0));
    FV_ASSIGN_OR_RETURN(a.Resources, mergedResources(page));
    QPDFPageObjectHelper ph(page);
    a.MediaBox = PageBoxOf(ph.getAttribute("/MediaBox", false));
    a.CropBox = PageBoxOf(ph.getAttribute("/CropBox", false));
    a.Rotation = PageRotationOf(ph.getAttribute("/Rotate", false));
    return a;
  });
}

base::Result<std::optional<std::string>> Document::PageContent(int n, std::size_t limit) const {
  return Catch([&]() -> base::Result<std::optional<std::string>> {
    FV_ASSIGN_OR_RETURN(QPDFObjectHandle page, pageHandle(*rep_->qpdf, n));
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (contents.isNull()) return std::optional<std::string>();
    std::vector<QPDFObjectHandle> streams;
    if (contents.isStream()) {
      streams.push_back(contents);
    } else if (contents.isArray()) {
      for (QPDFObjectHandle item : contents.aitems()) {
        if (item.isStream()) streams.push_back(item);
        else if (!item.isNull()) return base::Unexpected(base::Error("page contents array holds a non-stream"));
      }
    } else {
      return base::Unexpected(base::Error("page contents is neither a stream nor an array"));
    }
    BoundedSink sink(limit);
    for (size_t i = 0; i < streams.size(); ++i) {
      if (i > 0) {
        // The separator counts against the limit like any other byte.
        static const unsigned char nl = '\n';
        try {
          sink.write(&nl, 1);
        } catch (const LimitHit&) {
          return base::Unexpected(limitError(limit));
        }
      }
      FV_TRY(pipeDecoded(streams[i], sink, limit));
    }
    return std::optional<std::string>(sink.take());
  });
}

std::optional<Box> PageBoxOf(QPDFObjectHandle h) {
  if (h.isIndirect()) h = h.getQPDF().getObject(h.getObjGen());
  if (!h.isArray() || h.getArrayNItems() != 4) return std::nullopt;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = h.getArrayItem(i);
    if (!item.isNumber()) return std::nullopt;
    v[i] = item.getNumericValue();
    if (!std::isfinite(v[i])) return std::nullopt;
  }
  return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

int PageRotationOf(QPDFObjectHandle h) {
  if (h.isInteger()) return static_cast<int>(h.getIntValue() % 360);
  if (h.isReal()) {
    double r = h.getNumericValue();
    if (std::isfinite(r)) return static_cast<int>(std::fmod(std::round(r), 360.0));
  }
  return 0;
}

}  // namespace folivant::platform::pdf
