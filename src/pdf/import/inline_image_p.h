// Inline images' parts, private to pdf/import:
//   inline_image.cpp         the public calls: the token read into a
//                            placement and its picture, the filters
//   inline_image_spaces.cpp  the colour space an image's /CS gives: a
//                            device name or its abbreviation, a name of the
//                            resources, or an array written out in place
// The public calls are in inline_image.h.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "pdf/content/paint_resources.h"
#include "pdf/import/image_samples_p.h"
#include "platform/pdf/object.h"

namespace folivant::pdf::inline_internal {

// How deep arrays and dictionaries written out in an image's parameters
// may nest; deeper ones are not read.
inline constexpr int kMaxInlineValueDepth = 16;

// One operand token of content (a number, name, string, boolean, null, or
// an array or dictionary of those, nested within kMaxInlineValueDepth) as
// a value; none for anything else (an operator, a reference's "R", a
// dictionary missing a value).
std::optional<platform::pdf::Value> operandValue(std::string_view token, int depth = 0);

// The colour space an inline image's /CS (or /ColorSpace) gives, as image
// samples read it: a device space or its abbreviation, a name of the
// resources' colour spaces (`spaces`, may be null), or an array written
// out in place: Lab, CalGray, CalRGB, Separation and DeviceN (their tint
// transforms given as dictionaries), and Indexed over any of these or
// over a name of either kind. Abbreviations stand for the full names in
// an array too ("[/I /RGB 1 <…>]").
base::Result<image_samples::SampleSpace> inlineSpace(std::string_view text, const ColorSpaceMap* spaces);

}  // namespace folivant::pdf::inline_internal
