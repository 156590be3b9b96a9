/*
 * Turns a font stack into installed families in two passes over one list of names. parseFontStack
 * splits the stack, genericFamilies supplies the fallbacks of its generic family, and Resolve
 * hands the names in order to a resolver, which probes the index and collects candidates. A second
 * pass does the same for the replacements listed in fontSubstitutes. The resolver's set of found
 * keys spans both passes, so a family found early keeps its place and a later spelling adds
 * nothing. The tables are built on first use and then only read.
 */
#include "fontpkg/resolve.h"

#include <array>
#include <set>

#include "base/utf8.h"
#include "fontpkg/index.h"
#include "fontpkg/normalize.h"

namespace folivant::fontpkg {

namespace {

using List = std::vector<std::string_view>;

struct styleSuffixList {
  std::string_view key;
  List suffixes;  // tried in order; the first that finds a file wins
};

// Suffixes are joined to the family name without a space: "Arial" gives the probes "ArialBold",
// then "Arialbd", then "Arialb". Each row needs a key of its own, because Candidate.Files keeps
// only the first entry for a key.
const std::array<styleSuffixList, 3>& styleSuffixes() {
  static const std::array<styleSuffixList, 3> table = {{
      {"bold", {"Bold", "bd", "b"}},
      {"italic", {"Italic", "Oblique", "i"}},
      {"bold-italic", {"BoldItalic", "BoldOblique", "bi", "z"}},
  }};
  return table;
}

// Generic family (lower case) -> its fallbacks in order.
const std::map<std::string_view, List, std::less<>>& genericFallbacks() {
  // Keys must be lower case, because parseFontStack and genericFamilies lower their text before
  // looking it up here.
  static const std::map<std::string_view, List, std::less<>> table = {
      {"serif", {"Times New Roman", "Liberation Serif", "DejaVu Serif"}},
      {"sans-serif", {"Arial", "Helvetica", "Liberation Sans", "DejaVu Sans"}},
      {"monospace", {"Courier New", "Liberation Mono", "DejaVu Sans Mono"}},
      {"cursive", {"Comic Sans MS", "Arial"}},
      {"fantasy", {"Impact", "Arial"}},
      {"system-ui", {"Segoe UI", "Arial", "Helvetica"}},
      {"ui-serif", {"Times New Roman", "Liberation Serif"}},
      {"ui-monospace", {"Consolas", "Courier New", "Liberation Mono"}},
  };
  return table;
}

// Family as written (exact, case-sensitive) -> replacements in order.
const std::map<std::string_view, List, std::less<>>& fontSubstitutes() {
  // A list may repeat its own key, as "Helvetica" does after "Arial"; Resolve skips that entry.
  // Replacements are not looked up here in turn, so a list has to name its whole chain itself.
  static const std::map<std::string_view, List, std::less<>> table = {
      {"Helvetica", {"Arial", "Helvetica", "Liberation Sans", "DejaVu Sans"}},
      {"Times", {"Times New Roman", "Times", "Liberation Serif", "DejaVu Serif"}},
      {"Courier", {"Courier New", "Courier", "Liberation Mono", "DejaVu Sans Mono"}},
      {"Arial", {"Arial", "Helvetica", "Liberation Sans"}},
      {"Times New Roman", {"Times New Roman", "Times", "Liberation Serif"}},
      {"Georgia", {"Georgia", "Times New Roman", "Liberation Serif"}},
      {"Verdana", {"Verdana", "Arial", "Liberation Sans"}},
      {"Calibri", {"Calibri", "Carlito", "Arial", "Liberation Sans"}},
      {"Cambria", {"Cambria", "Caladea", "Times New Roman", "Liberation Serif"}},
      {"Cambria Math", {"Cambria Math", "Cambria", "Times New Roman"}},
      {"Segoe UI", {"Segoe UI", "Arial", "Liberation Sans", "DejaVu Sans"}},
      {"Tahoma", {"Tahoma", "Verdana", "Arial", "Liberation Sans"}},
      {"Consolas", {"Consolas", "Courier New", "Liberation Mono", "DejaVu Sans Mono"}},
      {"Trebuchet MS", {"Trebuchet MS", "Arial", "Liberation Sans"}},
      {"Comic Sans MS", {"Comic Sans MS", "Arial", "Liberation Sans"}},
      {"Franklin Gothic", {"Franklin Gothic Medium", "Arial", "Liberation Sans"}},
      {"Lucida Sans", {"Lucida Sans", "Lucida Sans Unicode", "Arial", "Liberation Sans"}},
      {"Lucida Console", {"Lucida Console", "Courier New", "Liberation Mono"}},
      {"Garamond", {"Garamond", "EB Garamond", "Times New Roman", "Liberation Serif"}},
      {"Book Antiqua", {"Book Antiqua", "Palatino Linotype", "Palatino", "Times New Roman"}},
      {"Palatino", {"Palatino Linotype", "Palatino", "Book Antiqua", "Times New Roman"}},
      {"Century Gothic", {"Century Gothic", "Arial", "Liberation Sans"}},
      {"Futura", {"Futura", "Century Gothic", "Arial", "Liberation Sans"}},
      {"Bookman", {"Bookman Old Style", "Times New Roman", "Liberation Serif"}},
      {"Impact", {"Impact", "Arial Black", "Arial", "Liberation Sans"}},
      {"Rockwell", {"Rockwell", "Courier New", "Liberation Serif"}},
      {"Optima", {"Optima", "Arial", "Liberation Sans"}},
      {"Baskerville", {"Baskerville", "Times New Roman", "Liberation Serif"}},
      {"Gill Sans", {"Gill Sans", "Arial", "Liberation Sans"}},
      {"Myriad Pro", {"Myriad Pro", "Arial", "Liberation Sans"}},
      {"Minion Pro", {"Minion Pro", "Times New Roman", "Liberation Serif"}},
  };
  return table;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

// Strips quote marks from each end one at a time without pairing them, so a piece made only of
// quotes becomes empty.
std::string_view trimQuotes(std::string_view s) {
  while (!s.empty() && isQuote(s.front())) s.remove_prefix(1);
  while (!s.empty() && isQuote(s.back())) s.remove_suffix(1);
  return s;
}

// Ignores case but not spaces or hyphens, unlike a comparison of NormalizeName keys.
bool equalFold(std::string_view a, std::string_view b) { return base::ToLower(a) == base::ToLower(b); }

// One resolution in progress: the keys already resolved and the candidates.
class resolver {
 public:
  explicit resolver(FontIndex& index) : index_(index) {}

  // A name with an empty key, such as one written only in non-ASCII letters, is dropped before the
  // index is asked. So is a family already found under another spelling: "Segoe UI" and "SegoeUI"
  // share the key "segoeui".
  void tryName(std::string_view name, bool exact) {
    std::string key = NormalizeName(name);
    if (key.empty() || seen_.contains(key)) return;
    auto regular = index_.FindFile(name);
    if (!regular) return;  // not recorded: the key may still come as a substitute
    seen_.insert(std::move(key));
    // Family keeps the spelling that was tried, not the key. The regular file goes in at once, so
    // no candidate is without it.
    Candidate c{std::string(name), exact, {{"regular", *regular}}};
    for (const styleSuffixList& style : styleSuffixes()) {
      for (std::string_view suffix : style.suffixes) {
        std::string probe(name);
        probe += suffix;
        // The first hit ends the search for this style. When no suffix hits, the style has no
        // entry in Files.
        if (auto path = index_.FindFile(probe)) {
          c.Files.emplace(std::string(style.key), std::move(*path));
          break;
        }
      }
    }
    candidates_.push_back(std::move(c));
  }

  // Moves the list out, so it belongs after the last tryName.
  std::vector<Candidate> take() { return std::move(candidates_); }

 private:
  FontIndex& index_;
  std::set<std::string, std::less<>> seen_;
  std::vector<Candidate> candidates_;
};

}  // namespace

std::pair<std::vector<std::string>, std::string> parseFontStack(std::string_view stack) {
  std::vector<std::string> named;
  std::string generic;
  std::size_t start = 0;
  // The bound includes the size so that an empty last piece is valid: in "a," start becomes 2 and
  // substr(2, 0) is empty. The last piece sets start to size + 1, which ends the loop.
  while (start <= stack.size()) {
    std::size_t comma = stack.find(',', start);
    if (comma == std::string_view::npos) comma = stack.size();
    // Trims outside the quotes, then the quotes, then inside them: " ' Times New Roman ' " gives
    // "Times New Roman".
    std::string_view piece = base::TrimSpace(trimQuotes(base::TrimSpace(stack.substr(start, comma - start))));
    start = comma + 1;
    if (piece.empty()) continue;
    std::string lower = base::ToLower(piece);
    if (genericFallbacks().contains(lower)) {
      // The generic's place in the stack is not kept: "SANS-SERIF, Foo" still tries Foo before the
      // fallbacks.
      generic = std::move(lower);
    } else {
      named.emplace_back(piece);
    }
  }
  return {std::move(named), std::move(generic)};
}

std::vector<std::string> genericFamilies(std::string_view generic) {
  std::vector<std::string> out;
  auto it = genericFallbacks().find(base::ToLower(generic));
  if (it == genericFallbacks().end()) return out;
  for (std::string_view f : it->second) out.emplace_back(f);
  return out;
}

StackResolution Resolve(FontIndex& index, std::string_view stack) {
  StackResolution out;
  out.Requested = std::string(base::TrimSpace(stack));
  auto [names, generic] = parseFontStack(out.Requested);
  for (std::string& f : genericFamilies(generic)) names.push_back(std::move(f));
  if (names.empty()) return out;
  // For a stack with only a generic this is its first fallback: "sans-serif" gives "Arial", which
  // is then also the exact name.
  out.Primary = names.front();

  resolver r(index);
  for (std::size_t j = 0; j < names.size(); ++j) r.tryName(names[j], j == 0);
  // Runs after every name has been tried, so replacements rank last. With Arial, Liberation Sans
  // and Carlito installed, "Calibri, sans-serif" gives Arial and Liberation Sans from the first
  // pass, then Carlito as Calibri's replacement.
  for (const std::string& name : names) {
    auto it = fontSubstitutes().find(name);
    if (it == fontSubstitutes().end()) continue;
    for (std::string_view sub : it->second) {
      // The name itself was tried in the first pass; if it was missing then, its key was not
      // recorded and tryName would search the index again.
      if (!equalFold(sub, name)) r.tryName(sub, false);
    }
  }
  out.Candidates = r.take();
  return out;
}

StackResolution Resolve(std::string_view stack) { return Resolve(SystemFontIndex(), stack); }

}  // namespace folivant::fontpkg
