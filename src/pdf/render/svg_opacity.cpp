// Opacity for whole SVG documents: the root's content wrapped in one group.
#include "base/error.h"
#include "base/fmt.h"
#include "pdf/render/image_paths.h"

namespace folivant::pdf {

base::Result<std::string> svgWithOpacity(std::string_view svg, double opacity) {
  // Full opacity returns before the root is looked for, so text without an svg element passes
  // unchanged here but is an error below 1.
  if (opacity >= 1) return std::string(svg);
  const size_t open = svg.find("<svg");
  // The last closing tag, so nested svg elements stay inside the group.
  const size_t close = svg.rfind("</svg>");
  if (open == std::string_view::npos || close == std::string_view::npos) {
    return base::Unexpected(base::Error("missing svg root element"));
  }
  // The ">" that ends the start tag, quotes skipped.
  size_t end = std::string_view::npos;
  char quote = 0;
  for (size_t i = open + 4; i < close; ++i) {
    const char c = svg[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      end = i;
      break;
    }
  }
  // Also reached when the only closing tag precedes the opening one, as the loop then never runs.
  if (end == std::string_view::npos) return base::Unexpected(base::Error("unterminated svg root element"));
  std::string out;
  // The group's tags add 18 characters plus the number, 21 for 0.5.
  out.reserve(svg.size() + 32);
  out.append(svg.substr(0, end + 1));
  out += base::Sprintf("<g opacity=\"%.6g\">", opacity);
  out.append(svg.substr(end + 1, close - end - 1));
  out += "</g>";
  out.append(svg.substr(close));
  return out;
}

}  // namespace folivant::pdf
