// The summary of a template and the streaming reader that takes it from a
// template file without parsing the whole file.
#include "template/summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"
#include "base/json_value.h"
#include "models/json_decode.h"
#include "models/models_json.h"
#include "template/repository.h"
#include "template/summary_p.h"

namespace folivant::tmpl {
namespace jd = models::jsondecode;
using base::Json;

std::string summaryIndexKey(std::string_view category, std::string_view id) {
  std::string key(category);
  key += '/';
  key += id;
  return key;
}

Summary summarize(const Template& t) {
  Summary s;
  s.ID = t.ID;
  s.Name = t.Name;
  s.Category = t.Category;
  s.Version = t.Version;
  s.Locale = t.Locale;
  s.FormatLocale = t.FormatLocale;
  s.CreatedAt = FormatTimestamp(t.CreatedAt);
  s.UpdatedAt = FormatTimestamp(t.UpdatedAt);
  s.Metadata = t.Metadata;
  s.Metadata.Thumbnail.clear();
  s.Settings = t.Settings;
  s.PageCount = t.PageCount();
  s.Builtin = t.Builtin;
  s.BuiltinRev = t.BuiltinRev;
  return s;
}

// ---- JSON forms ---------------------------------------------------------------------

Json summaryToJson(const Summary& s) {
  Json o = Json::object();
  o["id"] = s.ID;
  o["name"] = s.Name;
  o["category"] = s.Category;
  o["version"] = s.Version;
  if (!s.Locale.empty()) o["locale"] = s.Locale;
  if (!s.FormatLocale.empty()) o["format_locale"] = s.FormatLocale;
  o["created_at"] = s.CreatedAt;
  o["updated_at"] = s.UpdatedAt;
  Json meta = Json::object();
  meta["author"] = s.Metadata.Author;
  meta["description"] = s.Metadata.Description;
  Json tags = Json::array();
  for (const std::string& tag : s.Metadata.Tags) tags.push_back(tag);
  meta["tags"] = std::move(tags);
  if (!s.Metadata.QuickStart.empty()) meta["quick_start"] = s.Metadata.QuickStart;
  if (!s.Metadata.Complexity.empty()) meta["complexity"] = s.Metadata.Complexity;
  o["metadata"] = std::move(meta);
  o["settings"] = models::PageSettingsToJson(s.Settings);
  o["page_count"] = s.PageCount;
  if (s.Builtin) o["builtin"] = true;
  if (s.BuiltinRev != 0) o["builtin_rev"] = s.BuiltinRev;
  return o;
}

base::Result<Summary> summaryFromJson(const Json& v) {
  constexpr std::string_view R = "Summary";
  FV_TRY(jd::ExpectObject(v, R));
  Summary s;
  FV_TRY(jd::String(v, R, "id", s.ID));
  FV_TRY(jd::String(v, R, "name", s.Name));
  FV_TRY(jd::String(v, R, "category", s.Category));
  FV_TRY(jd::String(v, R, "version", s.Version));
  FV_TRY(jd::String(v, R, "locale", s.Locale));
  FV_TRY(jd::String(v, R, "format_locale", s.FormatLocale));
  FV_TRY(jd::String(v, R, "created_at", s.CreatedAt));
  FV_TRY(jd::String(v, R, "updated_at", s.UpdatedAt));
  if (const Json* m = jd::Member(v, "metadata")) {
    constexpr std::string_view M = "Summary.metadata";
    FV_TRY(jd::ExpectObject(*m, M));
    FV_TRY(jd::String(*m, M, "author", s.Metadata.Author));
    FV_TRY(jd::String(*m, M, "description", s.Metadata.Description));
    FV_TRY(jd::StringList(*m, M, "tags", s.Metadata.Tags));
    FV_TRY(jd::String(*m, M, "quick_start", s.Metadata.QuickStart));
    FV_TRY(jd::String(*m, M, "complexity", s.Metadata.Complexity));
  }
  if (const Json* st = jd::Member(v, "settings")) {
    FV_ASSIGN_OR_RETURN(s.Settings, models::PageSettingsFromJson(*st));
  }
  FV_TRY(jd::Int(v, R, "page_count", s.PageCount));
  FV_TRY(jd::Bool(v, R, "builtin", s.Builtin));
  FV_TRY(jd::Int(v, R, "builtin_rev", s.BuiltinRev));
  s.Metadata.Thumbnail.clear();
  return s;
}

std::string SummaryJSON(const Summary& s) { return base::JsonCompact(summaryToJson(s)); }

// ---- the streaming reader ---------------------------------------------------------------

namespace {

inline const base::Error errSummaryEOF = base::NewSentinel("unexpected EOF");

base::Error summaryError(std::string_view what) {
  return base::Error("template summary: " + std::string(what));
}

base::Error fieldTooLarge(std::size_t limit) {
  return base::Errorf("template summary field exceeds %d bytes", static_cast<int64_t>(limit));
}

bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

class summaryScanner {
 public:
  static constexpr int kEOF = -1;
  static constexpr int kFailed = -2;

  summaryScanner(int fd, std::filesystem::path path)
      : fd_(fd), path_(std::move(path)), buf_(new char[kSummaryReadBuffer]) {}

  // The next byte, kEOF at the end, kFailed after a read failure (error_).
  int get() {
    if (pushed_ >= 0) {
      int c = pushed_;
      pushed_ = -1;
      return c;
    }
    if (pos_ == len_ && !fill()) return failed_ ? kFailed : kEOF;
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  void unget(int c) { pushed_ = c; }

  // The error for a byte that get() did not deliver.
  base::Error endError() const { return failed_ ? error_ : errSummaryEOF; }

  base::Result<int> nonSpace() {
    for (;;) {
      int c = get();
      if (c < 0) return endError();
      if (!isSpace(c)) return c;
    }
  }

  // One raw value after white space; collected into *out when out is given
  // (at most `limit` bytes), else streamed past.
  base::Status value(std::size_t limit, std::string* out) {
    FV_ASSIGN_OR_RETURN(int first, nonSpace());
    return valueFrom(first, limit, out);
  }
  base::Status skipValue() { return value(0, nullptr); }

  base::Status valueFrom(int first, std::size_t limit, std::string* out) {
    if (out != nullptr) out->clear();
    auto keep = [&](int c) -> base::Status {
      if (out == nullptr) return base::Ok();
      if (out->size() >= limit) return base::Unexpected(fieldTooLarge(limit));
      out->push_back(static_cast<char>(c));
      return base::Ok();
    };
    FV_TRY(keep(first));
    if (first == '"') return stringRest(keep);
    if (first == '[' || first == '{') {
      std::vector<char> open{static_cast<char>(first)};
      bool inString = false;
      for (;;) {
        int c = get();
        if (c < 0) return base::Unexpected(endError());
        FV_TRY(keep(c));
        if (inString) {
          if (c == '\\') {
            int e = get();
            if (e < 0) return base::Unexpected(endError());
            FV_TRY(keep(e));
          } else if (c == '"') {
            inString = false;
          }
          continue;
        }
        if (c == '"') {
          inString = true;
        } else if (c == '[' || c == '{') {
          if (open.size() >= kMaxSummaryNesting) return base::Unexpected(summaryError("JSON nests too deeply"));
          open.push_back(static_cast<char>(c));
        } else if (c == ']' || c == '}') {
          if (open.back() != (c == ']' ? '[' : '{')) {
            return base::Unexpected(summaryError("mismatched JSON delimiter"));
          }
          open.pop_back();
          if (open.empty()) return base::Ok();
        }
      }
    }
    for (;;) {  // number, true, false, null
      int c = get();
      if (c == kFailed) return base::Unexpected(error_);
      if (c == kEOF) return base::Ok();
      if (c == ',' || c == '}' || c == ']' || isSpace(c)) {
        unget(c);
        return base::Ok();
      }
      FV_TRY(keep(c));
    }
  }

  // A JSON string whose opening quote has been read, decoded; bytes beyond
  // `limit` (plus room to find a character boundary) are streamed past and
  // the result is cut to at most `limit` bytes at a UTF-8 boundary.
  base::Result<std::string> truncatedString(std::size_t limit) {
    std::string s;
    auto emit = [&](std::string_view bytes) {
      if (s.size() <= limit) s.append(bytes);
    };
    auto emitRune = [&](char32_t r) { emit(base::EncodeUTF8(std::u32string_view(&r, 1))); };
    auto hex4 = [&]() -> base::Result<char32_t> {
      char32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        int c = get();
        if (c < 0) return endError();
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return summaryError("invalid string escape");
        v = v * 16 + static_cast<char32_t>(d);
      }
      return v;
    };
    auto isHigh = [](char32_t r) { return r >= 0xD800 && r <= 0xDBFF; };
    auto isLow = [](char32_t r) { return r >= 0xDC00 && r <= 0xDFFF; };
    // One escape after its backslash; a lone surrogate becomes U+FFFD.
    std::function<base::Status(int)> escape = [&](int e) -> base::Status {
      switch (e) {
        case '"': emit("\""); return base::Ok();
        case '\\': emit("\\"); return base::Ok();
        case '/': emit("/"); return base::Ok();
        case 'b': emit("\b"); return base::Ok();
        case 'f': emit("\f"); return base::Ok();
        case 'n': emit("\n"); return base::Ok();
        case 'r': emit("\r"); return base::Ok();
        case 't': emit("\t"); return base::Ok();
        case 'u': break;
        default:
          if (e < 0) return base::Unexpected(endError());
          return base::Unexpected(summaryError("invalid string escape"));
      }
      FV_ASSIGN_OR_RETURN(char32_t r, hex4());
      if (isLow(r)) r = 0xFFFD;
      if (!isHigh(r)) {
        emitRune(r);
        return base::Ok();
      }
      int c = get();
      if (c != '\\') {
        emitRune(0xFFFD);
        if (c < 0) return base::Unexpected(endError());
        unget(c);
        return base::Ok();
      }
      int e2 = get();
      if (e2 != 'u') {
        emitRune(0xFFFD);
        return escape(e2);
      }
      FV_ASSIGN_OR_RETURN(char32_t lo, hex4());
      if (isLow(lo)) {
        emitRune(0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00));
      } else {
        emitRune(0xFFFD);
        emitRune(isHigh(lo) ? 0xFFFD : lo);
      }
      return base::Ok();
    };
    for (;;) {
      int c = get();
      if (c < 0) return endError();
      if (c == '"') break;
      if (c < 0x20) return summaryError("invalid control character in string");
      if (c == '\\') {
        FV_TRY(escape(get()));
        continue;
      }
      if (s.size() <= limit) s.push_back(static_cast<char>(c));
    }
    // Invalid UTF-8 reads as U+FFFD, as everywhere else JSON is read.
    if (!base::ValidUTF8(s)) s = base::ToValidUTF8(s);
    if (s.size() > limit) {
      std::size_t cut = limit;
      while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
      s.resize(cut);
    }
    return s;
  }

 private:
  template <class Keep>
  base::Status stringRest(Keep& keep) {
    for (;;) {
      int c = get();
      if (c < 0) return base::Unexpected(endError());
      FV_TRY(keep(c));
      if (c == '\\') {
        int e = get();
        if (e < 0) return base::Unexpected(endError());
        FV_TRY(keep(e));
      } else if (c == '"') {
        return base::Ok();
      }
    }
  }

  bool fill() {
    if (failed_) return false;
    for (;;) {
      ssize_t n = ::read(fd_, buf_.get(), kSummaryReadBuffer);
      if (n > 0) {
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        return true;
      }
      if (n == 0) return false;
      if (errno == EINTR) continue;
      failed_ = true;
      error_ = base::PathError("read", path_, errno);
      return false;
    }
  }

  int fd_;
  std::filesystem::path path_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  int pushed_ = -1;
  bool failed_ = false;
  base::Error error_;
};

struct fdCloser {
  int fd;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Parses a collected raw value.
base::Result<Json> parseRaw(const std::string& raw, std::size_t limit) { return base::ParseJson(raw, limit + 16); }

// A text field: null leaves it unchanged.
base::Status decodeText(summaryScanner& sc, std::string_view where, std::string& out) {
  std::string raw;
  FV_TRY(sc.value(kMaxSummaryFieldBytes, &raw));
  FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
  if (v.is_null()) return base::Ok();
  return jd::StringValue(v, where, out);
}

// A text field kept cut to its first kMaxSummaryFieldBytes bytes.
base::Status decodeLongText(summaryScanner& sc, std::string_view where, std::string& out) {
  FV_ASSIGN_OR_RETURN(int first, sc.nonSpace());
  if (first == '"') {
    FV_ASSIGN_OR_RETURN(out, sc.truncatedString(kMaxSummaryFieldBytes));
    return base::Ok();
  }
  std::string raw;
  FV_TRY(sc.valueFrom(first, kMaxSummaryFieldBytes, &raw));
  FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
  if (v.is_null()) return base::Ok();
  return jd::StringValue(v, where, out);
}

// A field name whose opening quote has been read.
base::Result<std::string> fieldName(summaryScanner& sc) {
  std::string raw;
  FV_TRY(sc.valueFrom('"', kMaxSummaryFieldBytes, &raw));
  FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
  return v.get<std::string>();
}

base::Status readMetadata(summaryScanner& sc, Metadata& m) {
  FV_ASSIGN_OR_RETURN(int c, sc.nonSpace());
  if (c != '{') return base::Unexpected(summaryError("metadata is not an object"));
  for (;;) {
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c == '}') return base::Ok();
    if (c != '"') return base::Unexpected(summaryError("invalid metadata field"));
    FV_ASSIGN_OR_RETURN(std::string name, fieldName(sc));
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c != ':') return base::Unexpected(summaryError("expected metadata colon"));
    if (name == "author") {
      FV_TRY(decodeText(sc, "Metadata.author", m.Author));
    } else if (name == "description") {
      FV_TRY(decodeLongText(sc, "Metadata.description", m.Description));
    } else if (name == "quick_start") {
      FV_TRY(decodeText(sc, "Metadata.quick_start", m.QuickStart));
    } else if (name == "complexity") {
      FV_TRY(decodeText(sc, "Metadata.complexity", m.Complexity));
    } else if (name == "tags") {
      std::string raw;
      FV_TRY(sc.value(kMaxSummaryFieldBytes, &raw));
      FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
      Json holder = Json::object();
      holder["tags"] = std::move(v);
      FV_TRY(jd::StringList(holder, "Metadata", "tags", m.Tags));
    } else {
      FV_TRY(sc.skipValue());
    }
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c == '}') return base::Ok();
    if (c != ',') return base::Unexpected(summaryError("invalid metadata delimiter"));
  }
}

base::Result<int64_t> arrayCount(summaryScanner& sc) {
  FV_ASSIGN_OR_RETURN(int c, sc.nonSpace());
  if (c != '[') return summaryError("pages is not an array");
  FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
  if (c == ']') return int64_t{0};
  sc.unget(c);
  int64_t count = 0;
  for (;;) {
    FV_TRY(sc.skipValue());
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    ++count;
    if (c == ']') return count;
    if (c != ',') return summaryError("invalid pages delimiter");
  }
}

}  // namespace

base::Result<Summary> readSummary(const std::filesystem::path& path) {
  fdCloser f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return base::PathError("open", path, errno);
  summaryScanner sc(f.fd, path);

  int c = sc.get();
  while (c >= 0 && isSpace(c)) c = sc.get();
  if (c == summaryScanner::kFailed) return sc.endError();
  if (c != '{') return summaryError("expected object");

  Summary s;
  bool pagesSeen = false;
  for (;;) {
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c == '}') break;
    if (c != '"') return summaryError("expected field name");
    FV_ASSIGN_OR_RETURN(std::string name, fieldName(sc));
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c != ':') return base::Errorf("template summary: expected colon after %q", name);

    std::string* text = name == "id"              ? &s.ID
                        : name == "locale"        ? &s.Locale
                        : name == "version"       ? &s.Version
                        : name == "category"      ? &s.Category
                        : name == "created_at"    ? &s.CreatedAt
                        : name == "updated_at"    ? &s.UpdatedAt
                        : name == "format_locale" ? &s.FormatLocale
                                                  : nullptr;
    if (text != nullptr) {
      FV_TRY(decodeText(sc, "Summary." + name, *text));
    } else if (name == "name") {
      FV_TRY(decodeLongText(sc, "Summary.name", s.Name));
    } else if (name == "builtin" || name == "builtin_rev") {
      std::string raw;
      FV_TRY(sc.value(kMaxSummaryFieldBytes, &raw));
      FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
      Json holder = Json::object();
      holder[name] = std::move(v);
      if (name == "builtin") {
        FV_TRY(jd::Bool(holder, "Summary", name, s.Builtin));
      } else {
        FV_TRY(jd::Int(holder, "Summary", name, s.BuiltinRev));
      }
    } else if (name == "pages") {
      FV_ASSIGN_OR_RETURN(s.PageCount, arrayCount(sc));
      pagesSeen = true;
    } else if (name == "metadata") {
      FV_TRY(readMetadata(sc, s.Metadata));
    } else if (name == "settings") {
      std::string raw;
      FV_TRY(sc.value(kMaxSummarySettingsBytes, &raw));
      FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummarySettingsBytes));
      if (!v.is_null()) {
        FV_ASSIGN_OR_RETURN(s.Settings, models::PageSettingsFromJson(v));
      }
    } else {
      FV_TRY(sc.skipValue());
    }

    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c == '}') break;
    if (c != ',') return summaryError("expected field delimiter");
  }
  // Nothing after the top-level closing brace is read.
  if (!pagesSeen || s.ID.empty() || s.Name.empty() || !validCategory(s.Category)) {
    return summaryError("required fields are missing");
  }
  s.Metadata.Thumbnail.clear();
  return s;
}

}  // namespace folivant::tmpl
