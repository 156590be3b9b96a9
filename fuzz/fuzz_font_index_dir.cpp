// The font index over a folder of many font files, as a first start reads
// them: at least kRingFiles files, so the names are read the batched way
// (through an io_uring where the kernel offers one, else one file at a
// time). The input is the files' bytes, cut at each "@NEXT@" line; the folder
// holds them as f00.ttf, f01.otf, ... and is filled up to 16 files with empty
// ones (make_font_index_dir_seeds.py writes the seeds: small fonts made by
// the script, damaged ones, collections).
//
// Checked: every face the index hands out has the ranges the reader could
// have written; the faces read one file at a time (ReadFaceNames) are the
// same as the batch gave.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fontpkg/index.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

namespace {

constexpr std::string_view kCut = "@NEXT@\n";
constexpr std::size_t kMinFiles = 16;
constexpr std::size_t kMaxFiles = 64;

// Ranges in order, neither overlapping nor touching, within Unicode.
bool validCoverage(const fontpkg::CharCoverage& c) {
  for (std::size_t i = 0; i < c.ranges.size(); ++i) {
    const auto [first, last] = c.ranges[i];
    if (first > last || last > 0x10FFFF) return false;
    if (i > 0 && first <= c.ranges[i - 1].second + 1) return false;
  }
  return c.ranges.size() <= fontpkg::kMaxCoverageRanges;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TempDir dir;
  const std::filesystem::path fonts = dir.Path() / "fonts";
  std::error_code ec;
  std::filesystem::remove_all(fonts, ec);
  std::filesystem::create_directories(fonts);

  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() < kMaxFiles) {
    const std::size_t at = in.find(kCut);
    parts.push_back(in.substr(0, at));
    if (at == std::string_view::npos) break;
    in.remove_prefix(at + kCut.size());
  }
  while (parts.size() < kMinFiles) parts.push_back({});
  static constexpr const char* kExt[] = {".ttf", ".otf", ".ttc", ".otc"};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02zu%s", i, kExt[i % 4]);
    fuzz::WriteFile(fonts / name, parts[i]);
  }

  fontpkg::FontIndex index({fonts});
  const auto faces = index.Faces();
  for (const auto& [path, list] : faces) {
    for (const fontpkg::FaceNames& f : list) {
      if (f.family.empty()) fuzz::Fail("a face without a family", path);
        if (f.coverage && !validCoverage(*f.coverage)) fuzz::Fail("a coverage out of order or range", path);
      if (f.index < 0 || f.index >= 65536 || f.weight < 1 || f.weight > 1000 || f.width < 1 || f.width > 9) {
        fuzz::Fail("a face out of range", path);
      }
    }
    if (fontpkg::ReadFaceNames(path) != list) fuzz::Fail("the batch read other faces than a single read", path);
  }
  if (!index.SkippedFiles().empty()) fuzz::Fail("a regular file skipped");
  return 0;
}
