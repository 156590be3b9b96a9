// Objects read from the file's bytes without the library keeping them.
//
// The library parses an object the first time it is read and keeps it for
// the document's life; it cannot let one go. A walk that reads tens of
// thousands of small objects once each (a page's link annotations and
// their actions) would hold them all. Where the document's bytes are in
// memory, such a walk reads each object here instead: its text is parsed
// into a Value and nothing stays behind but a note, per object asked about,
// of whether it reads as null (and the last such object, until it is read).
//
// The answer is the one Document::Object gives, or none, and then the
// caller reads through the library: whatever this parser does not take as
// plainly well formed (a stream, a reference as the whole object, a
// repeated key, an odd dictionary, a number out of range, an object not at
// its offset, nesting past kMaxValueDepth) is left to the library, whose
// repairs and warnings are the document's own; and so is every object of a
// document in which the library has met damage (a warning, a repair).
//
// The tokens are read here rather than through the library's tokenizer
// (which costs a thousand instructions a token, and a buffer refill at every
// look-ahead): only the plain forms, whose reading cannot differ from the
// library's. A name with an escape, a string with an escape, a line end or
// a byte outside printable ASCII, a hex string, a comment, or white space
// other than space, tab and line ends: the whole object is left to the
// library.
#include <qpdf/QPDFObjectHandle.hh>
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
    if (rep.data.empty() || !HeaderAtStart(rep.data) || rep.qpdf->isEncrypted()) return nullptr;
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
    if (kept_ && kept_->first.Num == ref.Num && kept_->first.Gen == ref.Gen) {
      Value v = std::move(kept_->second);
      kept_.reset();
      return v;
    }
    return parseObject(*e, Mode::build);
  }

  // The object as written, its dictionaries' references kept unfollowed;
  // none when the library must read it.
  std::optional<Value> ReadKeepingReferences(Ref ref) {
    Entry* e = find(ref);
    if (e == nullptr) return std::nullopt;
    return parseObject(*e, Mode::buildKeepingReferences);
  }

 private:
  struct Entry {
    int num = 0, gen = 0;
    size_t offset = 0;
    int8_t nullness = -1;  // unknown, 0 reads as something, 1 reads as null
  };
  // A plain token; `other` for anything this reader leaves to the library.
  struct Token {
    enum Kind : uint8_t { eof, other, integer, real, name, string, word, arrayOpen, arrayClose, dictOpen, dictClose };
    Kind kind = eof;
    std::string_view text;  // a name without its '/', a string without its brackets
    bool isWord(std::string_view w) const { return kind == word && text == w; }
  };

  // How a value is parsed: only checked (the answer is null or not, and
  // a repeated key is no matter); built as the library's conversion makes
  // it (dictionary entries that are or lead to null left out); or built
  // with the entries that are references kept as they are, and noted.
  enum class Mode { check, build, buildKeepingReferences };

  explicit UncachedObjects(std::string_view data) : data_(data) {}

  static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  static bool isDelimiter(char c) {
    switch (c) {
      case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return true;
      default:
        return false;
    }
  }
  // A byte a plain name, number or word is made of.
  static bool isRegular(char c) { return c > ' ' && c < 0x7f && !isDelimiter(c); }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }

  Entry* find(Ref ref) {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), ref, [](const Entry& e, const Ref& r) {
      return e.num != r.Num ? e.num < r.Num : e.gen < r.Gen;
    });
    if (it == entries_.end() || it->num != ref.Num || it->gen != ref.Gen) return nullptr;
    return &*it;
  }

  Token next() {
    while (pos_ < data_.size() && isSpace(data_[pos_])) ++pos_;
    if (pos_ >= data_.size()) return {};
    const size_t start = pos_;
    const char c = data_[pos_];
    switch (c) {
      case '[': ++pos_; return {Token::arrayOpen, {}};
      case ']': ++pos_; return {Token::arrayClose, {}};
      case '<':
        if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '<') {
          pos_ += 2;
          return {Token::dictOpen, {}};
        }
        return {Token::other, {}};
      case '>':
        if (pos_ + 1 < data_.size() && data_[pos_ + 1] == '>') {
          pos_ += 2;
          return {Token::dictClose, {}};
        }
        return {Token::other, {}};
      case '/': {
        ++pos_;
        while (pos_ < data_.size() && isRegular(data_[pos_])) {
          if (data_[pos_] == '#') return {Token::other, {}};
          ++pos_;
        }
        if (!ends()) return {Token::other, {}};
        return {Token::name, data_.substr(start + 1, pos_ - start - 1)};
      }
      case '(': {
        ++pos_;
        while (pos_ < data_.size() && data_[pos_] >= ' ' && data_[pos_] < 0x7f && data_[pos_] != '(' &&
               data_[pos_] != ')' && data_[pos_] != '\\') {
          ++pos_;
        }
        if (pos_ >= data_.size() || data_[pos_] != ')') return {Token::other, {}};
        ++pos_;
        return {Token::string, data_.substr(start + 1, pos_ - start - 2)};
      }
      default: break;
    }
    if (!isRegular(c)) return {Token::other, {}};
    while (pos_ < data_.size() && isRegular(data_[pos_])) ++pos_;
    if (!ends()) return {Token::other, {}};
    const std::string_view text = data_.substr(start, pos_ - start);
    // Numbers: an optional sign, digits, at most one point.
    size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
    size_t digits = 0, points = 0;
    for (; i < text.size(); ++i) {
      if (isDigit(text[i])) {
        ++digits;
      } else if (text[i] == '.') {
        ++points;
      } else {
        break;
      }
    }
    if (i == text.size() && digits > 0 && points <= 1) {
      // Long digit strings (out of range for the library too) are its to judge.
      if (digits > 18) return {Token::other, {}};
      return {points == 0 ? Token::integer : Token::real, text};
    }
    const bool number = isDigit(c) || c == '+' || c == '-' || c == '.';
    if (number) return {Token::other, {}};
    for (char ch : text) {
      if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return {Token::other, {}};
    }
    return {Token::word, text};
  }

  // Whether a token ends where the reading stands: at the end, white space
  // or a delimiter other than a comment.
  bool ends() const {
    if (pos_ >= data_.size()) return true;
    const char c = data_[pos_];
    return isSpace(c) || (isDelimiter(c) && c != '%');
  }

  static long long integerOf(std::string_view text) { return QUtil::string_to_ll(std::string(text).c_str()); }

  // The object at e's offset: "num gen obj value endobj", parsed in `mode`.
  std::optional<Value> parseObject(const Entry& e, Mode mode) {
    try {
      pos_ = e.offset;
      Token t = next();
      if (t.kind != Token::integer || integerOf(t.text) != e.num) return std::nullopt;
      t = next();
      if (t.kind != Token::integer || integerOf(t.text) != e.gen) return std::nullopt;
      if (!next().isWord("obj")) return std::nullopt;
      std::optional<Value> v = parseValue(next(), 0, mode);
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
    const size_t resume = pos_;
    // Built where it parses so, and kept for the Read that usually follows
    // (a link's action is asked about, then read): where no dictionary in
    // it holds a reference, the value is the one Read would build. An
    // object that does not build (a repeated key) is only checked.
    keptReferences_ = false;
    std::optional<Value> v = parseObject(*e, Mode::buildKeepingReferences);
    const bool built = v.has_value() && !keptReferences_;
    if (!v) v = parseObject(*e, Mode::check);
    pos_ = resume;
    if (!v) return std::nullopt;
    e->nullness = v->IsNull() ? 1 : 0;
    if (built && e->nullness == 0) kept_.emplace(ref, std::move(*v));
    return e->nullness == 1;
  }

  std::optional<Value> parseValue(const Token& t, int depth, Mode mode) {
    if (depth > kMaxValueDepth) return std::nullopt;
    switch (t.kind) {
      case Token::word:
        if (t.text == "null") return Value::Null();
        if (t.text == "true" || t.text == "false") return Value::Bool(t.text == "true");
        return std::nullopt;
      case Token::integer: return integerOrReference(t);
      case Token::real:
        // Converted as the library converts its reals.
        return Value::Real(QPDFObjectHandle::newReal(std::string(t.text)).getNumericValue());
      case Token::name: return Value::Name(std::string(t.text));
      // Plain strings hold printable bytes only.
      case Token::string: return Value::String(std::string(t.text), false);
      case Token::arrayOpen: {
        std::vector<Value> items;
        for (;;) {
          Token item = next();
          if (item.kind == Token::arrayClose) break;
          std::optional<Value> v = parseValue(item, depth + 1, mode);
          if (!v) return std::nullopt;
          if (mode != Mode::check) items.push_back(std::move(*v));
        }
        return Value::Array(std::move(items));
      }
      case Token::dictOpen: {
        Value::Dict entries;
        std::set<std::string, std::less<>> keys;
        for (;;) {
          Token key = next();
          if (key.kind == Token::dictClose) break;
          if (key.kind != Token::name) return std::nullopt;
          std::string name(key.text);
          // A repeated key is the library's to settle.
          if (mode != Mode::check && !keys.insert(name).second) return std::nullopt;
          std::optional<Value> v = parseValue(next(), depth + 1, mode);
          if (!v) return std::nullopt;
          if (mode == Mode::check || v->IsNull()) continue;
          if (v->kind() == Value::Kind::Reference && mode == Mode::buildKeepingReferences) {
            keptReferences_ = true;
          } else if (v->kind() == Value::Kind::Reference) {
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
    const long long n = integerOf(t.text);
    const size_t after = pos_;
    Token gen = next();
    if (gen.kind == Token::integer) {
      if (next().isWord("R")) {
        const long long g = integerOf(gen.text);
        if (n <= 0 || n > std::numeric_limits<int>::max() || g < 0 || g > std::numeric_limits<int>::max()) {
          throw std::range_error("reference out of range");
        }
        return Value::Reference({static_cast<int>(n), static_cast<int>(g)});
      }
    }
    pos_ = after;
    return Value::Integer(n);
  }

  std::vector<Entry> entries_;
  std::string_view data_;
  size_t pos_ = 0;
  // The last object built while asked whether it is null, until read.
  std::optional<std::pair<Ref, Value>> kept_;
  bool keptReferences_ = false;  // a buildKeepingReferences parse kept one
};

std::optional<Value> Document::ObjectAsWritten(Ref ref) const {
  if (!uncachedReader()) return std::nullopt;
  return rep_->uncached->ReadKeepingReferences(ref);
}

bool Document::uncachedReader() const {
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
  return rep_->uncached != nullptr;
}

base::Result<Value> Document::ObjectUncached(Ref ref) const {
  if (uncachedReader()) {
    if (auto v = rep_->uncached->Read(ref)) return std::move(*v);
  }
  return Object(ref);
}

}  // namespace folivant::platform::pdf
