// The text engine's test fonts, made at test time by the committed script
// scripts/make_text_fonts.py into the build tree (never committed), and the
// Debian fonts the tests use in place. Test-only; header-only.
//
// The first caller makes the folder: the script writes into a fresh
// temporary folder that is then renamed into place, so test processes
// running at once never see a half-made set.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/bytes.h"
#include "base/files.h"
#include "base/test_paths.h"

namespace folivant::platform::font::testing {

inline const std::string kDejaVuDir = "/usr/share/fonts/truetype/dejavu";
inline const std::string kDejaVuSans = kDejaVuDir + "/DejaVuSans.ttf";
inline const std::string kDejaVuSansBold = kDejaVuDir + "/DejaVuSans-Bold.ttf";
inline const std::string kDejaVuSansOblique = kDejaVuDir + "/DejaVuSans-Oblique.ttf";
inline const std::string kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const std::string kNotoSansCJK = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";

// The folder of made fonts (see scripts/make_text_fonts.py for the list);
// empty when the script failed.
inline std::string TextTestFonts() {
  static const std::string dir = [] {
    namespace fs = std::filesystem;
    const std::string script = folivant::base::test_paths::SourceDir() + "/scripts/make_text_fonts.py";
    // Keyed by the script's contents, so a changed script makes a new set.
    auto text = base::ReadFile(script);
    if (!text) return std::string();
    const fs::path target =
        fs::path(folivant::base::test_paths::BinaryDir()) / "testfonts" / ("text-" + base::Sha256Hex(*text).substr(0, 12));
    std::error_code ec;
    if (fs::is_directory(target, ec)) return target.string();
    fs::create_directories(target.parent_path(), ec);
    const fs::path tmp = target.parent_path() / ("text.tmp." + std::to_string(::getpid()));
    fs::remove_all(tmp, ec);
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + tmp.string() + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    fs::rename(tmp, target, ec);  // another process may have won: use its folder
    fs::remove_all(tmp, ec);
    return fs::is_directory(target, ec) ? target.string() : std::string();
  }();
  return dir;
}

// A made font by file name.
inline std::string TextTestFont(const std::string& name) { return TextTestFonts() + "/" + name; }

}  // namespace folivant::platform::font::testing
