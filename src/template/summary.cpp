// The summary of a template and the streaming reader that takes it from a
// template file without parsing the whole file.
#include "template/summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <vector>

#include "base/files.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "models/json_decode.h"
#include "models/models_json.h"
#include "template/template_json_p.h"
#include "template/repository.h"
#include "template/summary_p.h"

namespace folivant::tmpl {
namespace jd = models::jsondecode;
using base::Json;

// Category and id joined by a slash, as in "invoice/t1". A valid id contains no slash, so two
// different pairs cannot give the same key.
std::string summaryIndexKey(std::string_view category, std::string_view id) {
  std::string key(category);
  key += '/';
  key += id;
  return key;
}

// Builds the summary from a template in memory; readSummary fills the same fields from a file. A
// field added to one has to be added to the other, or a summary would depend on how it was made.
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
  // The metadata is copied whole and then loses its image, which would otherwise make summaries
  // large.
  s.Metadata.Thumbnail.clear();
  s.Settings = t.Settings;
  s.PageCount = t.PageCount();
  s.Builtin = t.Builtin;
  s.BuiltinRev = t.BuiltinRev;
  return s;
}

// ---- JSON forms ---------------------------------------------------------------------

// The tables, found by argument-dependent lookup.
base::jsonrec::Table<JsonRules, Summary> JsonFields(base::jsonrec::Tag<JsonRules, Summary>);

namespace {

using base::jsonrec::Field;
using base::jsonrec::Member;
using base::jsonrec::Omit;

// A summary's metadata: the template's without the thumbnail.
constexpr Field<JsonRules, Metadata> kSummaryMetadata[] = {
    Member<&Metadata::Author>("author"),
    Member<&Metadata::Description>("description"),
    Member<&Metadata::Tags>("tags"),
    Member<&Metadata::QuickStart>("quick_start", Omit::kEmpty),
    Member<&Metadata::Complexity>("complexity", Omit::kEmpty),
};

// Stands in for the usual metadata conversion inside a summary: same C++ type, but a table without
// the thumbnail, for writing as well as for reading.
struct SummaryMetadata {
  static Json Write(const Metadata& m) { return base::jsonrec::WriteRecord<JsonRules, Metadata>(kSummaryMetadata, m); }
  static base::Status Read(const Json& v, const jd::At& at, Metadata& out) {
    return base::jsonrec::ReadRecord<JsonRules, Metadata>(kSummaryMetadata, v, at, out);
  }
};

// One table serves both directions. Members marked Omit::kEmpty are left out of the output when
// empty; the others are written even then.
constexpr Field<JsonRules, Summary> kSummary[] = {
    Member<&Summary::ID>("id"),
    Member<&Summary::Name>("name"),
    Member<&Summary::Category>("category"),
    Member<&Summary::Version>("version"),
    Member<&Summary::Locale>("locale", Omit::kEmpty),
    Member<&Summary::FormatLocale>("format_locale", Omit::kEmpty),
    Member<&Summary::CreatedAt>("created_at"),
    Member<&Summary::UpdatedAt>("updated_at"),
    Member<&Summary::Metadata, SummaryMetadata>("metadata"),
    Member<&Summary::Settings>("settings"),
    Member<&Summary::PageCount>("page_count"),
    Member<&Summary::Builtin>("builtin", Omit::kEmpty),
    Member<&Summary::BuiltinRev>("builtin_rev", Omit::kEmpty),
};

}  // namespace

// The declaration near the top lets the record templates see this function before the table itself
// is defined.
base::jsonrec::Table<JsonRules, Summary> JsonFields(base::jsonrec::Tag<JsonRules, Summary>) { return kSummary; }

Json SummaryToJson(const Summary& s) { return base::jsonrec::Write<JsonRules>(s); }

// Reads the form that SummaryToJson writes. A conversion error is returned with "Summary" as the
// root of its path.
base::Result<Summary> summaryFromJson(const Json& v) {
  Summary s;
  FV_TRY(jd::ReadRoot<JsonRules>(v, "Summary", s));
  s.Metadata.Thumbnail.clear();
  return s;
}

std::string SummaryJSON(const Summary& s) { return base::JsonCompact(SummaryToJson(s)); }

// ---- the streaming reader ---------------------------------------------------------------

namespace {

// Told apart from a read failure: it means the file ended in the middle of a value or structure.
inline const base::Error errSummaryEOF = base::NewSentinel("unexpected EOF");

base::Error summaryError(std::string_view what) {
  return base::Error("template summary: " + std::string(what));
}

base::Error fieldTooLarge(std::size_t limit) {
  return base::Errorf("template summary field exceeds %d bytes", static_cast<int64_t>(limit));
}

// Takes an int so that the negative end codes can be passed in; they are not white space. These
// four are the white space characters of JSON.
bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads a file descriptor byte by byte through one fixed buffer, with room for one byte given
// back. Memory use depends on the limits passed in and not on the file's size, because a skipped
// value is never stored. It finds where a value ends but does not check its grammar; a value that
// is needed is collected raw and then given to the JSON parser.
class summaryScanner {
 public:
  // Both codes are negative and get() delivers bytes as 0 to 255, so "c < 0" covers both without
  // hiding a byte such as 0xFF.
  static constexpr int kEOF = -1;
  static constexpr int kFailed = -2;

  summaryScanner(int fd, std::filesystem::path path)
      : fd_(fd), path_(std::move(path)), buf_(new char[kSummaryReadBuffer]) {}

  // The next byte, kEOF at the end, kFailed after a read failure (error_).
  int get() {
    // A byte given back comes before the buffer, or the order of the input would change.
    if (pushed_ >= 0) {
      int c = pushed_;
      pushed_ = -1;
      return c;
    }
    if (pos_ == len_ && !fill()) return failed_ ? kFailed : kEOF;
    return static_cast<unsigned char>(buf_[pos_++]);
  }
  // There is one slot: a second call before the next get() replaces the first byte.
  void unget(int c) { pushed_ = c; }

  // The error for a byte that get() did not deliver.
  base::Error endError() const { return failed_ ? error_ : errSummaryEOF; }

  // For places where more input must follow, so the end of the file is an error here.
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
  // With no output the limit is not used, so a skipped value may be of any size.
  base::Status skipValue() { return value(0, nullptr); }

  // The first byte decides the kind of value: a quote runs to the closing quote, a bracket or
  // brace to its partner, anything else to the next delimiter. The caller has already read that
  // byte, which lets it look at the kind first.
  base::Status valueFrom(int first, std::size_t limit, std::string* out) {
    if (out != nullptr) out->clear();
    auto keep = [&](int c) -> base::Status {
      if (out == nullptr) return base::Ok();
      // Checked before adding, so exactly `limit` bytes fit. Quotes and backslashes count too:
      // with a limit of 4, the string "ab" fits with its two quotes, and "abc" is refused.
      if (out->size() >= limit) return base::Unexpected(fieldTooLarge(limit));
      out->push_back(static_cast<char>(c));
      return base::Ok();
    };
    FV_TRY(keep(first));
    if (first == '"') return stringRest(keep);
    if (first == '[' || first == '{') {
      // The openers still waiting for their partner. In [1,{"a":"]"}] it grows to two, the bracket
      // inside the string is ignored, and the last one empties it.
      std::vector<char> open{static_cast<char>(first)};
      bool inString = false;
      for (;;) {
        int c = get();
        if (c < 0) return base::Unexpected(endError());
        FV_TRY(keep(c));
        if (inString) {
          // The byte after a backslash is taken without looking at it; otherwise \" would seem to
          // end the string.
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
          // Tested before the push, so the stack never holds more than kMaxSummaryNesting openers,
          // however the file is built.
          if (open.size() >= kMaxSummaryNesting) return base::Unexpected(summaryError("JSON nests too deeply"));
          open.push_back(static_cast<char>(c));
        } else if (c == ']' || c == '}') {
          // back() is valid here because the loop returns as soon as the stack is empty.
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
      // A number or word may end with the file. A caller that still needs a delimiter gets the
      // end-of-file error from its next nonSpace().
      if (c == kEOF) return base::Ok();
      if (c == ',' || c == '}' || c == ']' || isSpace(c)) {
        // The delimiter belongs to the surrounding object or array, so it is given back for the
        // caller to read.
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
      // The test looks at the size before the append, so the text can pass the limit by a few
      // bytes. That surplus shows later that a cut is needed and whether it would fall inside a
      // character.
      if (s.size() <= limit) s.append(bytes);
    };
    auto emitRune = [&](char32_t r) { emit(base::EncodeUTF8(std::u32string_view(&r, 1))); };
    auto hex4 = [&]() -> base::Result<char32_t> {
      // Builds the value digit by digit: 00e9 gives 0, 0, 14, then 14 * 16 + 9 = 233.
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
    // The two halves of a UTF-16 surrogate pair: a high one must come first and a low one must
    // follow for them to form a character.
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
          // The escape letter comes straight from get(), so it can also be an end code.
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
        // Another escape follows, such as \n, and must not be lost. The call goes only one level
        // deep, because the letter is known not to be u.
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
      // Raw bytes are copied one at a time, so collecting may stop inside a multi-byte character.
      // Reading goes on to the closing quote even when nothing more is kept, or the scanner would
      // be left in the middle of the string.
      if (s.size() <= limit) s.push_back(static_cast<char>(c));
    }
    // Invalid UTF-8 reads as U+FFFD, as everywhere else JSON is read.
    if (!base::ValidUTF8(s)) s = base::ToValidUTF8(s);
    // Comes after the repair, which can lengthen the text because U+FFFD takes three bytes.
    if (s.size() > limit) {
      // Steps back while the first byte to be dropped continues a character. With limit 4, "abc"
      // and a two-byte letter make 5 bytes; byte 4 is the letter's second, so the cut moves to 3
      // and leaves "abc".
      std::size_t cut = limit;
      while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
      s.resize(cut);
    }
    return s;
  }

 private:
  // Goes up to the closing quote and passes escapes on undecoded, since the collected text is
  // parsed later.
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
    // A read failure is final: later calls report the same error and do not read again.
    if (failed_) return false;
    for (;;) {
      ssize_t n = ::read(fd_, buf_.get(), kSummaryReadBuffer);
      if (n > 0) {
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        return true;
      }
      // The end of the file leaves failed_ unset, which is how get() tells kEOF from kFailed.
      if (n == 0) return false;
      // A signal interrupted the read before it delivered data, so it is simply repeated.
      if (errno == EINTR) continue;
      failed_ = true;
      error_ = base::PathError("read", path_, errno);
      return false;
    }
  }

  // Borrowed: the scanner does not close it, so its owner must outlive the scanner.
  int fd_;
  std::filesystem::path path_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  int pushed_ = -1;
  bool failed_ = false;
  base::Error error_;
};

// Closes the descriptor on every way out of the reader. It must not be copied, as both copies
// would close the same number.
struct fdCloser {
  int fd;
  ~fdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Parses a collected raw value.
base::Result<Json> parseRaw(const std::string& raw, std::size_t limit) { return base::ParseJson(raw, limit + 16); }

// One member's value read as the record's table reads it: null leaves `out`.
template <class T>
base::Status decodeMember(const Json& v, std::string_view record, std::string_view key, T& out) {
  // The target then keeps its earlier value, which for a new summary is the default.
  if (v.is_null()) return base::Ok();
  const jd::At root = jd::At::Root(record);
  return base::jsonrec::Read<JsonRules>(v, root.Key(key), out);
}

// A text field: null leaves it unchanged.
base::Status decodeText(summaryScanner& sc, std::string_view record, std::string_view key, std::string& out) {
  std::string raw;
  // The limit applies to the raw text, and going over it is an error that ends the whole summary.
  // Only fields read by decodeLongText are cut instead.
  FV_TRY(sc.value(kMaxSummaryFieldBytes, &raw));
  FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
  return decodeMember(v, record, key, out);
}

// A text field kept cut to its first kMaxSummaryFieldBytes bytes.
base::Status decodeLongText(summaryScanner& sc, std::string_view record, std::string_view key,
                            std::string& out) {
  // The kind of value must be known first: a string is decoded while it streams and can be cut,
  // while anything else, such as null, takes the ordinary way with its limit and type check.
  FV_ASSIGN_OR_RETURN(int first, sc.nonSpace());
  if (first == '"') {
    FV_ASSIGN_OR_RETURN(out, sc.truncatedString(kMaxSummaryFieldBytes));
    return base::Ok();
  }
  std::string raw;
  FV_TRY(sc.valueFrom(first, kMaxSummaryFieldBytes, &raw));
  FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
  return decodeMember(v, record, key, out);
}

// A field name whose opening quote has been read.
base::Result<std::string> fieldName(summaryScanner& sc) {
  std::string raw;
  FV_TRY(sc.valueFrom('"', kMaxSummaryFieldBytes, &raw));
  FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
  return v.get<std::string>();
}

// Reads the metadata object member by member, in whatever order they come. Unlike a text field, a
// metadata value of null is an error.
base::Status readMetadata(summaryScanner& sc, Metadata& m) {
  FV_ASSIGN_OR_RETURN(int c, sc.nonSpace());
  if (c != '{') return base::Unexpected(summaryError("metadata is not an object"));
  for (;;) {
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    // Reached at once for an empty object, which leaves the metadata unchanged.
    if (c == '}') return base::Ok();
    if (c != '"') return base::Unexpected(summaryError("invalid metadata field"));
    FV_ASSIGN_OR_RETURN(std::string name, fieldName(sc));
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c != ':') return base::Unexpected(summaryError("expected metadata colon"));
    if (name == "author") {
      FV_TRY(decodeText(sc, "Metadata", "author", m.Author));
    } else if (name == "description") {
      FV_TRY(decodeLongText(sc, "Metadata", "description", m.Description));
    } else if (name == "quick_start") {
      FV_TRY(decodeText(sc, "Metadata", "quick_start", m.QuickStart));
    } else if (name == "complexity") {
      FV_TRY(decodeText(sc, "Metadata", "complexity", m.Complexity));
    } else if (name == "tags") {
      std::string raw;
      FV_TRY(sc.value(kMaxSummaryFieldBytes, &raw));
      FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
      FV_TRY(decodeMember(v, "Metadata", "tags", m.Tags));
    } else {
      // The thumbnail ends up here together with unknown members: it is streamed past, so a large
      // image costs no memory.
      FV_TRY(sc.skipValue());
    }
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c == '}') return base::Ok();
    if (c != ',') return base::Unexpected(summaryError("invalid metadata delimiter"));
  }
}

// Counts the elements without keeping them; only the brackets and strings inside each page are
// followed. For [{},{}] it skips a page, sees the comma at 1, skips the next and returns 2 at the
// bracket.
base::Result<int64_t> arrayCount(summaryScanner& sc) {
  FV_ASSIGN_OR_RETURN(int c, sc.nonSpace());
  if (c != '[') return summaryError("pages is not an array");
  FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
  if (c == ']') return int64_t{0};
  // This byte starts the first element, and skipValue() has to see it.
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

// Goes through the top-level object once and keeps only what a summary needs; members may come in
// any order. The first error ends the reading, so a partly filled summary is never returned.
base::Result<Summary> readSummary(const std::filesystem::path& path) {
  // Created before the scanner, so it closes the file only after the scanner is gone.
  fdCloser f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return base::PathError("open", path, errno);
  summaryScanner sc(f.fd, path);

  // Not nonSpace(), because an empty or blank file should be reported as "expected object" and not
  // as an unexpected end. A read failure keeps its own error.
  int c = sc.get();
  while (c >= 0 && isSpace(c)) c = sc.get();
  if (c == summaryScanner::kFailed) return sc.endError();
  if (c != '{') return summaryError("expected object");

  Summary s;
  // Needed because a count of 0 is valid: an empty pages array passes, a file without the field
  // does not.
  bool pagesSeen = false;
  for (;;) {
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c == '}') break;
    if (c != '"') return summaryError("expected field name");
    FV_ASSIGN_OR_RETURN(std::string name, fieldName(sc));
    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c != ':') return base::Errorf("template summary: expected colon after %q", name);

    // Picks the target of the short text fields. The template's name is not among them because it
    // is cut when too long, while these are refused.
    std::string* text = name == "id"              ? &s.ID
                        : name == "locale"        ? &s.Locale
                        : name == "version"       ? &s.Version
                        : name == "category"      ? &s.Category
                        : name == "created_at"    ? &s.CreatedAt
                        : name == "updated_at"    ? &s.UpdatedAt
                        : name == "format_locale" ? &s.FormatLocale
                                                  : nullptr;
    if (text != nullptr) {
      FV_TRY(decodeText(sc, "Summary", name, *text));
    } else if (name == "name") {
      FV_TRY(decodeLongText(sc, "Summary", "name", s.Name));
    } else if (name == "builtin" || name == "builtin_rev") {
      std::string raw;
      FV_TRY(sc.value(kMaxSummaryFieldBytes, &raw));
      FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummaryFieldBytes));
      if (name == "builtin") {
        FV_TRY(decodeMember(v, "Summary", name, s.Builtin));
      } else {
        FV_TRY(decodeMember(v, "Summary", name, s.BuiltinRev));
      }
    } else if (name == "pages") {
      FV_ASSIGN_OR_RETURN(s.PageCount, arrayCount(sc));
      pagesSeen = true;
    } else if (name == "metadata") {
      FV_TRY(readMetadata(sc, s.Metadata));
    } else if (name == "settings") {
      std::string raw;
      // Settings are collected whole under a limit of their own and go to the page settings
      // reader; null keeps the defaults.
      FV_TRY(sc.value(kMaxSummarySettingsBytes, &raw));
      FV_ASSIGN_OR_RETURN(Json v, parseRaw(raw, kMaxSummarySettingsBytes));
      if (!v.is_null()) {
        FV_ASSIGN_OR_RETURN(s.Settings, models::PageSettingsFromJson(v));
      }
    } else {
      // Other members, known or not, are passed over, so new fields in the template format do not
      // break this reader.
      FV_TRY(sc.skipValue());
    }

    FV_ASSIGN_OR_RETURN(c, sc.nonSpace());
    if (c == '}') break;
    if (c != ',') return summaryError("expected field delimiter");
  }
  // Nothing after the top-level closing brace is read.
  if (!pagesSeen || s.ID.empty() || s.Name.empty() || !validCategory(s.Category)) {
    // Also the answer for a JSON object that is no template: pages must be present, id and name
    // not empty, and the category a known one.
    return summaryError("required fields are missing");
  }
  s.Metadata.Thumbnail.clear();
  return s;
}

}  // namespace folivant::tmpl
