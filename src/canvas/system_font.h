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
// their keys, each through the face `Find` would choose for the style asked
// for (its upright face when it has no italic one). Whether that face has
// the character comes from the index's coverage (FontIndex::Coverage: its
// character map alone, read the first time a character is looked for and
// kept in the index's cache), so no face is loaded to answer and every
// installed family is asked, in an order that never depends on what was
// asked before. Faces without outlines (colour bitmap fonts) and faces
// whose licence forbids embedding are never answered. Answers are kept per
// character and style.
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
struct CharCoverage;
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
  Covering FindCovering(char32_t c, FontStyle style);

  // One face of the table.
  struct Entry {
    std::size_t file = 0;  // its path in paths_
    int index = 0;
    int weight = 400;
    int width = 5;
    bool italic = false;
    bool ownFamily = false;  // keyed by its name ID 1 (not only by ID 16)
    // Whether it can draw (outlines, a licence allowing embedding), and
    // what it draws: from the index, read on first need (FindCovering, under
    // its lock).
    bool drawable = true;
    mutable std::shared_ptr<const fontpkg::CharCoverage> coverage;
  };

 private:
  void build();
  // The face of a family's list Find chooses for style, or null.
  const Entry* bestFace(const std::vector<Entry>& faces, FontStyle style) const;

  std::unique_ptr<fontpkg::FontIndex> own_;
  fontpkg::FontIndex* index_ = nullptr;
  std::once_flag built_;
  std::vector<std::string> paths_;  // the files of the faces, each once
  std::map<std::string, std::vector<Entry>, std::less<>> families_;
  // FindCovering's answers, and the order it asks the families in.
  std::mutex coverMu_;
  std::map<std::pair<char32_t, int>, Covering> covering_;
  std::vector<const std::pair<const std::string, std::vector<Entry>>*> order_;
};

// The process-wide table used by FindSystemFont.
SystemFonts& DefaultSystemFonts();

// Characters that draw nothing (white space, controls, format and variation
// characters): never looked for in another face, never missing.
bool InvisibleCharacter(char32_t c);

// The face that draws c where `face` has no glyph for it: `face` with its
// font replaced by the installed one DefaultSystemFonts().FindCovering
// answers for c and the face's style (sizes, fill, decorations, faux bold
// and italic kept; the sub/superscript offsets scaled to the font's em),
// or null when no installed face has c. The fonts are loaded once per
// process, when first needed, and kept.
std::shared_ptr<const FontFace> CoveringFace(const FontFace& face, char32_t c);

// The warning for characters no installed face has, left out `count` times:
// "N character(s) no installed font has was/were left out (U+XXXX, ...)",
// naming the first five of `chars` that differ (each once).
std::string MissingCharactersText(std::size_t count, const std::vector<char32_t>& chars);

}  // namespace folivant::canvas
