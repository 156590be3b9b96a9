#include "websecurity/inline_scripts.h"

#include <set>
#include <utility>

#include "base/bytes.h"

namespace folivant::websecurity {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Elements whose content is raw text up to their own end tag.
bool isRawTextElement(std::string_view name) {
  static constexpr std::string_view kRaw[] = {"iframe", "noembed", "noframes", "noscript", "plaintext",
                                              "script", "style",   "textarea", "title",    "xmp"};
  for (std::string_view r : kRaw) {
    if (name == r) return true;
  }
  return false;
}

// Whether `s` at `i` holds "</" + name (any case) followed by white space,
// "/" or ">", which ends a raw text element.
bool isEndTagAt(std::string_view s, std::size_t i, std::string_view name) {
  if (i + 2 + name.size() >= s.size() + 1) return false;
  if (s[i] != '<' || s[i + 1] != '/') return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    if (lower(s[i + 2 + k]) != name[k]) return false;
  }
  std::size_t after = i + 2 + name.size();
  if (after >= s.size()) return false;  // the tag itself is unfinished
  char c = s[after];
  return isSpace(c) || c == '/' || c == '>';
}

// The end of the raw text of a non-script element starting at `from`: the
// offset of its end tag, or npos when there is none.
std::size_t rawTextEnd(std::string_view s, std::size_t from, std::string_view name) {
  if (name == "plaintext") return npos;
  for (std::size_t i = s.find("</", from); i != npos; i = s.find("</", i + 1)) {
    if (isEndTagAt(s, i, name)) return i;
  }
  return npos;
}

// Reads ASCII letters at i (lower-cased into `out`); returns the index after.
std::size_t readLetters(std::string_view s, std::size_t i, std::string& out) {
  out.clear();
  while (i < s.size() && isAlpha(s[i])) out.push_back(lower(s[i++]));
  return i;
}

// The end of script text starting at `from`, following the script-data,
// escaped and double-escaped states of the HTML tokenizer.
std::size_t scriptTextEnd(std::string_view s, std::size_t from) {
  enum State { Data, Escaped, DoubleEscaped };
  State state = Data;
  int dashes = 0;  // "-" seen in a row inside an escaped state
  std::string buf;
  std::size_t i = from;
  while (i < s.size()) {
    char c = s[i];
    switch (state) {
      case Data:
        if (c == '<') {
          if (isEndTagAt(s, i, "script")) return i;
          if (s.compare(i, 4, "<!--") == 0) {
            state = Escaped;
            dashes = 2;  // "<!--" leaves the tokenizer after two dashes
            i += 4;
            continue;
          }
        }
        ++i;
        break;
      case Escaped:
        if (c == '-') {
          ++dashes;
          ++i;
        } else if (c == '>' && dashes >= 2) {
          state = Data;
          dashes = 0;
          ++i;
        } else if (c == '<') {
          dashes = 0;
          if (isEndTagAt(s, i, "script")) return i;
          if (i + 1 < s.size() && isAlpha(s[i + 1])) {
            std::size_t j = readLetters(s, i + 1, buf);
            if (j < s.size() && (isSpace(s[j]) || s[j] == '/' || s[j] == '>') && buf == "script") {
              state = DoubleEscaped;
            }
            i = j;
          } else {
            ++i;
          }
        } else {
          dashes = 0;
          ++i;
        }
        break;
      case DoubleEscaped:
        if (c == '-') {
          ++dashes;
          ++i;
        } else if (c == '>' && dashes >= 2) {
          state = Data;
          dashes = 0;
          ++i;
        } else if (c == '<') {
          dashes = 0;
          if (i + 1 < s.size() && s[i + 1] == '/') {
            std::size_t j = readLetters(s, i + 2, buf);
            if (j < s.size() && (isSpace(s[j]) || s[j] == '/' || s[j] == '>') && buf == "script") {
              state = Escaped;
            }
            i = j;
          } else {
            ++i;
          }
        } else {
          dashes = 0;
          ++i;
        }
        break;
    }
  }
  return npos;
}

struct Tag {
  std::string name;
  std::vector<std::string> attributes;  // names, lower case
  bool end = false;
  bool self_closing = false;
};

// Reads a start or end tag whose "<" (or "</") sits before `i`, `i` being
// the first letter of the name. Returns the index after ">" or npos when the
// input ends inside the tag.
std::size_t readTag(std::string_view s, std::size_t i, Tag& tag) {
  while (i < s.size() && !isSpace(s[i]) && s[i] != '/' && s[i] != '>') tag.name.push_back(lower(s[i++]));
  for (;;) {
    while (i < s.size() && (isSpace(s[i]) || s[i] == '/')) {
      if (s[i] == '/' && i + 1 < s.size() && s[i + 1] == '>') {
        tag.self_closing = true;
        return i + 2;
      }
      ++i;
    }
    if (i >= s.size()) return npos;
    if (s[i] == '>') return i + 1;
    // An attribute name runs to white space, "/", ">" or "=" (a leading "="
    // belongs to the name).
    std::string name;
    name.push_back(lower(s[i++]));
    while (i < s.size() && !isSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') {
      name.push_back(lower(s[i++]));
    }
    tag.attributes.push_back(std::move(name));
    std::size_t j = i;
    while (j < s.size() && isSpace(s[j])) ++j;
    if (j < s.size() && s[j] == '=') {
      i = j + 1;
      while (i < s.size() && isSpace(s[i])) ++i;
      if (i >= s.size()) return npos;
      if (s[i] == '"' || s[i] == '\'') {
        std::size_t close = s.find(s[i], i + 1);
        if (close == npos) return npos;
        i = close + 1;
      } else {
        while (i < s.size() && !isSpace(s[i]) && s[i] != '>') ++i;
      }
    }
  }
}

// The index after the comment or bogus comment starting at `i` ("<!" or
// "<?" or "</" not followed by a letter), or the end of the input.
std::size_t skipComment(std::string_view s, std::size_t i) {
  if (s.compare(i, 4, "<!--") == 0) {
    std::size_t j = i + 4;
    // "<!-->" and "<!--->" are complete, empty comments.
    if (s.compare(j, 1, ">") == 0) return j + 1;
    if (s.compare(j, 2, "->") == 0) return j + 2;
    for (; j < s.size(); ++j) {
      if (s.compare(j, 3, "-->") == 0) return j + 3;
      if (s.compare(j, 4, "--!>") == 0) return j + 4;
    }
    return s.size();
  }
  std::size_t close = s.find('>', i + 2);
  return close == npos ? s.size() : close + 1;
}

}  // namespace

std::vector<std::string> inlineScriptHashes(std::string_view html) {
  std::set<std::string> hashes;
  std::size_t i = 0;
  while (i < html.size()) {
    std::size_t lt = html.find('<', i);
    if (lt == npos || lt + 1 >= html.size()) break;
    char next = html[lt + 1];
    if (isAlpha(next) || (next == '/' && lt + 2 < html.size() && isAlpha(html[lt + 2]))) {
      Tag tag;
      tag.end = next == '/';
      std::size_t end = readTag(html, lt + (tag.end ? 2 : 1), tag);
      if (end == npos) break;  // unfinished tag at the end of the page
      i = end;
      if (tag.end || tag.self_closing || !isRawTextElement(tag.name)) continue;
      std::size_t text_end = tag.name == "script" ? scriptTextEnd(html, i) : rawTextEnd(html, i, tag.name);
      if (text_end == npos) break;  // no end tag: the text runs to the end, nothing captured
      if (tag.name == "script") {
        bool has_src = false;
        for (const std::string& a : tag.attributes) has_src = has_src || a == "src";
        if (!has_src) {
          base::Sha256Digest d = base::Sha256(html.substr(i, text_end - i));
          hashes.insert(base::Base64Encode(
              std::string_view(reinterpret_cast<const char*>(d.data()), d.size())));
        }
      }
      i = text_end;
      continue;
    }
    if (next == '!' || next == '?' || next == '/') {
      if (next == '/' && lt + 2 < html.size() && html[lt + 2] == '>') {
        i = lt + 3;  // "</>" is dropped
        continue;
      }
      i = skipComment(html, lt);
      continue;
    }
    i = lt + 1;  // a lone "<" is text
  }
  return {hashes.begin(), hashes.end()};
}

}  // namespace folivant::websecurity
