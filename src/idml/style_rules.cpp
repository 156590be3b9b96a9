// Nested and GREP styles: the character styles a paragraph style sets on
// parts of its text by rule (through so many words, up to a tab; wherever
// an expression matches), applied to the runs they cover.
#include "base/float_parse.h"
#include "base/fmt.h"
#include "idml/resources.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>

namespace folivant::idml {
namespace {

constexpr std::string_view kNoCharacterStyle = "CharacterStyle/$ID/[No character style]";

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (std::size_t at = 0;;) {
    const std::size_t e = s.find(sep, at);
    out.push_back(s.substr(at, e == std::string_view::npos ? std::string_view::npos : e - at));
    if (e == std::string_view::npos) return out;
    at = e + 1;
  }
}

// The fields of the records styleRecords wrote: one name -> value map per
// record.
std::vector<std::map<std::string, std::string, std::less<>>> recordsOf(std::string_view list) {
  std::vector<std::map<std::string, std::string, std::less<>>> out;
  if (list.empty()) return out;
  for (std::string_view rec : split(list, '\x1e')) {
    auto& fields = out.emplace_back();
    for (std::string_view f : split(rec, '\x1f')) {
      const std::size_t eq = f.find('=');
      if (eq == std::string_view::npos || eq == 0) continue;
      fields.emplace(std::string(f.substr(0, eq)), std::string(f.substr(eq + 1)));
    }
  }
  return out;
}

std::string field(const std::map<std::string, std::string, std::less<>>& rec, std::string_view name) {
  auto it = rec.find(name);
  return it != rec.end() ? it->second : std::string();
}

// The length of the UTF-8 sequence that starts with `c` (1 for a byte that
// starts none).
std::size_t utf8Length(unsigned char c) {
  if (c >= 0xF0 && c < 0xF8) return 4;
  if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
  if (c >= 0xC0) return 2;
  return 1;
}

// The code point at `at` and its length (a malformed byte reads as itself).
std::pair<char32_t, std::size_t> codePointAt(std::string_view s, std::size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  std::size_t n = utf8Length(c);
  if (at + n > s.size()) n = 1;
  if (n == 1) return {c, 1};
  char32_t cp = c & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  return {cp, n};
}

bool isSpace(char32_t c) {
  return c == ' ' || c == '\t' || c == 0x2028 || c == 0xA0 || c == 0x202F || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x3000;
}
bool isDigit(char32_t c) { return c >= '0' && c <= '9'; }
// Letters as the nested styles count them: ASCII letters, and beyond ASCII
// anything that is not a space.
bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return !isSpace(c) && c != 0x2029;
}

// One nested style: its character style (empty for none) through or up to
// the `count`th of its delimiter; a "Repeat" record loops over the
// `count` records before it.
struct nestedRule {
  std::string style;
  std::string delimiter;  // an enumeration, or the characters written
  bool literal = false;   // delimiter written as characters
  int64_t count = 1;
  bool inclusive = true;
};

// Whether the text can show where the delimiter is.
bool delimiterKept(std::string_view d) {
  return d != "InlineGraphic" && d != "AutoPageNumber" && d != "SectionMarker" && d != "IndentHereTab" &&
         d != "Sentence" && d != "Dropcap";
}

// Whether the code point is one of the rule's delimiters.
bool isDelimiter(const nestedRule& r, char32_t c, std::string_view text, std::size_t at) {
  if (r.literal) {
    for (std::size_t i = 0; i < r.delimiter.size();) {
      auto [d, n] = codePointAt(r.delimiter, i);
      if (d == c) return true;
      i += n;
    }
    return false;
  }
  const std::string_view d = r.delimiter;
  if (d == "AnyCharacter") return true;
  if (d == "Letters") return isLetter(c);
  if (d == "Digits") return isDigit(c);
  if (d == "Tabs") return c == '\t';
  if (d == "ForcedLineBreak") return c == 0x2028;
  if (d == "EmSpace") return c == 0x2003;
  if (d == "EnSpace") return c == 0x2002;
  if (d == "NonbreakingSpace") return c == 0xA0 || c == 0x202F;
  if (d == "AnyWord") {
    // The end of a word: a space after something that is not one.
    if (!isSpace(c) || at == 0) return false;
    std::size_t p = at - 1;
    while (p > 0 && (static_cast<unsigned char>(text[p]) & 0xC0) == 0x80) --p;
    return !isSpace(codePointAt(text, p).first);
  }
  return false;
}

// Sets `owner` over [begin, end) of one paragraph's text from the nested
// rules, in order, each starting where the one before stopped; a rule
// whose delimiter does not come runs to the paragraph's end. `ends` are the
// end-nested-style markers (ascending); `styleIndex[i]` is rule i's style
// as an owner (-1: none).
void applyNested(const std::vector<nestedRule>& rules, const std::vector<int>& styleIndex, std::string_view text,
                 std::size_t begin, std::size_t end, const std::vector<std::size_t>& ends, std::vector<int>& owner) {
  std::size_t at = begin;
  std::size_t i = 0;
  // A repeat loops only while the records it repeats take text.
  std::size_t lastRepeat = end + 1;
  while (i < rules.size() && at < end) {
    const nestedRule& r = rules[i];
    if (r.delimiter == "Repeat") {
      if (i == 0 || at == lastRepeat) break;
      lastRepeat = at;
      i -= static_cast<std::size_t>(std::clamp<int64_t>(r.count, 1, static_cast<int64_t>(i)));
      continue;
    }
    const std::size_t start = at;
    int64_t seen = 0;
    std::size_t stop = end;
    for (std::size_t p = at; p < end;) {
      if (r.delimiter == "EndNestedStyle") {
        // The marker sits between characters: the style ends there.
        auto e = std::find_if(ends.begin(), ends.end(), [&](std::size_t x) { return x > start; });
        stop = e != ends.end() && *e <= end ? *e : end;
        break;
      }
      auto [c, n] = codePointAt(text, p);
      if (isDelimiter(r, c, text, p) && ++seen >= r.count) {
        stop = r.inclusive ? p + n : p;
        break;
      }
      p += n;
    }
    for (std::size_t p = start; p < stop; ++p) owner[p] = styleIndex[i];
    // A rule that stops before its first character takes none; the next
    // starts at the delimiter.
    at = stop;
    ++i;
  }
}

// A literal code point as the matcher writes it.
std::string hexEscape(char32_t c) { return base::Sprintf("\\x{%x}", static_cast<unsigned>(c)); }

// The character a ~ escape stands for; 0 for a marker the text does not
// hold, and -1 for one that is not known.
int64_t tildeCharacter(char c) {
  switch (c) {
    case '8': return 0x2022;  // bullet
    case '^': return '^';
    case '~': return 0x2011;  // non-breaking hyphen
    case '-': return 0xAD;    // discretionary hyphen
    case '2': return 0xA9;
    case 'e': return 0x2026;
    case '7': return 0xB6;
    case 'r': return 0xAE;
    case '6': return 0xA7;
    case 'd': return 0x2122;
    case '_': return 0x2014;
    case '=': return 0x2013;
    case 'm': return 0x2003;
    case '>': return 0x2002;
    case 'f': return 0x2001;
    case '|': return 0x200A;
    case 'S': return 0xA0;
    case 's': return 0x202F;
    case '<': return 0x2009;
    case '/': return 0x2007;
    case '.': return 0x2008;
    case '3': return 0x2004;
    case '4': return 0x2005;
    case '%': return 0x2006;
    case '{': return 0x201C;
    case '}': return 0x201D;
    case '[': return 0x2018;
    case ']': return 0x2019;
    case 'b': return '\n';
    case 'n': return 0x2028;
    case 'k': return 0x200B;
    case 'j': return 0x200C;
    case '#': case 'N': case 'X': case 'x': case 'V': case 'a': case 'F': case 'E': case 'I': case 'h':
    case 'i': case 'y': case 'H': case 'Z': case 'J': case 'M': case 'P': case 'L': case 'R':
      return 0;
    default:
      return -1;
  }
}

}  // namespace

grepTranslation translateGrep(std::string_view in) {
  grepTranslation t;
  std::string& out = t.pattern;
  bool inClass = false;
  auto fail = [&](grepFault f) {
    if (t.fault == grepFault::kNone) t.fault = f;
  };
  // Within a class the members, else a class of them.
  auto members = [&](std::string_view m) {
    if (inClass) {
      out += m;
    } else {
      out += '[';
      out += m;
      out += ']';
    }
  };
  for (std::size_t i = 0; i < in.size() && t.fault == grepFault::kNone;) {
    const char c = in[i];
    if (c == '\\') {
      if (i + 1 >= in.size()) {
        fail(grepFault::kUnreadable);
        break;
      }
      const char d = in[i + 1];
      i += 2;
      switch (d) {
        case 'd': members("\\p{Nd}"); break;
        case 'w': members("\\p{L}\\p{N}_"); break;
        case 's': members("\\s\\p{Z}"); break;
        case 'l': members("\\p{Ll}"); break;
        case 'u': members("\\p{Lu}"); break;
        case 'h': members("\\t\\p{Zs}"); break;
        case 'D': out += inClass ? "\\D" : "\\P{Nd}"; break;
        case 'L': out += "\\P{Ll}"; break;
        case 'U': out += "\\P{Lu}"; break;
        case 'W': out += inClass ? "\\W" : "[^\\p{L}\\p{N}_]"; break;
        case 'S': out += inClass ? "\\S" : "[^\\s\\p{Z}]"; break;
        case '<':
        case '>':
          if (inClass) {
            out += '\\';
            out += d;
          } else {
            out += "\\b";
          }
          break;
        case 'Z': out += "\\z"; break;
        // A forced line break and the paragraph's return.
        case 'n': out += "\\x{2028}"; break;
        case 'r': out += "\\n"; break;
        case 'K': case 'G': case 'X': case 'R': fail(grepFault::kUnreadable); break;
        default:
          if (d >= '1' && d <= '9') {
            fail(grepFault::kBackReference);
          } else {
            out += '\\';
            out += d;
          }
      }
      continue;
    }
    if (c == '~' && i + 1 < in.size()) {
      const char d = in[i + 1];
      i += 2;
      if (d == '"') {
        members("\"\\x{201c}\\x{201d}");
      } else if (d == '\'') {
        members("'\\x{2018}\\x{2019}");
      } else if (const int64_t cp = tildeCharacter(d); cp > 0) {
        out += hexEscape(static_cast<char32_t>(cp));
      } else {
        fail(cp == 0 ? grepFault::kMarker : grepFault::kUnreadable);
      }
      continue;
    }
    if (!inClass && c == '(' && i + 2 < in.size() && in[i + 1] == '?') {
      const char d = in[i + 2];
      if (d == '=' || d == '!' || d == '>') {
        fail(grepFault::kLookaround);
        continue;
      }
      if (d == '<' && i + 3 < in.size()) {
        if (in[i + 3] == '=' || in[i + 3] == '!') {
          fail(grepFault::kLookaround);
          continue;
        }
        out += "(?P<";
        i += 3;
        continue;
      }
    }
    if (!inClass && c == '[') {
      inClass = true;
      out += c;
      ++i;
      if (i < in.size() && in[i] == '^') out += in[i++];
      if (i < in.size() && in[i] == ']') {
        out += "\\]";
        ++i;
      }
      continue;
    }
    if (inClass && c == '[' && i + 1 < in.size() && in[i + 1] == ':') {
      // A POSIX class, copied whole.
      const std::size_t close = in.find(":]", i + 2);
      if (close == std::string_view::npos) {
        fail(grepFault::kUnreadable);
        break;
      }
      out += in.substr(i, close + 2 - i);
      i = close + 2;
      continue;
    }
    if (inClass && c == ']') inClass = false;
    out += c;
    ++i;
  }
  if (t.fault == grepFault::kNone && inClass) t.fault = grepFault::kUnreadable;
  if (t.fault == grepFault::kNone) {
    // ^ and $ at the paragraph's ends, the paragraph's return excluded.
    RE2::Options opts;
    opts.set_log_errors(false);
    opts.set_never_capture(true);
    RE2 probe("(?m)" + out, opts);
    if (!probe.ok()) t.fault = grepFault::kUnreadable;
  }
  return t;
}

namespace {

// The nested and GREP rules of one paragraph style, with the character
// styles they set by their index in `styleIDs`.
struct styleRules {
  std::vector<std::string> styleIDs;
  std::vector<nestedRule> nested;
  std::vector<int> nestedIndex;
  bool nestedUnheld = false;
  std::vector<const RE2*> greps;
  std::vector<int> grepIndex;

  int indexOf(const document::Document& doc, std::string_view ref) {
    if (ref.empty() || ref == kNoCharacterStyle || ref == "n") return -1;
    std::string id = sanitizeID(ref);
    if (!doc.character_styles.contains(id)) return -1;
    auto it = std::find(styleIDs.begin(), styleIDs.end(), id);
    if (it != styleIDs.end()) return static_cast<int>(it - styleIDs.begin());
    styleIDs.push_back(std::move(id));
    return static_cast<int>(styleIDs.size()) - 1;
  }
};

void readNestedRules(const std::string& list, const document::Document& doc, styleRules& rules) {
  for (const auto& rec : recordsOf(list)) {
    nestedRule r;
    r.style = field(rec, "AppliedCharacterStyle");
    r.delimiter = field(rec, "Delimiter");
    if (r.delimiter.empty()) continue;
    // Written as an enumeration or as the characters themselves.
    static const std::string_view kKinds[] = {"AnyCharacter", "AnyWord", "Letters", "Digits", "Tabs",
                                              "ForcedLineBreak", "EmSpace", "EnSpace", "NonbreakingSpace",
                                              "EndNestedStyle", "Repeat"};
    r.literal = std::find(std::begin(kKinds), std::end(kKinds), r.delimiter) == std::end(kKinds) &&
                delimiterKept(r.delimiter);
    if (!r.literal && !delimiterKept(r.delimiter)) rules.nestedUnheld = true;
    if (auto n = base::ParseInt(field(rec, "Repetition")); n && *n > 0) r.count = *n;
    r.inclusive = field(rec, "Inclusive") != "false";
    rules.nestedIndex.push_back(rules.indexOf(doc, r.style));
    rules.nested.push_back(std::move(r));
  }
}

// The matcher of a GREP expression, compiled once per import; null (and
// counted once) for one that does not translate.
const RE2* compiledGrep(std::map<std::string, std::shared_ptr<const RE2>, std::less<>>& cache,
                        const std::string& expr, lossTally* losses) {
  auto it = cache.find(expr);
  if (it != cache.end()) return it->second.get();
  std::shared_ptr<const RE2> re;
  grepTranslation t = translateGrep(expr);
  if (t.fault == grepFault::kNone) {
    RE2::Options opts;
    opts.set_log_errors(false);
    opts.set_never_capture(true);
    auto made = std::make_shared<RE2>("(?m)" + t.pattern, opts);
    if (made->ok()) {
      re = std::move(made);
    } else {
      t.fault = grepFault::kUnreadable;
    }
  }
  switch (t.fault) {
    case grepFault::kNone: break;
    case grepFault::kLookaround: addLoss(losses, kLossGrepLookaround); break;
    case grepFault::kBackReference: addLoss(losses, kLossGrepBackReference); break;
    case grepFault::kMarker: addLoss(losses, kLossGrepMarker); break;
    case grepFault::kUnreadable: addLoss(losses, kLossGrepUnreadable); break;
  }
  return cache.emplace(expr, std::move(re)).first->second.get();
}

// Marks each byte of `text` with the index of the style the rules set on
// it (-1: none), paragraph by paragraph, list labels left out; counts the
// paragraphs in `paragraphs`.
std::vector<int> ruleOwners(const styleRules& rules, const std::string& text, const paragraphText& info,
                            std::size_t& paragraphs) {
  std::vector<int> owner(text.size(), -1);
  std::vector<bool> label(text.size(), false);
  for (const auto& [at, n] : info.labels) {
    for (std::size_t p = at; p < at + n && p < text.size(); ++p) label[p] = true;
  }
  paragraphs = 0;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find('\n', begin);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    std::size_t from = begin;
    while (from < end && label[from]) ++from;
    ++paragraphs;
    if (!rules.nested.empty() && !rules.nestedUnheld) {
      applyNested(rules.nested, rules.nestedIndex, text, from, end, info.nestedEnds, owner);
    }
    const std::string_view para(text.data() + from, end - from);
    for (std::size_t g = 0; g < rules.greps.size(); ++g) {
      re2::StringPiece m;
      const re2::StringPiece subject(para.data(), para.size());
      for (std::size_t pos = 0; pos <= para.size();) {
        if (!rules.greps[g]->Match(subject, pos, para.size(), RE2::UNANCHORED, &m, 1)) break;
        const std::size_t s = static_cast<std::size_t>(m.data() - para.data());
        if (m.empty()) {
          if (s >= para.size()) break;
          pos = s + codePointAt(para, s).second;
          continue;
        }
        for (std::size_t p = s; p < s + m.size(); ++p) owner[from + p] = rules.grepIndex[g];
        pos = s + m.size();
      }
    }
    begin = next;
  }
  return owner;
}

// Splits the paragraph's runs where the owning rule changes and gives each
// piece its rule's style; the page-number marks of the paragraph follow
// their text into the pieces.
void splitRunsByOwner(document::Paragraph& para,
                      const std::vector<std::size_t>& runStarts, const std::vector<int>& owner,
                      const std::vector<std::string>& styleIDs, std::vector<pageNumberMark>& marks,
                      std::size_t paraIndex) {
  const std::string rootID = sanitizeID(kNoCharacterStyle);
  std::vector<document::Run> runs;
  std::vector<std::size_t> newStarts;
  std::vector<std::size_t> firstPiece(para.runs->size());
  for (std::size_t ri = 0; ri < para.runs->size(); ++ri) {
    document::Run& run = (*para.runs)[ri];
    const std::size_t start = runStarts[ri], len = run.text.size();
    firstPiece[ri] = runs.size();
    if (len == 0) {
      newStarts.push_back(start);
      runs.push_back(std::move(run));
      continue;
    }
    for (std::size_t a = 0; a < len;) {
      std::size_t b = a + 1;
      while (b < len && owner[start + b] == owner[start + a]) ++b;
      document::Run piece;
      piece.text = run.text.substr(a, b - a);
      piece.style_ref = run.style_ref;
      piece.overrides = run.overrides;
      if (owner[start + a] >= 0) {
        const std::string& id = styleIDs[static_cast<std::size_t>(owner[start + a])];
        // A run with a character style of its own keeps it whole: the
        // rule's style gives it nothing.
        if (piece.style_ref.empty() || piece.style_ref == rootID) piece.style_ref = id;
      }
      newStarts.push_back(start + a);
      runs.push_back(std::move(piece));
      a = b;
    }
  }
  for (pageNumberMark& mark : marks) {
    if (mark.paragraph != paraIndex || mark.run >= runStarts.size()) continue;
    const std::size_t abs = runStarts[mark.run] + mark.offset;
    std::size_t k = firstPiece[mark.run];
    const std::size_t last = mark.run + 1 < firstPiece.size() ? firstPiece[mark.run + 1] : runs.size();
    while (k + 1 < last && newStarts[k + 1] <= abs) ++k;
    mark.run = k;
    mark.offset = abs - newStarts[k];
  }
  para.runs = std::move(runs);
}

}  // namespace

void textFormatting::applyStyleRules(document::Document& doc, document::Paragraph& para, const paragraphText& info,
                                     std::vector<pageNumberMark>& marks, std::size_t paraIndex, lossTally* losses) {
  const formatView* f = paragraphFormat(para.style_ref);
  if (f == nullptr || !para.runs || para.runs->empty()) return;
  static const std::size_t kNested = formatKeyOf("AllNestedStyles"), kGrep = formatKeyOf("AllGREPStyles");
  const std::string* nestedList = (*f)[kNested];
  const std::string* grepList = (*f)[kGrep];
  if ((nestedList == nullptr || nestedList->empty()) && (grepList == nullptr || grepList->empty())) return;

  styleRules rules;
  if (nestedList != nullptr) readNestedRules(*nestedList, doc, rules);
  if (grepList != nullptr) {
    for (const auto& rec : recordsOf(*grepList)) {
      const std::string expr = field(rec, "GrepExpression");
      if (expr.empty()) continue;
      const RE2* re = compiledGrep(grep_, expr, losses);
      if (re == nullptr) continue;
      rules.greps.push_back(re);
      rules.grepIndex.push_back(rules.indexOf(doc, field(rec, "AppliedCharacterStyle")));
    }
  }

  std::string text;
  std::vector<std::size_t> runStarts;
  for (const document::Run& r : *para.runs) {
    runStarts.push_back(text.size());
    text += r.text;
  }
  std::size_t paragraphs = 0;
  const std::vector<int> owner = ruleOwners(rules, text, info, paragraphs);
  if (rules.nestedUnheld) addLoss(losses, kLossNestedMarker, static_cast<int64_t>(paragraphs));
  if (std::all_of(owner.begin(), owner.end(), [](int o) { return o < 0; })) return;
  splitRunsByOwner(para, runStarts, owner, rules.styleIDs, marks, paraIndex);
}

}  // namespace folivant::idml
