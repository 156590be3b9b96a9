/*
 * Puts soft hyphens into words by scoring letter patterns, with an exception list that overrides
 * the patterns. dictionary::load turns one language's JSON into a trie: edges_ leads from a node
 * and a letter to the next node, and weights_ holds each node's digits. word walks that trie from
 * every position of the lower-cased word and breaks where the highest digit is odd. dictionaryFor
 * loads a language on its first request and gives later callers the same const dictionary.
 */
#include "hyphenation/dictionary.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

#include "base/embed.h"
#include "base/error.h"
#include "base/fault.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "base/utf8.h"
#include "hyphenation/hyphenation.h"

namespace folivant::hyphenation {

namespace {

// The largest pattern file accepted (the German one is about 300 KB).
constexpr std::size_t kMaxPatternFileBytes = 8 * 1024 * 1024;

constexpr char32_t kSoftHyphen = 0x00AD;

[[noreturn]] void loadFault(std::string_view label, std::string_view why) {
  base::Panic(base::Sprintf("hyphenation patterns %q: %s", label, why));
}

// Any other code point that is not a digit counts as a pattern letter, including the '.' that
// marks a word edge.
bool isPatternSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// The key packs the node number into the upper 32 bits and the letter into the lower 32, so one
// map serves the whole trie. addChild must build it the same way.
uint32_t dictionary::child(uint32_t node, char32_t c) const {
  auto it = edges_.find((uint64_t{node} << 32) | c);
  return it == edges_.end() ? kNone : it->second;
}

uint32_t dictionary::addChild(uint32_t node, char32_t c) {
  const uint64_t key = (uint64_t{node} << 32) | c;
  auto it = edges_.find(key);
  if (it != edges_.end()) return it->second;
  // A node's number is its index in weights_, so the two containers grow together. A new node
  // starts with no weights and adds nothing to a score unless a pattern ends there.
  const auto next = static_cast<uint32_t>(weights_.size());
  weights_.emplace_back();
  edges_.emplace(key, next);
  return next;
}

std::shared_ptr<const dictionary> dictionary::load(std::string_view json, std::string_view label) {
  auto parsed = base::ParseJson(json, kMaxPatternFileBytes);
  if (!parsed) loadFault(label, parsed.error().Message());
  const base::Json& doc = *parsed;
  if (!doc.is_object()) loadFault(label, "not a JSON object");
  auto d = std::make_shared<dictionary>();
  auto number = [&](const char* key) -> int {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number()) loadFault(label, base::Sprintf("%q is not an integer", key));
    const double v = it->get<double>();  // the JSON reader keeps numbers as doubles
    // The range is tested before the cast, since converting an out-of-range double to int is
    // undefined; the negated form also rejects NaN. A fraction fails the second test: 2.5 becomes
    // 2, which differs.
    if (!(v >= 0 && v <= static_cast<double>(kMaxWordLength)) || v != static_cast<double>(static_cast<int>(v))) {
      loadFault(label, base::Sprintf("%q is not an integer from 0 to %d", key, kMaxWordLength));
    }
    return static_cast<int>(v);
  };
  d->left_ = number("leftMin");
  d->right_ = number("rightMin");

  auto pats = doc.find("patterns");
  if (pats == doc.end() || !pats->is_string()) loadFault(label, "\"patterns\" is not a text");
  const std::u32string text = base::DecodeUTF8(pats->get_ref<const std::string&>());
  // At most one node per letter of the text: sized once, the trie is built
  // without rehashing its edges or moving its nodes.
  std::size_t letters = 0;
  for (char32_t c : text) letters += (c < '0' || c > '9') && !isPatternSpace(c) ? 1 : 0;
  d->edges_.reserve(letters);
  d->weights_.reserve(letters + 1);
  d->weights_.emplace_back();  // the root
  std::vector<uint8_t> weights;  // one pattern's, reused; each node keeps an exact copy
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isPatternSpace(text[i])) ++i;
    if (i >= text.size()) break;
    uint32_t node = 0;
    // A pattern of n letters has n + 1 weights, one for each gap around its letters, and a digit
    // sets the latest gap. "a1b" goes from {0} to {0, 0}, {0, 1} and finally {0, 1, 0}.
    weights.assign(1, 0);
    for (; i < text.size() && !isPatternSpace(text[i]); ++i) {
      const char32_t c = text[i];
      if (c >= '0' && c <= '9') {
        weights.back() = static_cast<uint8_t>(c - '0');
      } else {
        node = d->addChild(node, c);
        weights.push_back(0);
      }
    }
    // Two patterns with the same letters end at the same node, where the later weights replace the
    // earlier ones; patterns_ counts both.
    d->weights_[node].assign(weights.begin(), weights.end());
    ++d->patterns_;
  }

  if (auto ex = doc.find("exceptions"); ex != doc.end() && !ex->is_null()) {
    if (!ex->is_array()) loadFault(label, "\"exceptions\" is not a list");
    for (const base::Json& e : *ex) {
      if (!e.is_string()) loadFault(label, "an exception is not a text");
      std::u32string key;
      std::vector<std::size_t> positions;
      for (char32_t c : base::DecodeUTF8(e.get_ref<const std::string&>())) {
        if (c == '-') {
          // The position is the number of letters so far: "pro-ject" is stored as "project" with
          // {3}. Letters are kept as written while word looks up lower-cased text, so the file has
          // to list exceptions in lower case.
          positions.push_back(key.size());
        } else {
          key.push_back(c);
        }
      }
      d->exceptions_.insert_or_assign(std::move(key), std::move(positions));
    }
  }
  return d;
}

std::string dictionary::word(std::u32string_view w) const {
  const std::size_t n = w.size();
  std::string unchanged = base::EncodeUTF8(w);
  // The upper limit also bounds the fixed-size arrays below.
  if (n < kMinWordLength || n > kMaxWordLength) return unchanged;
  std::u32string lower;
  lower.reserve(n);
  for (char32_t c : w) {
    // Words with combining marks are returned whole, as are those with U+0130, whose full
    // lower-case form is two code points. The mapping used here is one to one, so an index into
    // lower is also an index into w.
    if (c == 0x0130 || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0) return unchanged;
    lower.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }

  std::array<bool, kMaxWordLength + 1> breaks{};
  bool any = false;
  // A listed word skips the patterns altogether. One listed without a hyphen has no positions and
  // comes back unchanged.
  if (auto ex = exceptions_.find(lower); ex != exceptions_.end()) {
    // Exception positions stand as written, without the hyphen minimums.
    for (std::size_t p : ex->second) {
      // A hyphen at the end of an exception gives position n, which has no letter after it and is
      // ignored.
      if (p < n) {
        breaks[p] = true;
        any = true;
      }
    }
  } else {
    std::u32string s;
    s.reserve(n + 2);
    s.push_back('.');
    s += lower;
    s.push_back('.');
    const std::size_t m = s.size();
    // points[q] scores the gap before s[q]. The last gap is m, at most kMaxWordLength + 2, hence
    // the array size.
    std::array<uint8_t, kMaxWordLength + 3> points{};
    for (std::size_t i = 0; i < m; ++i) {
      uint32_t node = 0;
      for (std::size_t j = i; j < m; ++j) {
        node = child(node, s[j]);
        if (node == kNone) break;
        const std::vector<uint8_t>& ws = weights_[node];
        // The highest weight at a gap wins, so an even 2 from one pattern cancels an odd 1 from
        // another.
        for (std::size_t k = 0; k < ws.size(); ++k) points[i + k] = std::max(points[i + k], ws[k]);
      }
    }
    const auto lo = static_cast<std::size_t>(left_);
    const auto r = static_cast<std::size_t>(right_);
    // The leading '.' shifts the scores by one: the gap before w[p] is points[p + 1]. With
    // minimums 2 and 3 and seven letters, p runs from 2 to 4. Adding r instead of subtracting it
    // from n avoids unsigned wraparound when r exceeds n.
    for (std::size_t p = lo; p + r <= n; ++p) {
      if (points[p + 1] % 2 == 1) {
        breaks[p] = true;
        any = true;
      }
    }
  }
  if (!any) return unchanged;
  std::string out;
  out.reserve(unchanged.size() + 8);
  for (std::size_t i = 0; i < n; ++i) {
    if (breaks[i]) base::AppendRune(out, kSoftHyphen);
    // Letters come from w, not lower, so the original capitals survive.
    base::AppendRune(out, w[i]);
  }
  return out;
}

namespace {

// One language's run-once loader. A fault while loading is kept and raised
// again for every later request, so all callers see the same outcome.
struct loader {
  explicit loader(std::string_view c) : code(c) {}
  std::string_view code;
  std::once_flag once;
  std::shared_ptr<const dictionary> dict;
  std::optional<std::string> fault;
};

// Never destroyed: a loaded trie is freed with the process rather than node
// by node at exit (about 3 M instructions for the English one).
std::array<loader, 5>& loaders() {
  // A once_flag can be neither copied nor moved, so each loader is constructed directly in its
  // array slot.
  static auto* table =
      new std::array<loader, 5>{loader("en"), loader("nl"), loader("de"), loader("fr"), loader("es")};
  return *table;
}

}  // namespace

const dictionary& dictionaryFor(std::string_view code) {
  for (loader& l : loaders()) {
    if (l.code != code) continue;
    // The exception is caught inside the callable because call_once would otherwise leave the flag
    // unset and the next caller would load again. Once it returns, dict and fault no longer change
    // and can be read without a lock.
    std::call_once(l.once, [&l] {
      const std::string path = base::Sprintf("hyphenation/patterns/%s.json", l.code);
      try {
        auto text = base::embed::ReadText(path);
        if (!text) loadFault(path, "not built into the program");
        l.dict = dictionary::load(*text, path);
      } catch (const std::exception& e) {
        l.fault = e.what();
      }
    });
    if (l.fault) base::Panic(*l.fault);
    return *l.dict;
  }
  base::Panic(base::Sprintf("hyphenation language %q is not supported", code));
}

}  // namespace folivant::hyphenation
