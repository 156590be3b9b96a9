// The SVG reader's text: one line per text token of a `text` element, in
// the family, size and anchor in effect, painted with the fill colour.
#include "base/fault.h"
#include "canvas/svg_parser_p.h"

namespace folivant::canvas {
namespace {

// How the line stands to its position: starting there, centred on it or
// ending there.
enum class svgAnchor { Start, Middle, End };

// SEAM (to be wired to the line layout's `NewTextLine` and its `TextAlign`):
// the one-line text of the face, the text and the anchor (Start: Left,
// Middle: Center, End: Right). Until the line layout exists it gives no
// text, so `<text>` content loads its font (and fails as it should) but
// draws nothing.
std::shared_ptr<const Text> seamTextLine(const FontFace& face, std::string_view text, svgAnchor anchor) {
  (void)face;
  (void)text;
  (void)anchor;
  return nullptr;
}

}  // namespace

void svgParser::drawText(std::string_view raw) {
  std::string text = raw.find('&') != std::string_view::npos ? DecodeHTMLEntities(raw) : std::string(raw);
  const svgAnchor anchor = state_.textAnchor == "middle" ? svgAnchor::Middle
                           : state_.textAnchor == "end"  ? svgAnchor::End
                                                         : svgAnchor::Start;
  // The family is loaded once per document; a family that cannot be loaded
  // is a fault the callers guard against.
  std::shared_ptr<FontFamily>& family = fonts_[state_.fontFamily];
  if (!family) {
    auto f = NewFontFamily(state_.fontFamily);
    if (base::Status st = f->LoadSystemFont(state_.fontFamily, FontRegular); !st) {
      fonts_.erase(state_.fontFamily);
      base::Panic(st.error().Message());
    }
    family = std::move(f);
  }
  Context& ctx = *target_.ctx;
  const FontFace face = family->Face(state_.fontSize * 72 / 25.4, {ctx.CurrentStyle().Fill.Color});
  ctx.DrawText(state_.textX, state_.textY, seamTextLine(face, text, anchor));
}

}  // namespace folivant::canvas
