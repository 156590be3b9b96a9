// The installed fonts by family, weight and italic: the table behind
// FindSystemFont.
//
// The table is built once, on the first question, from the faces the
// system font index read (fontpkg/index.h, which keeps them in its on-disk
// cache by folder and file, so that unchanged folders and fonts are not
// looked at again): every face of every TrueType/OpenType
// file or collection, keyed by its typographic family (name ID 16) and its
// family (name ID 1), with its OS/2 weight, width and italic flag.
//
// `Find` splits the family list at commas (spaces and quotes trimmed),
// replaces the generic names by Linux families (serif: DejaVu Serif,
// Liberation Serif; sans-serif: DejaVu Sans, Liberation Sans; monospace:
// DejaVu Sans Mono, Liberation Mono) and takes the first family the table
// holds. Within it, the requested italic flag is required and the weight is
// matched in CSS order: the CSS weight asked for, then for 400..500 the
// heavier weights up to 500 and then the lighter ones, below 400 the lighter
// then the heavier ones, above 500 the heavier then the lighter ones. Among
// faces of the chosen weight the normal width wins (so "DejaVu Sans" gives
// DejaVuSans.ttf, not the condensed face that shares its typographic
// family), then a face whose own family is the name asked for, then the
// byte-wise smaller path. Family names compare by fontpkg::NormalizeName.
//
// `FindCovering` answers the face that draws a character another face
// lacks: the families of a short list first (DejaVu Sans and Serif, Noto
// Sans and Serif, the Noto CJK families, FreeSerif and FreeSans, Liberation
// Sans, the Noto symbol families), then every other family in the order of
// their keys, each through `Find` with the style asked for (its upright
// face when it has no italic one). A candidate's character map is read by
// loading the face; a collection file is asked through one face only. The
// faces loaded stay for later characters, at most kMaxCoverageLoads in the
// process: once that many are loaded only they are asked, so characters no
// face has cost a bounded search however many a document holds. Answers
// are kept per character and style.
//
// Thread safety: safe from any thread; the table is built once under a lock
// and read-only afterwards; the coverage answers are kept under a lock of
// their own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/font.h"

namespace folivant::fontpkg {
class FontIndex;
}

namespace folivant::canvas {

// A found face: the file and the face's index in it.
struct SystemFontMatch {
  std::string Path;
  int Index = 0;
  bool Found = false;
};

class SystemFonts {
 public:
  // Over the process-wide system font index (the default folders).
  SystemFonts();
  // Over an index of its own walking `dirs` (tests, the developer tool).
  explicit SystemFonts(std::vector<std::filesystem::path> dirs);
  ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  // The best face for a family list and style (see above).
  SystemFontMatch Find(std::string_view names, FontStyle style);

  // A face with a glyph for c, and its family's key (see above);
  // Found is false when none of the faces searched has one.
  struct Covering {
    SystemFontMatch match;
    std::string family;
  };
  static constexpr int kMaxCoverageLoads = 32;
  Covering FindCovering(char32_t c, FontStyle style);

  // One face of the table.
  struct Entry {
    std::size_t file = 0;  // its path in paths_
    int index = 0;
    int weight = 400;
    int width = 5;
    bool italic = false;
    bool ownFamily = false;  // keyed by its name ID 1 (not only by ID 16)
  };

 private:
  void build();

  std::unique_ptr<fontpkg::FontIndex> own_;
  fontpkg::FontIndex* index_ = nullptr;
  std::once_flag built_;
  std::vector<std::string> paths_;  // the files of the faces, each once
  std::map<std::string, std::vector<Entry>, std::less<>> families_;
  // FindCovering's answers, and the faces it has loaded (null for one that
  // did not load), asked again for later characters.
  std::mutex coverMu_;
  std::map<std::pair<char32_t, int>, Covering> covering_;
  std::map<std::pair<std::string, int>, std::shared_ptr<const Font>> coverFonts_;
};

// The process-wide table used by FindSystemFont.
SystemFonts& DefaultSystemFonts();

}  // namespace folivant::canvas
