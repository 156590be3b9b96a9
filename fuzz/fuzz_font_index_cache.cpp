// The font index's on-disk cache (fontpkg/index.h) as a later process reads
// it back: the input is the cache file, over a font folder of fixed time
// holding one file "face.ttf" of fixed bytes and time, so that a cache naming
// the folder with its time takes the folder's listing as it stands (unless
// it was listed over a day ago), and one naming the file with its size and
// time takes its faces. "@DIR@" in the
// input stands for the folder's path (make_font_index_cache_seeds.py writes
// the seeds).
//
// Checked: every face the index hands out has the ranges the reader could
// have written (a damaged cache is ignored whole), and the cache the index
// wrote back reads back as the same faces.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fontpkg/index.h"
#include "fuzz/fuzz_support.h"

using namespace folivant;

namespace {

// The font file's bytes and the file's and folder's modification times,
// fixed so seeds can name them.
constexpr std::string_view kFaceBytes = "not a font";
constexpr time_t kFaceTime = 1000000000;
constexpr time_t kFolderTime = 1100000000;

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
  static const std::filesystem::path fonts = [] {
    const std::filesystem::path f = dir.Path() / "fonts";
    std::filesystem::create_directories(f);
    fuzz::WriteFile(f / "face.ttf", kFaceBytes);
    const struct timespec times[2] = {{kFaceTime, 0}, {kFaceTime, 0}};
    if (::utimensat(AT_FDCWD, (f / "face.ttf").c_str(), times, 0) != 0) fuzz::Fail("utimensat");
    const struct timespec folder[2] = {{kFolderTime, 0}, {kFolderTime, 0}};
    if (::utimensat(AT_FDCWD, f.c_str(), folder, 0) != 0) fuzz::Fail("utimensat");
    return f;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  for (size_t at = 0; (at = text.find("@DIR@", at)) != std::string::npos; at += fonts.string().size()) {
    text.replace(at, 5, fonts.string());
  }
  const std::filesystem::path cache = dir.Path() / "cache";
  fuzz::WriteFile(cache, text);

  std::vector<std::pair<std::string, std::vector<fontpkg::FaceNames>>> faces;
  {
    fontpkg::FontIndex index({fonts}, cache);
    faces = index.Faces();
    for (const auto& [path, list] : faces) {
      for (const fontpkg::FaceNames& f : list) {
        if (f.family.empty()) fuzz::Fail("a cached face without a family", path);
        if (f.coverage && !validCoverage(*f.coverage)) fuzz::Fail("a coverage out of order or range", path);
        if (f.index < 0 || f.index >= 65536 || f.weight < 1 || f.weight > 1000 || f.width < 1 || f.width > 9) {
          fuzz::Fail("a cached face out of range", path);
        }
      }
    }
  }
  fontpkg::FontIndex again({fonts}, cache);
  if (again.Faces() != faces) fuzz::Fail("the rewritten cache reads back otherwise");
  return 0;
}
