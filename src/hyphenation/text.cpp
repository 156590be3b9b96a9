#include "hyphenation/hyphenation.h"

#include <unordered_map>

#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/utf8.h"
#include "hyphenation/dictionary.h"

namespace folivant::hyphenation {

namespace {

// RE2 semantics matter here: "\s" is ASCII white space only, and a
// placeholder may span lines under (?s) with the nearest "}}" ending it.
const RE2& tokenPattern() {
  static const RE2 re(R"((?s)\{\{.*?\}\}|[^\s\p{Z}]+)");
  return re;
}

// The two patterns over ASCII text: a token there is a run of bytes other
// than "\t", "\n", "\f", "\r" and the space (the only separator below
// U+0080), a word a run of A-Z and a-z (no mark is ASCII). Plain texts, most
// of a batch's, are split without the patterns: matching a shared RE2 from
// many threads queues them on the lock of its lazily built automaton.
bool isASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool inASCIIToken(char c) { return c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' '; }

bool isASCIILetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// As replaceAll below, for the maximal runs of bytes that `inRun` accepts.
template <class In, class F>
std::string replaceRuns(std::string_view text, In inRun, F&& each) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!inRun(text[pos])) {
      out.push_back(text[pos++]);
      continue;
    }
    std::size_t end = pos;
    while (end < text.size() && inRun(text[end])) ++end;
    each(out, text.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// As replaceRuns, for the maximal runs of letters and marks (what the pattern
// [\p{L}\p{M}]+ matches) of UTF-8 text; bytes that are not well-formed UTF-8
// belong to no run. Read by ICU's tables rather than a pattern: compiling
// that pattern and building its automata cost more than the rest of a first
// page's hyphenation, and a shared automaton queues threads on its lock.
template <class F>
std::string replaceWordRuns(std::string_view text, F&& each) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int64_t>(text.size());
  int64_t i = 0;
  int64_t runStart = -1;
  while (i < n) {
    const int64_t at = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    const bool inRun = c >= 0 && isWordRune(static_cast<char32_t>(c));
    if (inRun && runStart < 0) runStart = at;
    if (!inRun) {
      if (runStart >= 0) {
        each(out, text.substr(static_cast<std::size_t>(runStart), static_cast<std::size_t>(at - runStart)));
        runStart = -1;
      }
      out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
    }
  }
  if (runStart >= 0) each(out, text.substr(static_cast<std::size_t>(runStart)));
  return out;
}

// Calls `each` for every match of `re` in `text` and copies the text between
// matches unchanged; the patterns used here never match the empty text.
template <class F>
std::string replaceAll(std::string_view text, const RE2& re, F&& each) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const re2::StringPiece input(text.data(), text.size());
  std::size_t pos = 0;
  re2::StringPiece match;
  while (pos < text.size() && re.Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto start = static_cast<std::size_t>(match.data() - text.data());
    out.append(text.substr(pos, start - pos));
    each(out, std::string_view(match.data(), match.size()));
    pos = start + match.size();
    if (match.empty()) {  // never happens with our patterns; keeps the loop finite regardless
      if (pos < text.size()) out.push_back(text[pos]);
      ++pos;
    }
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// What the token pattern reads as a separator: RE2's "\s" (the ASCII
// tab, line feed, form feed, carriage return and space) or a Unicode
// separator (general category Z).
bool isSeparator(UChar32 c) {
  if (c < 0x80) return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
  return (U_GET_GC_MASK(c) & U_GC_Z_MASK) != 0;
}

// As replaceAll with the token pattern, for well-formed UTF-8: at the first
// code point that is not a separator, a "{{" with a "}}" after it is a
// token up to the nearest "}}", anything else a token up to the next
// separator. Read without the pattern: a shared RE2 queues the threads of a
// batch on the lock of its lazily built automaton, and texts with one
// accented letter are most of a batch's names and addresses.
template <class F>
std::string replaceTokens(std::string_view text, F&& each) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int64_t>(text.size());
  int64_t i = 0;
  while (i < n) {
    const int64_t at = i;
    UChar32 c = 0;
    U8_NEXT(s, i, n, c);
    if (isSeparator(c)) {
      out.append(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(i - at)));
      continue;
    }
    const auto start = static_cast<std::size_t>(at);
    if (text.compare(start, 2, "{{") == 0) {
      if (const std::size_t close = text.find("}}", start + 2); close != std::string_view::npos) {
        each(out, text.substr(start, close + 2 - start));
        i = static_cast<int64_t>(close + 2);
        continue;
      }
    }
    int64_t end = i;
    while (end < n) {
      int64_t next = end;
      U8_NEXT(s, next, n, c);
      if (isSeparator(c)) break;
      end = next;
    }
    each(out, text.substr(start, static_cast<std::size_t>(end) - start));
    i = end;
  }
  return out;
}

// A token left whole: a placeholder, number, address, path, web address or
// a token already hyphenated.
bool keepWhole(std::string_view token) {
  if (token.find("{{") != std::string_view::npos) return true;
  for (char c : token) {
    if (c == '@' || c == '/' || c == '_' || c == '\\' || (c >= '0' && c <= '9')) return true;
  }
  if (token.find("\u00AD") != std::string_view::npos || token.find("\u2060") != std::string_view::npos) return true;
  return base::ToLower(token).find("www.") != std::string::npos;
}

// The divided words of the calling thread, by language code and word: a
// batch divides the same names, places and item words on every page, and
// dividing one reads the pattern trie at scattered places, a cache miss for
// most steps. Bounded; a full cache is emptied and filled again.
class wordCache {
 public:
  static constexpr std::size_t kEntries = 4096;

  // `w`, valid UTF-8 letters and marks, divided by `dict` (the dictionary of
  // `code`), appended to out.
  static void append(std::string& out, const dictionary& dict, std::string_view code, std::string_view w) {
    // Fewer bytes than the shortest word divided: fewer code points too.
    if (w.size() < kMinWordLength) {
      out.append(w);
      return;
    }
    thread_local wordCache cache;
    std::string& k = cache.key_;
    k.assign(code).push_back('\0');
    k.append(w);
    if (auto it = cache.words_.find(k); it != cache.words_.end()) {
      out.append(it->second);
      return;
    }
    std::string divided = dict.word(base::DecodeUTF8(w));
    out.append(divided);
    if (cache.words_.size() >= kEntries) cache.words_.clear();
    cache.words_.emplace(k, std::move(divided));
  }

 private:
  std::string key_;  // reused for every lookup
  std::unordered_map<std::string, std::string> words_;
};

}  // namespace

bool isWordRune(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

std::string Language(std::string_view tag) {
  std::string t = base::ToLower(base::TrimSpace(tag));
  for (char& c : t) {
    if (c == '_') c = '-';
  }
  const std::string code = t.substr(0, t.find('-'));
  for (std::string_view known : {"en", "nl", "de", "fr", "es"}) {
    if (code == known) return code;
  }
  return "";
}

std::string Text(std::string_view text, std::string_view tag) {
  const std::string code = Language(tag);
  if (code.empty() || text.empty()) return std::string(text);
  const dictionary& dict = dictionaryFor(code);
  auto eachWord = [&](std::string& out, std::string_view w) { wordCache::append(out, dict, code, w); };
  auto eachToken = [&](std::string& out, std::string_view token) {
    if (keepWhole(token)) {
      out.append(token);
      return;
    }
    out += isASCII(token) ? replaceRuns(token, isASCIILetter, eachWord) : replaceWordRuns(token, eachWord);
  };
  // "{{" may open a placeholder token that spans separators.
  if (isASCII(text) && text.find("{{") == std::string_view::npos) return replaceRuns(text, inASCIIToken, eachToken);
  if (base::ValidUTF8(text)) return replaceTokens(text, eachToken);
  return replaceAll(text, tokenPattern(), eachToken);
}

}  // namespace folivant::hyphenation
