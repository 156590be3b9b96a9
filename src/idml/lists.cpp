// Bullets and numbers of list paragraphs: the text a page-layout program
// sets in front of each, computed from the settings of the paragraph and
// its style, per story.
#include "base/utf8.h"
#include "idml/resources.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace folivant::idml {
namespace {

// Works out the text in front of list paragraphs in two phases. readListSettings gathers an
// element's raw settings into a map; listLabels later looks them up through listSetting, which
// falls back from the paragraph to its chain of styles. Bullets need no memory, but numbers run
// through one listState per named list, so paragraphs must come in story order. Both kinds of
// label pass through expand, which for numbered ones calls formatNumber.
constexpr std::string_view kListNames[] = {
    "BulletsAndNumberingListType", "NumberingLevel",      "NumberingStartAt",
    "NumberingContinue",           "NumberingExpression", "NumberingFormat",
    "BulletsTextAfter",            "AppliedNumberingList", "NumberingApplyRestartPolicy"};

bool isListName(std::string_view n) {
  for (std::string_view k : kListNames) {
    if (n == k) return true;
  }
  return false;
}

// A style chain loops or runs long only in a damaged package.
constexpr int kMaxStyleChain = 64;

// A setting of a paragraph: its own, else its style's, else that style's
// bases'.
const std::string* listSetting(const idmlParagraphRun& p, const paragraphStyleMap* styles, const std::string& key) {
  // The result points into the run or the style map and lives no longer than they do. A setting
  // that is present but empty still ends the search.
  if (auto it = p.List.find(key); it != p.List.end()) return &it->second;
  if (styles == nullptr) return nullptr;
  std::string at = p.AppliedParagraphStyle;
  for (int steps = 0; steps < kMaxStyleChain && !at.empty(); ++steps) {
    auto s = styles->find(at);
    // A reference may lack the kind in front of the style's id, so it is tried as written first,
    // then with the prefix.
    if (s == styles->end() && !at.starts_with("ParagraphStyle/")) s = styles->find("ParagraphStyle/" + at);
    if (s == styles->end()) return nullptr;
    if (auto it = s->second.List.find(key); it != s->second.List.end()) return &it->second;
    at = s->second.BasedOn;
  }
  return nullptr;
}

// The whole trimmed text must be a number: "12" gives 12, while "12a", empty text and a value
// beyond 64 bits give the fallback.
int64_t intOr(const std::string* v, int64_t fallback) {
  if (v == nullptr) return fallback;
  std::string_view t = base::TrimSpace(*v);
  int64_t out = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  return ec == std::errc() && end == t.data() + t.size() ? out : fallback;
}

// Writes one code point as UTF-8, six bits to each trailing byte: 0x2022 becomes E2 80 A2. Zero,
// surrogates and values past 0x10FFFF become U+FFFD.
void appendRune(std::string& out, char32_t r) {
  if (r >= 0x110000 || (r >= 0xD800 && r <= 0xDFFF) || r == 0) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

// Takes the largest value that still fits until nothing is left, which needs the table in falling
// order with the subtractive pairs in it: 1994 gives m, cm, xc, iv.
std::string roman(int64_t n, bool upper) {
  static constexpr std::pair<int, std::string_view> kDigits[] = {
      {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
      {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  for (const auto& [v, s] : kDigits) {
    while (n >= v) {
      out += s;
      n -= v;
    }
  }
  if (upper) out = base::ToUpper(out);
  return out;
}

// A number in a NumberingFormat ("1, 2, 3, 4...", "01, 02, 03...", "A, B,
// C, D...", "i, ii, iii, iv...", ...); formats of other scripts as decimal.
std::string formatNumber(int64_t n, std::string_view format) {
  std::string digits = std::to_string(n);
  // Roman numerals and letters have no zero or negatives, so such numbers stay plain decimal.
  if (n <= 0) return digits;
  if (format.starts_with("0001")) return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
  if (format.starts_with("001")) return std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
  if (format.starts_with("01")) return std::string(digits.size() < 2 ? 2 - digits.size() : 0, '0') + digits;
  if ((format.starts_with("I,") || format.starts_with("i,")) && n < 4000) return roman(n, format[0] == 'I');
  if (format.starts_with("A,") || format.starts_with("a,")) {
    std::string out;
    // Letters count in base 26 without a zero digit, hence the minus one before both remainder and
    // division: 28 gives 'b', leaves 27 / 26 = 1, then 'a', so "ab".
    for (int64_t v = n; v > 0; v = (v - 1) / 26) out.insert(out.begin(), static_cast<char>('a' + (v - 1) % 26));
    return format[0] == 'A' ? base::ToUpper(out) : out;
  }
  return digits;
}

// The text of a numbering expression or a bullet's text after: its
// metacharacters (^t and the spaces and dashes) as characters, ^# and ^1..^9
// as `number(level)` (0 for ^#).
template <class Number>
std::string expand(std::string_view expr, const Number& number) {
  std::string out;
  for (std::size_t i = 0; i < expr.size(); ++i) {
    // A caret at the very end has nothing to modify and is kept. Copying single bytes leaves UTF-8
    // intact, because no byte of a longer sequence equals '^'.
    if (expr[i] != '^' || i + 1 == expr.size()) {
      out += expr[i];
      continue;
    }
    const char m = expr[++i];
    switch (m) {
      case '#':
        out += number(0);
        break;
      case 't':
      case 'y':
        out += '\t';
        break;
      case '^':
        out += '^';
        break;
      case '>':
        appendRune(out, 0x2002);
        break;
      case 'm':
        appendRune(out, 0x2003);
        break;
      case 'f':
        appendRune(out, 0x2001);
        break;
      case '|':
        appendRune(out, 0x200A);
        break;
      case 's':
        appendRune(out, 0x00A0);
        break;
      case 'S':
        appendRune(out, 0x202F);
        break;
      case '<':
        appendRune(out, 0x2009);
        break;
      case '/':
        appendRune(out, 0x2007);
        break;
      case '.':
        appendRune(out, 0x2008);
        break;
      case '_':
        appendRune(out, 0x2014);
        break;
      case '=':
        appendRune(out, 0x2013);
        break;
      case '-':
        appendRune(out, 0x2011);
        break;
      default:
        if (m >= '1' && m <= '9') out += number(m - '0');
        // Others (indent to here, end of nested style, ...) print nothing.
        break;
    }
  }
  return out;
}

constexpr int kMaxLevel = 9;

// One list's counts and formats by level (index 1..9; 0 unused).
struct listState {
  std::array<int64_t, kMaxLevel + 1> count{};
  std::array<std::string, kMaxLevel + 1> format{};
};

}  // namespace

// Attributes are taken first, so a setting also written under Properties replaces the attribute's
// value.
void readListSettings(const xmlElement& e, listSettings& out) {
  for (const xmlAttr& a : e.attrs) {
    if (isListName(a.local)) out[a.local] = a.value;
  }
  for (const xmlElement* p : e.childrenNamed("Properties")) {
    for (const xmlElement& c : p->children) {
      // These attributes are kept under their own names without isListName; listLabels reads
      // BulletCharacterType and BulletCharacterValue from them.
      if (c.local == "BulletChar") {
        for (const xmlAttr& a : c.attrs) out[a.local] = a.value;
      } else if (isListName(c.local)) {
        out[c.local] = c.text;
      }
    }
  }
}

// Returns one inner vector per run, with as many labels as `starts` counts for it; labels outside
// a list stay empty. A run with no entry in `starts`, or a negative one, gets no labels and moves
// no count.
std::vector<std::vector<std::string>> listLabels(const std::vector<idmlParagraphRun>& paragraphs,
                                                 const std::vector<int64_t>& starts,
                                                 const paragraphStyleMap* styles) {
  std::vector<std::vector<std::string>> out(paragraphs.size());
  std::map<std::string, listState> lists;  // by AppliedNumberingList
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    const int64_t count = i < starts.size() ? std::max<int64_t>(starts[i], 0) : 0;
    out[i].resize(static_cast<std::size_t>(count));
    if (count == 0) continue;
    const idmlParagraphRun& p = paragraphs[i];
    auto setting = [&](const char* key) { return listSetting(p, styles, key); };
    const std::string* type = setting("BulletsAndNumberingListType");
    if (type == nullptr) continue;
    if (*type == "BulletList") {
      const std::string* kind = setting("BulletCharacterType");
      char32_t bullet = 0x2022;
      // Under GlyphWithFont the value is not read as a character and the standard bullet stands
      // in, as it does for a missing or out-of-range value.
      if (kind == nullptr || *kind != "GlyphWithFont") {
        int64_t v = intOr(setting("BulletCharacterValue"), 0x2022);
        if (v > 0 && v < 0x110000) bullet = static_cast<char32_t>(v);
      }
      const std::string* after = setting("BulletsTextAfter");
      std::string label;
      appendRune(label, bullet);
      label += expand(after != nullptr ? std::string_view(*after) : std::string_view("^t"),
                      [](int) { return std::string(); });
      std::fill(out[i].begin(), out[i].end(), label);
      continue;
    }
    if (*type != "NumberedList") continue;
    const std::string* list = setting("AppliedNumberingList");
    // Paragraphs that name no list share one state. Plain and bulleted paragraphs leave the states
    // alone, so numbers go on after them.
    listState& st = lists[list != nullptr ? *list : std::string()];
    // The clamp keeps the level a valid index into the state's arrays.
    const int level = static_cast<int>(std::clamp<int64_t>(intOr(setting("NumberingLevel"), 1), 1, kMaxLevel));
    const std::string* cont = setting("NumberingContinue");
    const int64_t start = intOr(setting("NumberingStartAt"), 1);
    const std::string* restart = setting("NumberingApplyRestartPolicy");
    const std::string* format = setting("NumberingFormat");
    const std::string* expr = setting("NumberingExpression");
    // Every paragraph of the range is numbered by the range's settings.
    for (std::string& label : out[i]) {
      if ((cont != nullptr && *cont == "false") || st.count[level] == 0) {
        st.count[level] = start;
      } else if (st.count[level] < std::numeric_limits<int64_t>::max()) {
        // At the largest value the count stays put, as adding one would overflow.
        ++st.count[level];
      }
      if (restart == nullptr || *restart != "false") {
        // A new item restarts the deeper levels: after 1.b) and 2. the next second-level item is
        // 2.a), unless the policy is "false".
        for (int l = level + 1; l <= kMaxLevel; ++l) st.count[l] = 0;
      }
      // Stored before expanding, since the label reads it back, and kept for deeper items that
      // show this level: with counts 1 and 2 and letters at level two, "^1.^2)^t" gives "1.b)" and
      // a tab.
      st.format[level] = format != nullptr ? *format : std::string("1, 2, 3, 4...");
      label = expand(expr != nullptr ? std::string_view(*expr) : std::string_view("^#.^t"), [&](int l) {
        const int at = l == 0 ? level : l;
        // A level above that has not been counted yet shows as its first number.
        const int64_t n = st.count[at] == 0 ? 1 : st.count[at];
        return formatNumber(n, st.format[at].empty() ? std::string_view("1, 2, 3, 4...") : st.format[at]);
      });
    }
  }
  return out;
}

}  // namespace folivant::idml
