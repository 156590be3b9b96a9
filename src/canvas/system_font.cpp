#include "canvas/system_font.h"
#include "canvas/generic_fonts.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

#include "base/fmt.h"
#include "base/utf8.h"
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
      // A face that cannot draw (a colour bitmap font, one whose licence
      // forbids embedding it) is asked for no character.
      e.drawable = face.outlines && face.embeddable;
      e.coverage = face.coverage;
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
  for (const std::string& key : keys) {
    auto it = families_.find(key);
    if (it == families_.end()) continue;
    const Entry* best = bestFace(it->second, style);
    if (best == nullptr) return {};
    return {paths_[best->file], best->index, true};
  }
  return {};
}

const SystemFonts::Entry* SystemFonts::bestFace(const std::vector<Entry>& faces, FontStyle style) const {
  const int want = style.CSS();
  const Entry* best = nullptr;
  for (const Entry& e : faces) {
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
  return best;
}

SystemFonts::Covering SystemFonts::FindCovering(char32_t c, FontStyle style) {
  std::call_once(built_, [this] { build(); });
  std::lock_guard<std::mutex> lock(coverMu_);
  const std::pair<char32_t, int> key{c, style.v};
  if (const auto it = covering_.find(key); it != covering_.end()) return it->second;
  if (order_.empty()) {
    static constexpr std::string_view kFirst[] = {
        "DejaVu Sans",        "DejaVu Serif",      "Noto Sans",          "Noto Serif",
        "Noto Sans CJK JP",   "Noto Serif CJK JP", "FreeSerif",          "FreeSans",
        "Liberation Sans",    "Noto Sans Symbols", "Noto Sans Symbols2", "Noto Sans Math"};
    for (std::string_view n : kFirst) {
      const auto fam = families_.find(fontpkg::NormalizeName(n));
      if (fam != families_.end() && std::find(order_.begin(), order_.end(), &*fam) == order_.end()) {
        order_.push_back(&*fam);
      }
    }
    for (const auto& fam : families_) {
      if (std::find(order_.begin(), order_.end(), &fam) == order_.end()) order_.push_back(&fam);
    }
  }
  // The character maps come from the index: no face is loaded to answer,
  // so every installed face is asked, always in this order.
  Covering found;
  bool read = false;
  for (const auto* fam : order_) {
    const Entry* e = bestFace(fam->second, style);
    if (e == nullptr && style.Italic()) e = bestFace(fam->second, FontStyle(style.Weight()));
    if (e == nullptr || !e->drawable) continue;
    if (!e->coverage) {
      // Read once, from the face's character map alone, and kept in the
      // index's cache for the processes after this one.
      e->coverage = index_->Coverage(paths_[e->file], e->index);
      read = true;
      if (!e->coverage) continue;
    }
    if (!e->coverage->Has(c)) continue;
    found.match = {paths_[e->file], e->index, true};
    found.family = fam->first;
    break;
  }
  if (read) index_->SaveCoverage();
  covering_[key] = found;
  return found;
}

bool InvisibleCharacter(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFE00 && c <= 0xFE0F) ||
         (c >= 0xE0100 && c <= 0xE01EF) || c == 0x034F || c == 0x180E;
}

std::shared_ptr<const FontFace> CoveringFace(const FontFace& face, char32_t c) {
  if (!face.Font) return nullptr;
  const SystemFonts::Covering found = DefaultSystemFonts().FindCovering(c, face.Style);
  if (!found.match.Found) return nullptr;
  // The fonts stay for the process: texts laid out with them list them
  // without holding them (Text::fonts).
  static std::mutex mu;
  static auto* fonts = new std::map<std::tuple<std::string, int, int>, std::shared_ptr<const Font>>();
  std::shared_ptr<const Font> font;
  {
    std::lock_guard<std::mutex> lock(mu);
    auto [it, added] = fonts->try_emplace({found.match.Path, found.match.Index, face.Style.v});
    if (added) {
      auto loaded = LoadFontCollection(found.match.Path, found.match.Index, face.Style);
      // One that does not load is kept as null, not read again.
      if (loaded) {
        (*loaded)->SetName(found.family);
        it->second = std::move(*loaded);
      }
    }
    font = it->second;
  }
  if (!font) return nullptr;
  auto out = std::make_shared<FontFace>(face);
  const double from = face.Font->UnitsPerEm(), to = font->UnitsPerEm();
  if (from > 0 && to > 0) {
    out->XOffset = static_cast<int32_t>(std::trunc(face.XOffset * to / from));
    out->YOffset = static_cast<int32_t>(std::trunc(face.YOffset * to / from));
    out->MmPerEm = face.Size / to;
  }
  out->Font = std::move(font);
  return out;
}

std::string MissingCharactersText(std::size_t count, const std::vector<char32_t>& chars) {
  std::vector<char32_t> shown;
  for (char32_t c : chars) {
    if (shown.size() < 5 && std::find(shown.begin(), shown.end(), c) == shown.end()) shown.push_back(c);
  }
  std::string codes;
  for (char32_t c : shown) {
    if (!codes.empty()) codes += ", ";
    codes += base::Sprintf("U+%04X", static_cast<int64_t>(c));
  }
  return base::Sprintf("%d character%s no installed font has %s left out (%s)", static_cast<int64_t>(count),
                       count == 1 ? "" : "s", count == 1 ? "was" : "were", codes);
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
