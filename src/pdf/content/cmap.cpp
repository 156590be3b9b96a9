// Reading CMap programs and the CID-to-Unicode tables of the Adobe
// collections.
#include "pdf/content/cmap.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>

#include "base/ascii.h"
#include "base/files.h"
#include "base/utf8.h"

namespace folivant::pdf {

namespace {

// One token of a CMap program: the PostScript subset CMaps are written in.
struct token {
  // `end` is the default, so a value-initialized token `{}` marks the end of the input.
  enum Kind : uint8_t { hex, name, number, string, word, end } kind = end;
  std::string_view text;  // hex: the digits; name: without "/"; string: the body
};

// Cuts the program into tokens without copying: each token's text is a view into the input, which
// must outlive it. There is no error state; a string left open runs to the end of the input.
class lexer {
 public:
  explicit lexer(std::string_view in) : in_(in) {}

  token next() {
    // A loop, because a comment can be followed by more white space and further comments. The skip
    // stops at the line end, which the next round takes as white space.
    for (;;) {
      while (pos_ < in_.size() && isSpace(in_[pos_])) ++pos_;
      if (pos_ >= in_.size()) return {};
      if (in_[pos_] != '%') break;
      while (pos_ < in_.size() && in_[pos_] != '\n' && in_[pos_] != '\r') ++pos_;
    }
    const std::size_t start = pos_;
    const char c = in_[pos_++];
    switch (c) {
      case '<': {
        // Tested before the hex string, since "<<" opens a dictionary and would otherwise read as
        // hex digits starting with "<".
        if (pos_ < in_.size() && in_[pos_] == '<') {
          ++pos_;
          return {token::word, in_.substr(start, 2)};
        }
        // Without a closing ">" the rest of the input is the token. The digits aren't checked
        // here; hexBytes does that.
        const std::size_t close = in_.find('>', pos_);
        const std::size_t stop = close == std::string_view::npos ? in_.size() : close;
        token t{token::hex, in_.substr(pos_, stop - pos_)};
        pos_ = close == std::string_view::npos ? in_.size() : close + 1;
        return t;
      }
      case '>':
        if (pos_ < in_.size() && in_[pos_] == '>') ++pos_;
        return {token::word, in_.substr(start, pos_ - start)};
      case '(': {
        // Parentheses nest inside a string: "(a(b)c)" gives "a(b)c" as its body. Escapes stay in
        // the text undecoded.
        int depth = 1;
        while (pos_ < in_.size() && depth > 0) {
          if (in_[pos_] == '\\') {
            // Skips the backslash and the byte after it, so that "\)" doesn't close the string.
            // With a backslash as the last byte this steps past the end, which the `min` below
            // takes back.
            pos_ += 2;
            continue;
          }
          if (in_[pos_] == '(') ++depth;
          if (in_[pos_] == ')') --depth;
          ++pos_;
        }
        pos_ = std::min(pos_, in_.size());
        // A closed string ends before its ")"; an open one has no such byte to leave out.
        const std::size_t bodyEnd = depth == 0 ? pos_ - 1 : pos_;
        return {token::string, in_.substr(start + 1, bodyEnd - start - 1)};
      }
      case '[': case ']': case '{': case '}':
        return {token::word, in_.substr(start, 1)};
      case '/':
        while (pos_ < in_.size() && !isSpace(in_[pos_]) && !isDelimiter(in_[pos_])) ++pos_;
        // A "/" followed by white space or a delimiter gives an empty name.
        return {token::name, in_.substr(start + 1, pos_ - start - 1)};
      default:
        while (pos_ < in_.size() && !isSpace(in_[pos_]) && !isDelimiter(in_[pos_])) ++pos_;
        // Never empty, since the first byte was consumed before the switch; `w[0]` below depends
        // on that. It also means a stray ")" moves the lexer on.
        const std::string_view w = in_.substr(start, pos_ - start);
        // Only the first character decides, so "1abc" and "-" count as numbers as well.
        // nonNegative looks at the whole text before it is used as a CID.
        const bool numeric = (w[0] >= '0' && w[0] <= '9') || w[0] == '-' || w[0] == '+' || w[0] == '.';
        return {numeric ? token::number : token::word, w};
    }
  }

 private:
  static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; }
  static bool isDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
  }

  std::string_view in_;
  std::size_t pos_ = 0;
};

// Hex digits (white space inside skipped) as bytes; none when a digit is
// bad, the count is odd or above 8 digits.
std::optional<std::vector<uint8_t>> hexBytes(std::string_view digits) {
  // "81 40" gives the bytes 0x81 and 0x40: the first digit of a pair waits in `pending` until the
  // second arrives, and -1 means none is waiting.
  std::vector<uint8_t> out;
  int pending = -1;
  for (char c : digits) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    const int d = base::HexDigitValue(c);
    if (d < 0) return std::nullopt;
    if (pending < 0) {
      pending = d;
    } else {
      out.push_back(static_cast<uint8_t>(pending << 4 | d));
      pending = -1;
      // Codes have at most four bytes, which is what valueOf and the codespace ranges can hold.
      if (out.size() > 4) return std::nullopt;
    }
  }
  if (pending >= 0 || out.empty()) return std::nullopt;
  return out;
}

// The first byte is the highest: 0x81, 0x40 gives 0x8140. Beyond four bytes the first ones would
// be shifted out; hexBytes allows no more.
uint32_t valueOf(const std::vector<uint8_t>& b) {
  uint32_t v = 0;
  for (uint8_t x : b) v = v << 8 | x;
  return v;
}

std::optional<uint32_t> nonNegative(std::string_view text) {
  uint64_t v = 0;
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Tested after each digit, so `v` is below 2^32 before the next multiplication and the 64-bit
    // sum can't overflow. Signs and decimal points are refused above.
    if (v > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// The length is part of the key because codes of different lengths can share a value: <41> and
// <0041> are both 0x41, but their keys are 0x100000041 and 0x200000041.
uint64_t charKey(uint8_t len, uint32_t code) { return uint64_t{len} << 32 | code; }

}  // namespace

// Reads the code at `pos`, which must lie below `bytes.size()`; at the end `left` would be 0 and
// byte 0 would still be read. The length returned is at least 1, so a caller that adds it to `pos`
// moves on.
CMap::Code CMap::Next(std::string_view bytes, std::size_t pos) const {
  const std::size_t left = bytes.size() - pos;
  const auto byteAt = [&](std::size_t k) { return static_cast<uint8_t>(bytes[pos + k]); };
  if (identity_ || codespace_.empty()) {
    // Two bytes a code; a last odd byte is a code of its own.
    if (left >= 2) return {static_cast<uint32_t>(byteAt(0) << 8 | byteAt(1)), 2};
    return {byteAt(0), 1};
  }
  // Shorter lengths are tried first, so a one-byte range wins over a two-byte range that starts
  // with the same byte.
  for (uint8_t len = 1; len <= 4 && len <= left; ++len) {
    for (const CodespaceRange& r : codespace_) {
      if (r.Len != len) continue;
      bool inside = true;
      // Each byte is held against its own bounds, not the code as one number. In <8140> to <9FFC>
      // the code 0x8220 lies between the ends as a number, yet is outside because 0x20 is below
      // 0x40.
      for (uint8_t k = 0; k < len && inside; ++k) inside = byteAt(k) >= r.Low[k] && byteAt(k) <= r.High[k];
      if (!inside) continue;
      uint32_t v = 0;
      for (uint8_t k = 0; k < len; ++k) v = v << 8 | byteAt(k);
      return {v, len};
    }
  }
  // No range holds the bytes: as many as the shortest range the first byte
  // starts, so that reading stays in step with the writer's codes.
  uint8_t len = 0;
  // With ranges <00>-<80> and <8140>-<9FFC>, the bytes 81 20 match neither, but 0x81 starts the
  // second, so both bytes are consumed. A first byte that starts no range is consumed alone.
  for (const CodespaceRange& r : codespace_) {
    if (byteAt(0) >= r.Low[0] && byteAt(0) <= r.High[0] && (len == 0 || r.Len < len)) len = r.Len;
  }
  if (len == 0) len = 1;
  // The text may end inside a code: a last byte 0x81 is then read as one byte, not two.
  len = static_cast<uint8_t>(std::min<std::size_t>(len, left));
  uint32_t v = 0;
  for (uint8_t k = 0; k < len; ++k) v = v << 8 | byteAt(k);
  // Marked as outside the codespace, for which CIDOf gives no CID.
  return {v, len, false};
}

// Searches this CMap and then its parents, so a child's mapping overrides the inherited one.
// Within one CMap, single characters come before ranges.
std::optional<uint32_t> CMap::CIDOf(Code c) const {
  if (!c.InCodespace) return std::nullopt;
  if (identity_) return c.Value;
  for (const CMap* m = this; m != nullptr; m = m->parent_.get()) {
    // A parent can be an identity CMap; codes the child doesn't map are then their own CIDs.
    if (m->identity_) return c.Value;
    if (auto it = m->chars_.find(charKey(c.Len, c.Value)); it != m->chars_.end()) return it->second;
    // The last range of this length starting at or below the code.
    auto it = std::upper_bound(m->ranges_.begin(), m->ranges_.end(), c, [](const Code& k, const CIDRange& r) {
      return k.Len != r.Len ? k.Len < r.Len : k.Value < r.Low;
    });
    if (it != m->ranges_.begin()) {
      const CIDRange& r = *(it - 1);
      // The CID advances with the code: in a range from 0x20 to 0x7E with first CID 1, the code
      // 0x41 gives 1 + 0x21 = 34.
      if (r.Len == c.Len && c.Value <= r.High) return r.CID + (c.Value - r.Low);
    }
  }
  return std::nullopt;
}

// Must run after the last change to the ranges and before the first lookup; Parse, IdentityCMap
// and WithParent call it as they complete a CMap.
void CMap::finish() {
  // Stable, so ranges with the same low end stay in program order. CIDOf looks at the last of
  // them, so the later definition wins, as it does for single characters.
  std::stable_sort(ranges_.begin(), ranges_.end(),
                   [](const CIDRange& a, const CIDRange& b) { return a.Len != b.Len ? a.Len < b.Len : a.Low < b.Low; });
  maxLen_ = 1;
  for (const CodespaceRange& r : codespace_) maxLen_ = std::max<int>(maxLen_, r.Len);
  // Agrees with Next, which reads two bytes a code when there is no codespace range.
  if (codespace_.empty()) maxLen_ = 2;
}

// Collects operands until a keyword or a complete entry uses them. Malformed entries are dropped
// one by one and the rest still counts, so the result is not null even for text that is no CMap.
std::shared_ptr<const CMap> CMap::Parse(std::string_view program, int depth, UseCMapFunc useCMap) {
  auto cm = std::make_shared<CMap>();
  // An oversized program is cut, not refused: what comes before the limit is still read.
  if (program.size() > kMaxCMapBytes) program = program.substr(0, kMaxCMapBytes);
  lexer lx(program);
  // The last few operands before a keyword.
  std::vector<token> ops;
  enum class block { none, codespace, cidrange, cidchar, other } in = block::none;
  // Counts ranges and single characters together against one limit; entries past it are ignored
  // while the parse goes on.
  std::size_t mappings = 0;
  std::shared_ptr<const CMap> parent;
  std::string_view pendingKey;  // a name waiting for its value (/Registry, /WMode, ...)
  for (token t = lx.next(); t.kind != token::end; t = lx.next()) {
    if (t.kind == token::word) {
      const std::string_view w = t.text;
      if (w == "begincodespacerange") {
        in = block::codespace;
      } else if (w == "begincidrange") {
        in = block::cidrange;
      } else if (w == "begincidchar") {
        in = block::cidchar;
      } else if (w.starts_with("begin") && (w.ends_with("range") || w.ends_with("char"))) {
        in = block::other;  // notdef and bf mappings: no CIDs
      } else if (w.starts_with("end") && (w.ends_with("range") || w.ends_with("char"))) {
        in = block::none;
      } else if (w == "usecmap" && !ops.empty() && ops.back().kind == token::name && !parent) {
        // The depth rises with each CMap used in turn, so one that names itself, directly or
        // through others, comes to an end. The name is the operand just before the keyword, as in
        // "/GBK-EUC-H usecmap".
        if (depth < kMaxCMapUseDepth) {
          const std::string_view name = ops.back().text;
          parent = useCMap != nullptr ? useCMap(name, depth + 1) : PredefinedCMap(name);
        }
      }
      // Any keyword uses up what came before it, so the count in "100 begincidrange" isn't taken
      // for part of the first entry.
      ops.clear();
      pendingKey = {};
      continue;
    }
    if (in == block::none) {
      // /Registry (Adobe), /Ordering (GB1), /WMode 1 outside the mapping blocks.
      if (t.kind == token::name && (t.text == "Registry" || t.text == "Ordering" || t.text == "WMode")) {
        pendingKey = t.text;
      } else if (!pendingKey.empty()) {
        if (pendingKey == "Registry" && t.kind == token::string) cm->Registry = std::string(t.text);
        if (pendingKey == "Ordering" && t.kind == token::string) cm->Ordering = std::string(t.text);
        if (pendingKey == "WMode" && t.kind == token::number) cm->WMode = t.text == "1" ? 1 : 0;
        // Cleared whether or not the value had the right kind: a key takes the token directly
        // after it or nothing.
        pendingKey = {};
      }
      ops.push_back(t);
      // Outside the blocks only the operand just before `usecmap` matters, so a long run of other
      // tokens needn't be kept.
      if (ops.size() > 4) ops.erase(ops.begin());
      continue;
    }
    ops.push_back(t);
    if (in == block::codespace && ops.size() == 2) {
      auto lo = hexBytes(ops[0].text), hi = hexBytes(ops[1].text);
      // Both ends need the same length, since Next compares them byte by byte. The operands are
      // cleared either way, so a bad pair doesn't shift the pairs after it.
      if (ops[0].kind == token::hex && ops[1].kind == token::hex && lo && hi && lo->size() == hi->size() &&
          cm->codespace_.size() < kMaxCodespaceRanges) {
        CodespaceRange r;
        r.Len = static_cast<uint8_t>(lo->size());
        std::copy(lo->begin(), lo->end(), r.Low.begin());
        std::copy(hi->begin(), hi->end(), r.High.begin());
        cm->codespace_.push_back(r);
      }
      ops.clear();
    } else if (in == block::cidrange && ops.size() == 3) {
      auto lo = hexBytes(ops[0].text), hi = hexBytes(ops[1].text);
      auto cid = nonNegative(ops[2].text);
      if (ops[0].kind == token::hex && ops[1].kind == token::hex && lo && hi && lo->size() == hi->size() && cid &&
          valueOf(*lo) <= valueOf(*hi) && mappings < kMaxCMapMappings) {
        // "<8140> <817E> 633" is stored as 0x8140 to 0x817E, CID 633, length 2; the code 0x8150
        // then gets 633 + 16 = 649.
        cm->ranges_.push_back({valueOf(*lo), valueOf(*hi), *cid, static_cast<uint8_t>(lo->size())});
        ++mappings;
      }
      ops.clear();
    } else if (in == block::cidchar && ops.size() == 2) {
      auto code = hexBytes(ops[0].text);
      auto cid = nonNegative(ops[1].text);
      if (ops[0].kind == token::hex && code && cid && mappings < kMaxCMapMappings) {
        // A code listed twice keeps its last CID.
        cm->chars_.insert_or_assign(charKey(static_cast<uint8_t>(code->size()), valueOf(*code)), *cid);
        ++mappings;
      }
      ops.clear();
    } else if (in == block::other) {
      ops.clear();
    }
  }
  cm->finish();
  if (parent) return WithParent(std::move(cm), std::move(parent));
  return cm;
}

std::shared_ptr<const CMap> CMap::IdentityCMap(int wmode) {
  auto cm = std::make_shared<CMap>();
  cm->identity_ = true;
  // Next doesn't need this range for an identity CMap, but WithParent hands it to a child that
  // uses this one, whose own reading goes by codespace ranges.
  cm->codespace_.push_back({2, {0, 0, 0, 0}, {0xFF, 0xFF, 0, 0}});
  cm->Registry = "Adobe";
  cm->Ordering = "Identity";
  cm->WMode = wmode;
  cm->finish();
  return cm;
}

// Works on a copy, as the child is const and may be shared. Mappings stay in the parent and are
// reached through `parent_`, while codespace ranges are copied because Next looks only at its own.
// The writing mode remains the child's.
std::shared_ptr<const CMap> CMap::WithParent(std::shared_ptr<const CMap> child, std::shared_ptr<const CMap> parent) {
  if (!parent) return child;
  auto cm = std::make_shared<CMap>(*child);
  // The child's own codespace ranges come first; the parent's follow.
  for (const CodespaceRange& r : parent->codespace_) {
    if (cm->codespace_.size() < kMaxCodespaceRanges) cm->codespace_.push_back(r);
  }
  if (cm->Registry.empty()) cm->Registry = parent->Registry;
  if (cm->Ordering.empty()) cm->Ordering = parent->Ordering;
  cm->parent_ = std::move(parent);
  // Again, since the added codespace ranges can raise the longest code length.
  cm->finish();
  return cm;
}

namespace {

// The collections whose folders hold the predefined CMaps.
constexpr std::string_view kCollections[] = {"Adobe-GB1",  "Adobe-CNS1",   "Adobe-Japan1", "Adobe-Korea1",
                                             "Adobe-KR",   "Adobe-Japan2"};

// The name becomes the last part of a file path. With separators and a leading dot refused, names
// such as "../x" can't lead out of the resource folder.
bool plainName(std::string_view name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '+';
  });
}

std::optional<std::string> readResource(const std::filesystem::path& path) {
  std::error_code ec;
  // The overload with an error code doesn't throw, so a path that can't be examined counts as a
  // missing file.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  auto data = base::ReadFileLimit(path, kMaxCMapBytes);
  if (!data) return std::nullopt;
  return std::move(*data);
}

// Declared ahead because the two functions call each other: loading a CMap can ask for its parent
// by name.
std::shared_ptr<const CMap> loadPredefined(std::string_view name, int depth);

std::shared_ptr<const CMap> predefinedAt(std::string_view name, int depth) {
  if (!plainName(name)) return nullptr;
  // The identity CMaps are built in code and need neither a file nor the cache.
  if (name == "Identity-H") return CMap::IdentityCMap(0);
  if (name == "Identity-V") return CMap::IdentityCMap(1);
  if (depth > kMaxCMapUseDepth) return nullptr;
  return loadPredefined(name, depth);
}

// One mutex guards both maps. Entries are only added, and `std::less<>` lets a string_view be
// looked up without making a string.
struct predefinedCache {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<const CMap>, std::less<>> maps;  // null: looked up, not found
  std::map<std::string, std::shared_ptr<const CIDTexts>, std::less<>> texts;
};

predefinedCache& cache() {
  // Allocated once and not freed, so it remains usable while other static objects are destroyed at
  // exit.
  static predefinedCache* c = new predefinedCache;
  return *c;
}

std::shared_ptr<const CMap> loadPredefined(std::string_view name, int depth) {
  predefinedCache& c = cache();
  {
    std::lock_guard lock(c.mu);
    // A null entry is a hit too: a name that wasn't found isn't searched for on disk again.
    if (auto it = c.maps.find(name); it != c.maps.end()) return it->second;
  }
  // Read and parsed with the lock released. A `usecmap` in the program leads back into this
  // function for the parent, and locking the same mutex twice in one thread would be undefined.
  std::shared_ptr<const CMap> cm;
  // Tried in the order listed; the first folder with a file of that name decides.
  for (std::string_view coll : kCollections) {
    const std::filesystem::path path =
        std::filesystem::path(kCMapResourceDir) / "cMap" / std::string(coll) / std::string(name);
    if (auto program = readResource(path)) {
      cm = CMap::Parse(*program, depth, [](std::string_view parent, int d) { return predefinedAt(parent, d); });
      break;
    }
  }
  std::lock_guard lock(c.mu);
  // Another thread may have read it meanwhile: keep the first.
  auto [it, inserted] = c.maps.try_emplace(std::string(name), cm);
  return it->second;
}

}  // namespace

std::shared_ptr<const CMap> PredefinedCMap(std::string_view name) { return predefinedAt(name, 0); }

// Adds the CID's text to `out`, or returns false and leaves it unchanged. `Texts` is asked only
// where `Chars` has no entry or a 0; a control character in `Chars` ends the search.
bool CIDTexts::Append(std::string& out, uint32_t cid) const {
  if (cid < Chars.size() && Chars[cid] != 0) {
    const char32_t c = Chars[cid];
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;  // never text a page shows
    base::AppendRune(out, c);
    return true;
  }
  if (!Texts.empty()) {
    // One control byte refuses the whole text. The cast matters where char is signed: the UTF-8
    // bytes from 0x80 up would be negative there and pass for controls.
    if (auto it = Texts.find(cid);
        it != Texts.end() && std::none_of(it->second.begin(), it->second.end(),
                                          [](char b) { return static_cast<unsigned char>(b) < 0x20; })) {
      out += it->second;
      return true;
    }
  }
  return false;
}

// The line number is the CID, counted from 0: "0041" on the third line makes CID 2 an "A". Blank
// and unreadable lines therefore still add an entry, a 0, or the CIDs after them would shift.
std::shared_ptr<const CIDTexts> ParseCIDToUnicode(std::string_view table) {
  auto t = std::make_shared<CIDTexts>();
  std::size_t pos = 0;
  while (pos < table.size() && t->Chars.size() < kMaxCIDs) {
    std::size_t eol = table.find('\n', pos);
    if (eol == std::string_view::npos) eol = table.size();
    std::string_view line = table.substr(pos, eol - pos);
    pos = eol + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    uint32_t v = 0;
    // Six digits are enough for 0x10FFFF, the last Unicode code point.
    bool ok = !line.empty() && line.size() <= 6;
    for (char c : line) {
      const int d = base::HexDigitValue(c);
      if (d < 0) {
        ok = false;
        break;
      }
      v = v << 4 | static_cast<uint32_t>(d);
    }
    // Controls, surrogates and values past Unicode read as no character.
    if (!ok || v < 0x20 || (v >= 0x7F && v <= 0x9F) || (v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) v = 0;
    // The collections' halfwidth space is listed as a no-break space: it is
    // the space the writer typed.
    if (v == 0xA0) v = 0x20;
    t->Chars.push_back(static_cast<char32_t>(v));
  }
  // A run of halfwidth ASCII whose space has no entry (Korea1 lists none
  // for the CID before its "!"): that CID is the space.
  for (std::size_t cid = 0; cid + 1 < t->Chars.size(); ++cid) {
    // Both "!" and the quotation mark must follow; an empty entry before a lone "!" says too
    // little to be taken for the space.
    if (t->Chars[cid] == 0 && t->Chars[cid + 1] == 0x21 && cid + 2 < t->Chars.size() && t->Chars[cid + 2] == 0x22) {
      t->Chars[cid] = 0x20;
    }
  }
  return t;
}

// The ordering is checked like a CMap name because it becomes part of a path: "GB1" reads
// cidToUnicode/Adobe-GB1. Identity names no character collection, so it has no texts to give.
std::shared_ptr<const CIDTexts> CollectionTexts(std::string_view registry, std::string_view ordering) {
  if (registry != "Adobe" || !plainName(ordering) || ordering == "Identity") return nullptr;
  const std::string coll = "Adobe-" + std::string(ordering);
  predefinedCache& c = cache();
  {
    std::lock_guard lock(c.mu);
    if (auto it = c.texts.find(coll); it != c.texts.end()) return it->second;
  }
  std::shared_ptr<const CIDTexts> t;
  if (auto table = readResource(std::filesystem::path(kCMapResourceDir) / "cidToUnicode" / coll)) {
    t = ParseCIDToUnicode(*table);
  }
  std::lock_guard lock(c.mu);
  // A missing table is stored as null, so later calls don't go to the disk for it. If another
  // thread stored an entry first, that one is returned and this copy dropped.
  auto [it, inserted] = c.texts.try_emplace(coll, t);
  return it->second;
}

}  // namespace folivant::pdf
