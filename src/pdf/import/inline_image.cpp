#include "pdf/import/inline_image.h"

namespace folivant::pdf {

std::optional<ImagePlacement> parseInlineImage(std::string_view /*token*/, const PDFMatrix& /*ctm*/) {
  return std::nullopt;
}

}  // namespace folivant::pdf
