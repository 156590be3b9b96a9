// font_inspect FILE: the faces of a font file as JSON, the same fields the
// developer tool's "font inspect" prints. The seed scripts of the font
// package entries read them, so the fuzz build makes its own seeds without
// building the developer tool (which links every module).
#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/json_value.h"
#include "fontpkg/face.h"
#include "fontpkg/manifest_json.h"

using namespace folivant;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: font_inspect FILE\n");
    return 2;
  }
  auto data = base::ReadFileLimit(argv[1], uint64_t{1} << 30);
  if (!data) {
    std::fprintf(stderr, "font_inspect: %s\n", data.error().Message().c_str());
    return 1;
  }
  auto info = fontpkg::Inspect(*data);
  if (!info) {
    std::fprintf(stderr, "font_inspect: %s\n", info.error().Message().c_str());
    return 1;
  }
  std::string text = base::JsonIndent(fontpkg::FileInfoToJson(*info));
  std::printf("%s\n", text.c_str());
  return 0;
}
