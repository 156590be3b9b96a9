// The `--font-dir DIR` option (repeatable) shared by the font operations:
// with it, an index over exactly those folders answers; without it, the
// process-wide index over the default folders.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fontpkg/index.h"
#include "fvdev.h"

namespace folivant::fvdev {

struct FontDirArgs {
  std::vector<std::string> rest;  // the arguments other than --font-dir DIR
  std::unique_ptr<fontpkg::FontIndex> own;
  fontpkg::FontIndex* index = nullptr;
};

inline base::Result<FontDirArgs> ParseFontDirArgs(const Args& args) {
  FontDirArgs out;
  std::vector<std::filesystem::path> dirs;
  bool given = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--font-dir") {
      if (i + 1 >= args.size()) return UsageError();
      dirs.emplace_back(args[++i]);
      given = true;
    } else {
      out.rest.push_back(args[i]);
    }
  }
  if (given) {
    out.own = std::make_unique<fontpkg::FontIndex>(std::move(dirs));
    out.index = out.own.get();
  } else {
    out.index = &fontpkg::SystemFontIndex();
  }
  return out;
}

}  // namespace folivant::fvdev
