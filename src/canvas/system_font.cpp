#include "canvas/system_font.h"
#include "canvas/generic_fonts.h"

#include <algorithm>
#include <tuple>

#include "base/bytes.h"
#include "fontpkg/index.h"
#include "fontpkg/normalize.h"

namespace folivant::canvas {

namespace {

bool isSfntFile(const std::string& path) {
  const auto dot = path.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = base::ToLower(std::string_view(path).substr(dot));
  return ext == ".ttf" || ext == ".otf" || ext == ".ttc" || ext == ".otc";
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
  index_->VisitFaces([this](const std::string& path, const std::vector<fontpkg::FaceNames>& faces) {
    if (!isSfntFile(path)) return;
    for (const fontpkg::FaceNames& face : faces) {
      Entry e;
      e.path = path;
      e.index = face.index;
      e.weight = face.weight;
      e.width = face.width;
      e.italic = face.italic;
      const std::string family = fontpkg::NormalizeName(face.legacyFamily);
      const std::string typographic = fontpkg::NormalizeName(face.typographicFamily);
      if (!family.empty()) {
        Entry own = e;
        own.ownFamily = true;
        families_[family].push_back(std::move(own));
      }
      if (!typographic.empty() && typographic != family) families_[typographic].push_back(e);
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
      const auto rank = [](const Entry& x) {
        return std::make_tuple(std::abs(x.width - 5), x.ownFamily ? 0 : 1, x.path, x.index);
      };
      if (rank(e) < rank(*best)) best = &e;
    }
    if (best == nullptr) return {};
    return {best->path, best->index, true};
  }
  return {};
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
