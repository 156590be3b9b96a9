// The redaction walker: rewrites one content stream (a page's or a form's)
// so that nothing under a set of rectangles is drawn any more, while the
// rest stays token for token.
//
//   redactStats stats;
//   redactWalker w{.regions = rects, .stats = &stats, ...};
//   FV_ASSIGN_OR_RETURN(std::string out, redactContentStream(content, w, base));
//
// What lies under a rectangle leaves the stream: glyphs (whatever their
// render mode; later glyphs keep their places through TJ adjustments),
// painted paths (a path wholly inside is not written, a partly covered one
// is painted again clipped to the pieces outside; a shading operation,
// whose extent is its clip, is painted clipped to outside the rectangles), images (a partly
// covered image XObject is drawn from a copy whose covered pixels are
// painted over, made by the caller's image rewriter), inline images and
// forms (a touched placement draws a redacted copy made by the caller's
// form rewriter; forms nested deeper than kMaxFormDepth are removed whole). Whatever cannot be rewritten is removed whole with a
// warning. Marked content that lost something drops its ActualText and Alt.
//
// Coordinates: the rectangles are in the walker's space (visible-page
// points for a page, the form's own space for a form); the base matrix maps
// the stream's initial user space into it.
//
// The walk fails only when the stream cannot be read safely: an inline
// image whose end cannot be confirmed from its data.
//
// Thread safety: one walk per thread; `stats` is shared by a page walk and
// its nested form walks on the same thread.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/content/encodings.h"
#include "pdf/content/matrix.h"
#include "pdf/content/metrics.h"
#include "pdf/content/tokens.h"
#include "pdf/content/xobjects.h"

namespace folivant::pdf {

struct redactRect {
  double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  bool valid() const { return X0 < X1 && Y0 < Y1; }
};

// The two share more than 0.01 pt in both directions.
bool redactOverlaps(const PDFBox& b, const redactRect& r);
// b lies inside r (0.01 pt of slack).
bool redactInside(const PDFBox& b, const redactRect& r);
// The pieces of box outside every rectangle (above, below, left, right).
std::vector<redactRect> subtractRegions(const std::vector<redactRect>& rects, const redactRect& box);

struct redactStats {
  int textRuns = 0;
  int glyphs = 0;
  int paths = 0;
  int images = 0;
  // XObject name → times removed whole.
  std::map<std::string, int> removedXObjects;
  // XObject names whose placements now draw a rewritten copy.
  std::map<std::string, int> rewrittenXObjects;
  std::vector<std::string> warnings;
  // Marked-content identifiers of the page's own content whose content lost
  // something (their structure elements' Alt and ActualText go too).
  std::set<int> removedMCIDs;

  void removeXObject(const std::string& name);
  // Appends text unless the same text is already there.
  void warn(std::string text);
};

// An embedded CMap's code-space ranges (how shown bytes split into codes)
// and its CID mappings (widths are by CID).
struct redactCMap {
  std::vector<std::pair<std::string, std::string>> spaces;  // low and high bytes, equal lengths
  std::map<uint64_t, uint32_t> chars;                       // (length << 32 | code) → CID
  struct Range {
    int len = 1;
    uint32_t lo = 0, hi = 0, cid = 0;
  };
  std::vector<Range> ranges;
};
// The ranges and mappings of a CMap program; none when it has no code-space
// range or uses another CMap.
std::optional<redactCMap> parseRedactCMap(std::string_view program);

// How a font's codes are measured beyond its width table.
struct redactFontInfo {
  // Widths cannot be trusted (no width table, a CMap whose codes cannot be
  // split, vertical writing): a show operation touching a rectangle is
  // removed whole.
  bool uncertain = false;
  // Glyph space to text space (0.001, or a Type 3 font's FontMatrix).
  double scale = 0.001;
  // The glyph's vertical extent in text-size units.
  double descent = -0.25;
  double ascent = 0.9;
  // A Type0 font's embedded CMap; without one codes have the metrics' length.
  std::shared_ptr<const redactCMap> cmap;
};
using RedactFontInfoMap = std::map<std::string, redactFontInfo, std::less<>>;

// Makes a redacted copy of form `name` for one placement (rectangles in the
// form's space, depth of the copy's walk); the copy's resource name, or an
// error.
using RedactFormRewriter = std::function<base::Result<std::string>(
    std::string_view name, const XObjectInfo& form, const std::vector<redactRect>& rects, int depth)>;
// Makes a copy of image `name` whose pixels under the rectangles (in the
// image's unit square, y up) are painted over; the copy's name, or an error
// (also when `name` is no image).
using RedactImageRewriter =
    std::function<base::Result<std::string>(std::string_view name, const std::vector<redactRect>& covered)>;
// Whether `data` (the bytes between "ID " and the white space before a
// candidate "EI") is the whole data of an inline image with dictionary text
// `dict` (between "BI" and "ID"): it decodes to exactly the image's size.
using RedactInlineCheck = std::function<bool(std::string_view dict, std::string_view data)>;
// A copy of the inline image (BI .. EI) whose covered pixels are painted
// over, or an error.
using RedactInlineRewriter =
    std::function<base::Result<std::string>(std::string_view image, const std::vector<redactRect>& covered)>;

// The property list a marked-content name stands for, as an inline
// dictionary without /ActualText and /Alt; none when the list carries
// neither (the name then stays).
using RedactPropertiesLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct redactWalker {
  std::vector<redactRect> regions;
  const FontEncodings* fonts = nullptr;
  const FontMetricsMap* metrics = nullptr;
  const RedactFontInfoMap* fontInfo = nullptr;
  // Forms by resource name (images and unknown names resolve to nothing).
  XObjectResolver resolver;
  RedactFormRewriter rewriteForm;
  RedactImageRewriter rewriteImage;
  RedactInlineCheck checkInline;
  RedactInlineRewriter rewriteInline;
  RedactPropertiesLookup properties;
  redactStats* stats = nullptr;
  int depth = 0;
};

// Candidate "EI"s tried per inline image before the image counts as
// unreadable.
inline constexpr int kMaxInlineImageCandidates = 256;

// The new content. Content without tokens comes back unchanged; any other
// content as one line of tokens joined by single spaces.
base::Result<std::string> redactContentStream(std::string_view content, const redactWalker& walker,
                                              const PDFMatrix& base);

// The bounds of the inline image starting at `start` (on "BI"): the end just
// behind the first "EI" whose data passes `check` (every candidate when
// check is empty takes the first); none when no candidate passes.
std::optional<std::size_t> confirmInlineImageEnd(std::string_view content, std::size_t start,
                                                 const RedactInlineCheck& check);

}  // namespace folivant::pdf
