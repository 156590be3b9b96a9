// The built-in faces: two Japanese fonts carried in the executable so that
// Japanese templates render and export the same on every machine.
//
// Because the font machinery works with file paths, a built-in face is
// written on first use to a per-user cache folder, verified against its
// built-in bytes, and from then on served by path. The cache folder is
// `FOLIVANT_FONT_CACHE_DIR` when set and not empty, else the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache) plus "Folivant/bundled-fonts". The
// cache file is named from its content: the first six bytes of the SHA-256 of
// the built-in bytes as twelve hex digits, "-", then the file name. A damaged
// cache file is detected by its digest (once per process while its size and
// modification time stay the same) and rewritten through a temporary
// ".folivant-font-*" file and an atomic rename.
//
// The bytes come from the embedded tree "bundled-fonts/", which only programs
// that link folivant_fontpkg_bundled carry.
//
// Thread safety: all materialisations of both faces in the process, with their
// memo tables, are serialised by one internal mutex; call from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace folivant::fontpkg {

// One built-in face: its family-name key and its file name.
struct BuiltinFont {
  std::string_view key;
  std::string_view filename;
};
inline constexpr std::array<BuiltinFont, 2> kBuiltinFonts = {{
    {"notosansjp", "NotoSansJP-Regular.otf"},
    {"notoserifjp", "NotoSerifJP-Regular.otf"},
}};
// Where the embedded tree keeps them: kBuiltinTreeDir + "/" + filename.
inline constexpr std::string_view kBuiltinTreeDir = "bundled-fonts";

// The environment variable naming the cache folder.
inline constexpr const char* kFontCacheDirEnv = "FOLIVANT_FONT_CACHE_DIR";

// For a key that is not a built-in key: nullopt, at once, without touching the
// disk or the mutex. For a built-in key: the path of the verified cache file,
// or one of the errors "locating bundled font cache: %w", "creating bundled
// font cache: %w", "creating bundled font: %w", "writing bundled font: %w",
// "setting bundled font permissions: %w", "closing bundled font: %w",
// "installing bundled font: %w". A failure leaves no temporary file and is not
// remembered: the next call tries again.
std::optional<base::Result<std::string>> bundledFontFile(std::string_view key);

// The built-in bytes of a key's face, or nullopt (not a built-in key, or the
// program does not carry the tree).
std::optional<std::string_view> BuiltinFontData(std::string_view key);

}  // namespace folivant::fontpkg
