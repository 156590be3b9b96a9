// Inline images ("BI" … "ID" … "EI" as one token) as placements, and the
// filters and sample layouts inline images use.
//
// Decoded data are bounded by kMaxImageDecodeBytes and the picture by the
// import pixel cap; passing either leaves the image unread.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/content/matrix.h"
#include "pdf/content/paint_resources.h"
#include "pdf/import/picture.h"
#include "pdf/import/records.h"

namespace folivant::pdf {

// The placement of the inline image `token` drawn under `ctm` (geometry,
// encoded data, media type and pixel size; an image mask painted black);
// none when it cannot be read.
std::optional<ImagePlacement> parseInlineImage(std::string_view token, const PDFMatrix& ctm);

// The same in two halves, so that the picture is encoded once after the
// placement's steps are known: the placement without its data and the
// decoded picture (a JPEG stays its file) ...
struct InlinePicture {
  ImagePlacement Placement;
  folivant::pdf::Picture Picture;
};
// The fill colour (0-1 each) an image mask ("/IM true") paints in.
struct InlineFill {
  double R = 0, G = 0, B = 0;
};
// Why an image cannot be read is the error. `spaces` (may be null): the
// colour spaces of the resources the image is drawn with, which its /CS
// may name.
base::Result<InlinePicture> readInlineImage(std::string_view token, const PDFMatrix& ctm, const InlineFill& fill,
                                            const ColorSpaceMap* spaces = nullptr);
// ... then, with `steps`, the placement's clip mask, mirror and crop
// applied to the picture (a failing step keeps the picture from before it),
// and the one encoding stored as the placement's InlineData and InlineMime.
// False when the picture cannot be encoded.
bool finishInlineImage(ImagePlacement& p, const Picture& picture, bool steps);

// The filter names of a raw /Filter text ("/AHx" or "[/AHx /DCT]").
std::vector<std::string> inlineFilterNames(std::string_view filterText);

base::Result<std::string> decodeASCIIHexFilter(std::string_view data);
base::Result<std::string> decodeASCII85Filter(std::string_view data);
// A cut or damaged stream gives what was decoded before the damage.
base::Result<std::string> decodeFlateFilter(std::string_view data);
base::Result<std::string> decodeRunLengthFilter(std::string_view data);

struct CCITTParams {
  int K = 0;
  int Columns = 1728;
  int Rows = 0;
  bool BlackIs1 = false;
  bool EncodedByteAlign = false;
};
CCITTParams parseCCITTParams(std::string_view decodeParms);
// Packed 1-bit rows (1 white) of CCITT data; the image's width and height
// win over the parameters' Columns and Rows when positive.
base::Result<std::string> decodeCCITTFilter(std::string_view data, std::string_view decodeParms, int64_t width,
                                            int64_t height);

// Raw samples (rows byte-aligned) as a PNG of straight pixels.
base::Result<std::string> inlineSamplesToPNG(std::string_view samples, int64_t width, int64_t height, int bits,
                                             std::string_view colorSpace);

}  // namespace folivant::pdf
