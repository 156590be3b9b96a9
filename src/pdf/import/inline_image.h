// Inline images ("BI" … "ID" … "EI" as one token) as placements.
//
// Thread safety: pure function.
#pragma once

#include <optional>
#include <string_view>

#include "pdf/content/matrix.h"
#include "pdf/import/records.h"

namespace folivant::pdf {

// The placement of the inline image `token` drawn under `ctm` (geometry,
// encoded data, media type and pixel size); none when it cannot be read.
// Decoding inline images is not available yet: every image gives none.
std::optional<ImagePlacement> parseInlineImage(std::string_view token, const PDFMatrix& ctm);

}  // namespace folivant::pdf
