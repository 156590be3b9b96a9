// Objects read from the file's bytes without the library keeping them.
//
// The library parses an object the first time it is read and keeps it for
// the document's life; it cannot let one go. A walk that reads tens of
// thousands of small objects once each (a page's link annotations and
// their actions) would hold them all. Where the document's bytes are in
// memory, such a walk reads each object here instead: its text is parsed
// with the library's tokenizer into a Value and nothing stays behind but a
// note, per object asked about, of whether it reads as null.
//
// The answer is the one Document::Object gives, or none, and then the
// caller reads through the library: whatever this parser does not take as
// plainly well formed (a stream, a reference as the whole object, a
// repeated key, an odd dictionary, a number out of range, an object not at
// its offset, nesting past kMaxValueDepth) is left to the library, whose
// repairs and warnings are the document's own; and so is every object of a
// document in which the library has met damage (a warning, a repair).
#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>
#include <qpdf/QPDFXRefEntry.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>

#include "platform/pdf/document_p.h"

namespace folivant::platform::pdf {

namespace {

// A reference chain longer than this is left to the library.
constexpr int kMaxChain = 32;

}  // namespace

class UncachedObjects {
 public:
  // Null where the bytes cannot be read on their own: not in memory, not
  // starting with the header (the library then shifts every offset), or
  // encrypted.
  static std::shared_ptr<UncachedObjects> For(Document::Rep& rep) {
    if (rep.data.empty() || !rep.data.starts_with("%PDF-") || rep.qpdf->isEncrypted()) return nullptr;
    if (!rep.repairs.empty() || rep.qpdf->anyWarnings()) return nullptr;
    auto u = std::shared_ptr<UncachedObjects>(new UncachedObjects(rep.data));
    // Objects in object streams are the library's to read.
    for (const auto& [og, e] : rep.qpdf->getXRefTable()) {
      if (e.getType() != 1 || e.getOffset() < 0 || static_cast<uint64_t>(e.getOffset()) >= rep.data.size()) continue;
      u->entries_.push_back({og.getObj(), og.getGen(), static_cast<size_t>(e.getOffset())});
    }
    std::sort(u->entries_.begin(), u->entries_.end(),
              [](const Entry& a, const Entry& b) { return a.num != b.num ? a.num < b.num : a.gen < b.gen; });
    return u;
  }

  // What Document::Object(ref) answers, or none when the library must read it.
  std::optional<Value> Read(Ref ref) {
    Entry* e = find(ref);
    if (e == nullptr) return std::nullopt;
    return parseObject(*e, true);
  }

 private:
  struct Entry {
    int num = 0, gen = 0;
    size_t offset = 0;
    int8_t nullness = -1;  // unknown, 0 reads as something, 1 reads as null
  };
  using Token = QPDFTokenizer::Token;

  explicit UncachedObjects(std::string& data)
      : buffer_(reinterpret_cast<unsigned char*>(data.data()), data.size()),
        input_(std::make_shared<BufferInputSource>("PDF data", &buffer_)) {}

  Entry* find(Ref ref) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), ref, [](const Entry& e, const Ref& r) {
      return e.num != r.Num ? e.num < r.Num : e.gen < r.Gen;
    });
    if (it == entries_.end() || it->num != ref.Num || it->gen != ref.Gen) return nullptr;
    return &*it;
  }

  Token next() { return tokenizer_.readToken(input_, "PDF data", false, 0); }

  // The object at e's offset: "num gen obj value endobj". With `build`
  // the value is made as the library's conversion makes it (dictionary
  // entries that are or lead to null left out); without, it is only
  // checked, and the answer is null or not.
  std::optional<Value> parseObject(const Entry& e, bool build) {
    try {
      input_->seek(static_cast<qpdf_offset_t>(e.offset), SEEK_SET);
      Token t = next();
      if (t.getType() != QPDFTokenizer::tt_integer || QUtil::string_to_ll(t.getValue().c_str()) != e.num) {
        return std::nullopt;
      }
      t = next();
      if (t.getType() != QPDFTokenizer::tt_integer || QUtil::string_to_ll(t.getValue().c_str()) != e.gen) {
        return std::nullopt;
      }
      if (!next().isWord("obj")) return std::nullopt;
      std::optional<Value> v = parseValue(next(), 0, build);
      // A whole object that is a reference follows it in the library.
      if (!v || v->kind() == Value::Kind::Reference) return std::nullopt;
      if (!next().isWord("endobj")) return std::nullopt;
      return v;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }

  // Whether the object `ref` names reads as null in the library; none when
  // that cannot be told here.
  std::optional<bool> leadsToNull(Ref ref, int chain) {
    if (chain >= kMaxChain) return std::nullopt;
    Entry* e = find(ref);
    if (e == nullptr) return std::nullopt;
    if (e->nullness >= 0) return e->nullness == 1;
    const qpdf_offset_t resume = input_->tell();
    std::optional<Value> v = parseObject(*e, false);
    input_->seek(resume, SEEK_SET);
    if (!v) return std::nullopt;
    e->nullness = v->IsNull() ? 1 : 0;
    return e->nullness == 1;
  }

  std::optional<Value> parseValue(const Token& t, int depth, bool build) {
    if (depth > kMaxValueDepth) return std::nullopt;
    switch (t.getType()) {
      case QPDFTokenizer::tt_null: return Value::Null();
      case QPDFTokenizer::tt_bool: return Value::Bool(t.getValue() == "true");
      case QPDFTokenizer::tt_integer: return integerOrReference(t);
      case QPDFTokenizer::tt_real:
        // Converted as the library converts its reals.
        return Value::Real(QPDFObjectHandle::newReal(t.getValue()).getNumericValue());
      case QPDFTokenizer::tt_name: return Value::Name(t.getValue().empty() ? t.getValue() : t.getValue().substr(1));
      case QPDFTokenizer::tt_string: {
        const std::string& s = t.getValue();
        const bool printable =
            std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
        return Value::String(s, !printable);
      }
      case QPDFTokenizer::tt_array_open: {
        std::vector<Value> items;
        for (;;) {
          Token item = next();
          if (item.getType() == QPDFTokenizer::tt_array_close) break;
          std::optional<Value> v = parseValue(item, depth + 1, build);
          if (!v) return std::nullopt;
          if (build) items.push_back(std::move(*v));
        }
        return Value::Array(std::move(items));
      }
      case QPDFTokenizer::tt_dict_open: {
        Value::Dict entries;
        std::set<std::string, std::less<>> keys;
        for (;;) {
          Token key = next();
          if (key.getType() == QPDFTokenizer::tt_dict_close) break;
          if (key.getType() != QPDFTokenizer::tt_name) return std::nullopt;
          std::string name = key.getValue().empty() ? key.getValue() : key.getValue().substr(1);
          // A repeated key is the library's to settle.
          if (build && !keys.insert(name).second) return std::nullopt;
          std::optional<Value> v = parseValue(next(), depth + 1, build);
          if (!v) return std::nullopt;
          if (!build || v->IsNull()) continue;
          if (v->kind() == Value::Kind::Reference) {
            std::optional<bool> null = leadsToNull(v->AsRef(), 0);
            if (!null) return std::nullopt;
            if (*null) continue;
          }
          entries.insert_or_assign(std::move(name), std::move(*v));
        }
        return Value::Dictionary(std::move(entries));
      }
      default: return std::nullopt;
    }
  }

  // An integer, or a reference when "gen R" follows it.
  std::optional<Value> integerOrReference(const Token& t) {
    const long long n = QUtil::string_to_ll(t.getValue().c_str());
    const qpdf_offset_t after = input_->tell();
    Token gen = next();
    if (gen.getType() == QPDFTokenizer::tt_integer) {
      if (next().isWord("R")) {
        const long long g = QUtil::string_to_ll(gen.getValue().c_str());
        if (n <= 0 || n > std::numeric_limits<int>::max() || g < 0 || g > std::numeric_limits<int>::max()) {
          throw std::range_error("reference out of range");
        }
        return Value::Reference({static_cast<int>(n), static_cast<int>(g)});
      }
    }
    input_->seek(after, SEEK_SET);
    return Value::Integer(n);
  }

  std::vector<Entry> entries_;
  Buffer buffer_;
  std::shared_ptr<InputSource> input_;
  QPDFTokenizer tokenizer_;
};

base::Result<Value> Document::ObjectUncached(Ref ref) const {
  if (!rep_->uncachedTried) {
    rep_->uncachedTried = true;
    try {
      rep_->uncached = UncachedObjects::For(*rep_);
    } catch (const std::exception&) {
      rep_->uncached = nullptr;
    }
  }
  // Once the library has seen damage (it may rebuild the cross-reference
  // table, or read another copy of an object), every object is its to read.
  if (rep_->uncached && rep_->qpdf->anyWarnings()) rep_->uncached = nullptr;
  if (rep_->uncached) {
    if (auto v = rep_->uncached->Read(ref)) return std::move(*v);
  }
  return Object(ref);
}

}  // namespace folivant::platform::pdf
