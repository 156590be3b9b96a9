#include "canvas/system_font.h"
#include "canvas/generic_fonts.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "base/bytes.h"
#include "fontpkg/index.h"
#include "fontpkg/normalize.h"

namespace folivant::canvas {

namespace {

bool isSfntFile(std::string_view path) {
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || path.size() - dot != 4) return false;
  // ASCII folding suffices: no other letter folds to one of these.
  char ext[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = path[dot + i];
    ext[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  const std::string_view e(ext, 4);
  return e == ".ttf" || e == ".otf" || e == ".ttc" || e == ".otc";
}

// The CSS order in which weights are tried for `want`.
bool cssBefore(int want, int a, int b) {
  auto rank = [want](int w) -> std::tuple<int, int> {
    if (w == want) return {0, 0};
    if (want >= 400 && want <= 500) {
      if (w > want && w <= 500) return {1, w};
      if (w < want) return {2, -w};
      return {3, w};
    }
    if (want < 400) {
      if (w < want) return {1, -w};
      return {2, w};
    }
    if (w > want) return {1, w};
    return {2, -w};
  };
  return rank(a) < rank(b);
}

std::vector<std::string_view> genericFamilies(std::string_view key) {
  if (key == "serif") return {"DejaVu Serif", "Liberation Serif"};
  if (key == "sansserif") return {"DejaVu Sans", "Liberation Sans"};
  if (key == "monospace") return {"DejaVu Sans Mono", "Liberation Mono"};
  return {};
}

std::string_view trimName(std::string_view s) {
  s = base::TrimSpace(s);
  while (!s.empty() && (s.front() == '"' || s.front() == '\'')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '"' || s.back() == '\'')) s.remove_suffix(1);
  return base::TrimSpace(s);
}

}  // namespace

SystemFonts::SystemFonts() : index_(&fontpkg::SystemFontIndex()) {}

SystemFonts::SystemFonts(std::vector<std::filesystem::path> dirs)
    : own_(std::make_unique<fontpkg::FontIndex>(std::move(dirs))), index_(own_.get()) {}

SystemFonts::~SystemFonts() = default;

void SystemFonts::build() {
  // The faces come from the font index, which reads only the name and OS/2
  // tables of each file and keeps them in its on-disk cache: a process
  // whose font folders are unchanged reads none of them.
  // Faces of one family mostly follow each other (a family's files lie side
  // by side, a collection's faces share names), so the last name of each
  // kind keeps its key and its list.
  struct lastFamily {
    bool set = false;
    std::string name, key;
    std::vector<Entry>* entries = nullptr;
  };
  auto familyOf = [this](lastFamily& last, const std::string& name) -> const lastFamily& {
    if (!last.set || name != last.name) {
      last.set = true;
      last.name = name;
      last.key = fontpkg::NormalizeName(name);
      last.entries = last.key.empty() ? nullptr : &families_[last.key];
    }
    return last;
  };
  lastFamily legacy, typographic;
  index_->VisitFaces([&](const std::string& path, const std::vector<fontpkg::FaceNames>& faces) {
    if (!isSfntFile(path) || faces.empty()) return;
    const std::size_t file = paths_.size();
    paths_.push_back(path);
    for (const fontpkg::FaceNames& face : faces) {
      Entry e;
      e.file = file;
      e.index = face.index;
      e.weight = face.weight;
      e.width = face.width;
      e.italic = face.italic;
      const lastFamily& own = familyOf(legacy, face.legacyFamily);
      const lastFamily& typo = familyOf(typographic, face.typographicFamily);
      if (own.entries != nullptr) {
        Entry mine = e;
        mine.ownFamily = true;
        own.entries->push_back(mine);
      }
      if (typo.entries != nullptr && typo.key != own.key) typo.entries->push_back(e);
    }
  });
}

std::vector<std::string_view> GenericFontFamilies(std::string_view name) {
  return genericFamilies(fontpkg::NormalizeName(trimName(name)));
}

SystemFontMatch SystemFonts::Find(std::string_view names, FontStyle style) {
  std::call_once(built_, [this] { build(); });
  std::vector<std::string> keys;
  std::size_t at = 0;
  while (at <= names.size()) {
    std::size_t comma = names.find(',', at);
    if (comma == std::string_view::npos) comma = names.size();
    const std::string_view name = trimName(names.substr(at, comma - at));
    at = comma + 1;
    const std::string key = fontpkg::NormalizeName(name);
    if (key.empty()) continue;
    const auto generic = genericFamilies(key);
    if (generic.empty()) {
      keys.push_back(key);
    } else {
      for (std::string_view g : generic) keys.push_back(fontpkg::NormalizeName(g));
    }
  }
  const int want = style.CSS();
  for (const std::string& key : keys) {
    auto it = families_.find(key);
    if (it == families_.end()) continue;
    const Entry* best = nullptr;
    for (const Entry& e : it->second) {
      if (e.italic != style.Italic()) continue;
      if (best == nullptr) {
        best = &e;
        continue;
      }
      if (e.weight != best->weight) {
        if (cssBefore(want, e.weight, best->weight)) best = &e;
        continue;
      }
      const auto rank = [this](const Entry& x) {
        return std::make_tuple(std::abs(x.width - 5), x.ownFamily ? 0 : 1, std::string_view(paths_[x.file]), x.index);
      };
      if (rank(e) < rank(*best)) best = &e;
    }
    if (best == nullptr) return {};
    return {paths_[best->file], best->index, true};
  }
  return {};
}

SystemFonts::Covering SystemFonts::FindCovering(char32_t c, FontStyle style) {
  std::call_once(built_, [this] { build(); });
  std::lock_guard<std::mutex> lock(coverMu_);
  const std::pair<char32_t, int> key{c, style.v};
  if (const auto it = covering_.find(key); it != covering_.end()) return it->second;
  static constexpr std::string_view kFirst[] = {
      "DejaVu Sans",        "DejaVu Serif",      "Noto Sans",          "Noto Serif",
      "Noto Sans CJK JP",   "Noto Serif CJK JP", "FreeSerif",          "FreeSans",
      "Liberation Sans",    "Noto Sans Symbols", "Noto Sans Symbols2", "Noto Sans Math"};
  std::vector<std::string> order;
  for (std::string_view n : kFirst) order.push_back(fontpkg::NormalizeName(n));
  for (const auto& [k, entries] : families_) {
    if (std::find(order.begin(), order.end(), k) == order.end()) order.push_back(k);
  }
  Covering found;
  // The faces of one collection file mostly share their character map: a
  // file one face of which lacks c is not asked again.
  std::set<std::string> tried;
  for (const std::string& family : order) {
    const auto fam = families_.find(family);
    if (fam == families_.end()) continue;
    SystemFontMatch m = Find(family, style);
    if (!m.Found && style.Italic()) m = Find(family, FontStyle(style.Weight()));
    if (!m.Found || !tried.insert(m.Path).second) continue;
    std::shared_ptr<const Font> font;
    if (const auto it = coverFonts_.find({m.Path, m.Index}); it != coverFonts_.end()) {
      font = it->second;
    } else {
      if (coverFonts_.size() >= static_cast<size_t>(kMaxCoverageLoads)) continue;
      auto loaded = LoadFontCollection(m.Path, m.Index, FontRegular);
      // One that does not load is kept as null, not read again.
      font = loaded ? std::move(*loaded) : nullptr;
      coverFonts_.emplace(std::make_pair(m.Path, m.Index), font);
    }
    if (!font || font->GlyphIndex(c) == 0) continue;
    found.match = std::move(m);
    found.family = family;
    break;
  }
  covering_[key] = found;
  return found;
}

SystemFonts& DefaultSystemFonts() {
  static SystemFonts* fonts = new SystemFonts();  // lives for the process
  return *fonts;
}

FoundFont FindSystemFont(std::string_view name, FontStyle style) {
  const SystemFontMatch m = DefaultSystemFonts().Find(name, style);
  return {m.Path, m.Found};
}

}  // namespace folivant::canvas
