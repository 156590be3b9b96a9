// The SVG reader's text: one line per text token of a `text` element, in
// the family, size and anchor in effect, painted with the fill colour.
#include "base/fault.h"
#include "canvas/rich_text.h"
#include "canvas/svg/svg_parser_p.h"
#include "canvas/text.h"

namespace folivant::canvas {

void svgParser::drawText(std::string_view raw) {
  std::string text = raw.find('&') != std::string_view::npos ? DecodeHTMLEntities(raw) : std::string(raw);
  const TextAlign align = state_.textAnchor == "middle" ? Center
                          : state_.textAnchor == "end"  ? Right
                                                        : Left;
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
  auto face = std::make_shared<const FontFace>(
      family->Face(state_.fontSize * 72 / 25.4, {ctx.CurrentStyle().Fill.Color}));
  ctx.DrawText(state_.textX, state_.textY, std::make_shared<const Text>(NewTextLine(face, text, align)));
}

}  // namespace folivant::canvas
