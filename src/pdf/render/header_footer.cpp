// The page header and footer: one line of text in the template's default
// family, with the page number, page count and template name filled in.
#include <memory>
#include <string>
#include <string_view>

#include "canvas/rich_text.h"
#include "canvas/text.h"
#include "pdf/content/color.h"
#include "pdf/render/color.h"
#include "pdf/render/renderer.h"

namespace folivant::pdf {

namespace {

constexpr std::string_view kPageNumber = "{{page.number}}";
constexpr std::string_view kPageCount = "{{page.count}}";
constexpr std::string_view kTemplateName = "{{template.name}}";

// Only these six ASCII characters count as blank, so a no-break space is content. Empty text
// returns true, which makes a block without content drop out like a blank one.
bool blankOnly(std::string_view s) {
  for (char c : s) {
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) return false;
  }
  return true;
}

// Names are compared exactly: an empty, unknown or capitalised one such as "Right" falls through
// to left.
canvas::TextAlign headerAlign(std::string_view a) {
  if (a == "right") return canvas::Right;
  if (a == "center") return canvas::Center;
  if (a == "justify") return canvas::Justify;
  return canvas::Left;
}

}  // namespace

// One left-to-right pass over the three exact tokens: a replacement is never
// scanned again, so a template name holding "{{page.count}}" stays as it is.
std::string fillHeaderFooterTokens(std::string_view content, int pageNumber, int pageCount,
                                   std::string_view templateName) {
  const std::string number = std::to_string(pageNumber);
  const std::string count = std::to_string(pageCount);
  std::string out;
  out.reserve(content.size());
  size_t i = 0;
  while (i < content.size()) {
    const std::string_view rest = content.substr(i);
    if (rest.starts_with(kPageNumber)) {
      out += number;
      i += kPageNumber.size();
    } else if (rest.starts_with(kPageCount)) {
      out += count;
      i += kPageCount.size();
    } else if (rest.starts_with(kTemplateName)) {
      out += templateName;
      i += kTemplateName.size();
    } else {
      // Anything that is not a whole token is copied byte by byte, so "{{page.total}}" or an
      // unclosed "{{" stays in the text, and multi-byte characters survive because their bytes
      // keep their order.
      out += content[i++];
    }
  }
  return out;
}

// Works straight on ctx, header before footer. A font error at the footer therefore returns with
// the header already drawn.
base::Status Renderer::renderHeaderFooter(canvas::Context& ctx, int pageIndex, int pageCount,
                                          std::string_view templateName,
                                          const models::PageSettings& settings) const {
  const auto [W, H] = settings.GetDimensions();
  const models::Margins& m = settings.Margins;
  struct Block {
    const models::HeaderFooterBlock* block;
    const char* fontError;
    bool header;
  };
  const Block blocks[2] = {{&settings.HeaderFooter.Header, "render page header font: %w", true},
                           {&settings.HeaderFooter.Footer, "render page footer font: %w", false}};
  for (const Block& b : blocks) {
    const models::HeaderFooterBlock& hf = *b.block;
    // Tested before the tokens are filled: content of just "{{template.name}}" passes even when
    // the name is empty. The font is looked up after this test, so a skipped block cannot fail the
    // page.
    if (!hf.Enabled || blankOnly(hf.Content)) continue;
    auto family = defaultFont();
    if (!family) return base::Unexpected(base::Errorf(b.fontError, family.error()));
    // Zero, negative and NaN sizes all fail the comparison and become 10 pt.
    const double size = hf.FontSize > 0 ? hf.FontSize : 10;
    auto face = std::make_shared<const canvas::FontFace>(
        (*family)->Face(size, {canvasColor(parseColor(hf.Color))}));
    // pageIndex counts from 0 while pageCount is already a total: index 1 of 3 prints as 2 and 3.
    const std::string text = fillHeaderFooterTokens(hf.Content, pageIndex + 1, pageCount, templateName);
    // Two font sizes high, converted from points to millimetres: 10 pt gives 2 × 10 × 0.352778 =
    // 7.05556 mm.
    const double boxHeight = 2 * size * 0.352778;
    auto box = std::make_shared<const canvas::Text>(
        canvas::NewTextBox(face, text, W - m.Left - m.Right, boxHeight, headerAlign(hf.Alignment), canvas::Top,
                           nullptr));
    // The y axis points up and the box hangs down from `top`. The footer adds its own height so
    // that it ends on the bottom margin: 9 + 7.05556 = 16.05556.
    const double top = b.header ? H - m.Top : m.Bottom + boxHeight;
    ctx.DrawText(m.Left, top, box);
  }
  return base::Ok();
}

}  // namespace folivant::pdf
