// The JSON reader: the whole file (at most the size limit), one parse, the
// record array found by a few well-known keys.
#include "base/files.h"
#include "base/fmt.h"
#include "base/json_depth.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "datasource/memory_source_p.h"
#include "datasource/readers_p.h"
#include "safepath/safepath.h"

#include <cerrno>
#include <cstdio>
#include <set>

namespace folivant::datasource::internal {
namespace {

constexpr std::string_view kUTF8BOM = "\xEF\xBB\xBF";

base::Result<std::vector<const base::Json*>> extractRecordArray(const base::Json& root) {
  std::vector<const base::Json*> out;
  if (root.is_array()) {
    for (const base::Json& e : root) out.push_back(&e);
    return out;
  }
  if (root.is_object()) {
    for (const char* key : {"records", "data", "rows", "items"}) {
      auto it = root.find(key);
      if (it != root.end() && it->is_array()) {
        for (const base::Json& e : *it) out.push_back(&e);
        return out;
      }
    }
    out.push_back(&root);
    return out;
  }
  return base::Errorf("%w: json root must be an array or object, got %s", ErrInvalidSourceConfig,
                      base::ValueFromJson(root).TypeName());
}

}  // namespace

base::Result<DataSourcePtr> openJSON(const SourceConfig& config) {
  if (config.path.empty()) {
    return base::Errorf("%w: json source requires a file path", ErrInvalidSourceConfig);
  }
  auto bytes = safepath::ReadFileLimit(config.path, kMaxFileSize);
  if (!bytes) return base::Wrap(bytes.error(), "read json");
  // A UTF-8 byte-order mark, which some editors write before the text, is
  // not part of the data.
  if (bytes->starts_with(kUTF8BOM)) bytes->erase(0, kUTF8BOM.size());
  // Integers are read exactly, so one with more digits than a double holds
  // keeps them (ValueFromJson), and so does a fraction with more digits than
  // a double (ParseJsonDigits): 12345678901234.565 stays exact.
  auto root = base::ParseJsonDigits(*bytes, static_cast<std::size_t>(kMaxFileSize));
  if (!root) {
    // Nesting past the reader's limit is the data's fault, not the
    // configuration's: said so, still classed with the source's errors.
    if (base::Is(root.error(), base::ErrJSONTooDeep)) {
      return base::Error(base::Sprintf("read json: the data is nested deeper than %d levels", base::kJsonMaxDepth),
                         {ErrInvalidSourceConfig, root.error()});
    }
    return base::Errorf("%w: parse json: %v", ErrInvalidSourceConfig, root.error());
  }
  FV_ASSIGN_OR_RETURN(auto elements, extractRecordArray(*root));

  std::vector<base::Record> records;
  records.reserve(elements.size());
  std::vector<std::string> columns;
  std::set<std::string, std::less<>> seen;
  for (const base::Json* e : elements) {
    base::Value v = base::ValueFromJson(*e);
    base::Record r;
    if (v.kind() == base::Value::Kind::Map) {
      r = v.AsMap();
    } else {
      r.emplace("value", std::move(v));
    }
    for (const auto& [k, _] : r) {
      if (seen.insert(k).second) columns.push_back(k);
    }
    records.push_back(std::move(r));
  }
  return DataSourcePtr(std::make_shared<MemorySource>(std::move(columns), std::move(records)));
}

}  // namespace folivant::datasource::internal

namespace folivant::datasource::internal {
namespace {

constexpr std::size_t kJSONBuffer = 64 * 1024;

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A JSON file whose root is an array, read element by element: each element's
// text is cut out by its brackets and quotes and parsed alone, so only one
// record is held at a time. Anything the cutting does not expect (a missing
// comma, text after the array, a broken element) is reported with the
// message the whole file's parse gives.
class jsonArrayStream final : public RecordStream {
 public:
  static base::Result<std::unique_ptr<RecordStream>> Open(const SourceConfig& config) {
    std::unique_ptr<jsonArrayStream> s(new jsonArrayStream(config.path));
    s->file_ = std::fopen(config.path.c_str(), "rb");
    if (s->file_ == nullptr) return base::Wrap(base::PathError("open", config.path, errno), "read json");
    FV_TRY(s->fill());
    if (std::string_view(s->buf_).substr(s->pos_, s->end_ - s->pos_).starts_with(kUTF8BOM)) {
      s->pos_ += kUTF8BOM.size();
    }
    FV_TRY(s->skipSpace());
    int c = s->peek();
    if (c != '[') return openWhole(config);
    s->get();
    return std::unique_ptr<RecordStream>(std::move(s));
  }

  ~jsonArrayStream() override {
    if (file_ != nullptr) std::fclose(file_);
  }

  base::Result<bool> Next(base::Record& out) override {
    if (done_) return false;
    FV_TRY(skipSpace());
    int c = peek();
    if (!first_) {
      if (c == ']') return finish();
      if (c != ',') return wholeError();
      get();
      FV_TRY(skipSpace());
      c = peek();
    } else if (c == ']') {
      return finish();
    }
    first_ = false;
    if (c == EOF || c == ']' || c == ',') return wholeError();
    std::string text;
    FV_TRY(element(text));
    // Inside brackets, so the nesting limit counts the root array as the
    // whole file's parse does.
    text.insert(text.begin(), '[');
    text.push_back(']');
    auto parsed = base::ParseJsonDigits(text, static_cast<std::size_t>(kMaxFileSize) + 2);
    if (!parsed || !parsed->is_array() || parsed->size() != 1) return wholeError();
    base::Value v = base::ValueFromJson((*parsed)[0]);
    out.clear();
    if (v.kind() == base::Value::Kind::Map) {
      out = v.AsMap();
    } else {
      out.emplace("value", std::move(v));
    }
    return true;
  }

 private:
  explicit jsonArrayStream(std::string path) : path_(std::move(path)) { buf_.resize(kJSONBuffer); }

  // A root that is not an array: the whole file, as the source reader reads it.
  static base::Result<std::unique_ptr<RecordStream>> openWhole(const SourceConfig& config) {
    FV_ASSIGN_OR_RETURN(DataSourcePtr src, openJSON(config));
    return streamOfSource(std::move(src));
  }

  // After the closing bracket only white space may follow.
  base::Result<bool> finish() {
    get();
    FV_TRY(skipSpace());
    if (peek() != EOF) return wholeError();
    done_ = true;
    return false;
  }

  // The error the whole file's parse gives (read once more, on this path
  // only), or a plain one should it parse after all.
  base::Error wholeError() {
    done_ = true;
    SourceConfig config;
    config.type = std::string(kTypeJSON);
    config.path = path_;
    auto r = openJSON(config);
    if (!r) return r.error();
    return base::Errorf("%w: parse json: the file changed while it was read", ErrInvalidSourceConfig);
  }

  base::Status fill() {
    if (pos_ < end_ || eof_) return base::Ok();
    const std::size_t n = std::fread(buf_.data(), 1, buf_.size(), file_);
    if (n == 0) {
      if (std::ferror(file_)) return base::Wrap(base::PathError("read", path_, EIO), "read json");
      eof_ = true;
    }
    consumed_ += n;
    if (consumed_ > static_cast<uint64_t>(kMaxFileSize)) {
      return base::Wrap(safepath::TooLarge(path_, kMaxFileSize), "read json");
    }
    pos_ = 0;
    end_ = n;
    return base::Ok();
  }
  int peek() {
    if (pos_ >= end_) {
      if (!fill()) return EOF;
      if (pos_ >= end_) return EOF;
    }
    return static_cast<unsigned char>(buf_[pos_]);
  }
  void get() { ++pos_; }
  base::Status skipSpace() {
    for (;;) {
      if (pos_ >= end_) FV_TRY(fill());
      if (pos_ >= end_) return base::Ok();
      if (!jsonSpace(buf_[pos_])) return base::Ok();
      ++pos_;
    }
  }

  // Cuts out one element: a bracketed value up to its matching bracket, a
  // scalar up to the next comma, bracket or white space outside a string.
  base::Status element(std::string& out) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (;;) {
      if (pos_ >= end_) FV_TRY(fill());
      if (pos_ >= end_) return base::Ok();  // the end: the parse says what is wrong
      const char c = buf_[pos_];
      if (inString) {
        if (escaped) {
          escaped = false;
        } else if (c == '\\') {
          escaped = true;
        } else if (c == '"') {
          inString = false;
        }
      } else if (c == '"') {
        inString = true;
      } else if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return base::Ok();
        --depth;
        if (depth == 0) {
          out.push_back(c);
          ++pos_;
          return base::Ok();
        }
      } else if (depth == 0 && (c == ',' || jsonSpace(c))) {
        return base::Ok();
      }
      out.push_back(c);
      ++pos_;
      if (out.size() > static_cast<std::size_t>(kMaxFileSize)) {
        return base::Wrap(safepath::TooLarge(path_, kMaxFileSize), "read json");
      }
    }
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  std::string buf_;
  std::size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  uint64_t consumed_ = 0;
  bool first_ = true;
  bool done_ = false;
};

}  // namespace

base::Result<std::unique_ptr<RecordStream>> streamJSON(const SourceConfig& config) {
  if (config.path.empty()) {
    return base::Errorf("%w: json source requires a file path", ErrInvalidSourceConfig);
  }
  // The size and a folder are refused as the whole-file reader refuses them.
  if (auto st = safepath::CheckSize(config.path, kMaxFileSize); !st) {
    auto whole = openJSON(config);
    if (!whole) return base::Unexpected(whole.error());
    return base::Wrap(st.error(), "read json");
  }
  return jsonArrayStream::Open(config);
}

}  // namespace folivant::datasource::internal
