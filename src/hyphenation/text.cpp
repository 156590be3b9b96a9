#include "hyphenation/hyphenation.h"

#include <re2/re2.h>

#include "base/bytes.h"
#include "hyphenation/dictionary.h"

namespace folivant::hyphenation {

namespace {

// RE2 semantics matter here: "\s" is ASCII white space only, and a
// placeholder may span lines under (?s) with the nearest "}}" ending it.
// Each thread compiles its own patterns: an RE2 shared by threads serialises
// its matches on the lock of its lazily built automaton, which batch workers
// hyphenating at once would queue on.
const RE2& tokenPattern() {
  thread_local const RE2 re(R"((?s)\{\{.*?\}\}|[^\s\p{Z}]+)");
  return re;
}

const RE2& wordPattern() {
  thread_local const RE2 re(R"([\p{L}\p{M}]+)");
  return re;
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

}  // namespace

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
  return replaceAll(text, tokenPattern(), [&](std::string& out, std::string_view token) {
    if (keepWhole(token)) {
      out.append(token);
      return;
    }
    out += replaceAll(token, wordPattern(), [&](std::string& o, std::string_view w) {
      o += dict.word(base::DecodeUTF8(w));
    });
  });
}

}  // namespace folivant::hyphenation
