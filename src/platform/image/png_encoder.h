// PNG encoding of an Image: 8-bit RGBA, colours un-premultiplied (straight
// alpha, as PNG stores them), default compression, no extra chunks. The
// import's encoders (EncodePNGSmallest, EncodePNGSamples) deflate
// continuous tone and samples by runs (Z_RLE), at a fraction of the
// default's cost for about the same size; the pixels are the same.
//
// libpng reports failures by jumping out of the call; EncodePNG fences
// that at one place and returns an Error instead ("png: ..."), with all
// libpng state released.
//
// Thread safety: pure; the image is only read.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/image/image.h"

namespace folivant::platform::image {

// The PNG file of img. An image without pixels (PNG needs at least one)
// is the error "png: image has no pixels".
[[nodiscard]] base::Result<std::string> EncodePNG(const Image& img);

// How hard the encoder works. Fast is for a PNG decoded again at once (an
// intermediate, such as a barcode handed to the image drawer): stored
// (uncompressed) deflate blocks and no row filters; the pixels are the same.
enum class PNGEffort { Default, Fast };
[[nodiscard]] base::Result<std::string> EncodePNG(const Image& img, PNGEffort effort);

// The PNG file of straight-alpha (non-premultiplied) 8-bit RGBA pixels, four
// bytes a pixel, row by row, width × height of them. Unlike an Image, the
// pixels keep their colour where alpha is 0. Errors: "png: image has no
// pixels", "png: pixel data do not match the size".
[[nodiscard]] base::Result<std::string> EncodePNGStraight(int width, int height, std::string_view rgba);

// The same pixels in the smallest form PNG holds them in without change: grey
// of 1, 2, 4 or 8 bits where every pixel is opaque grey (and its values fit
// the fewer bits), a palette (with transparency) of at most 256 colours, RGB
// where every pixel is opaque, else RGBA. A decoder gives back exactly the
// straight pixels given. Same errors as EncodePNGStraight.
[[nodiscard]] base::Result<std::string> EncodePNGSmallest(int width, int height, std::string_view rgba);

// The PNG file of opaque samples as they are stored: `channels` 1 (grey, of
// 1, 2, 4 or 8 bits) or 3 (RGB, 8 bits), rows of whole bytes one after the
// other, the high bits first (as in a PDF image). Decoded, each sample v of
// b bits reads as v · 255 / (2^b - 1). Errors as EncodePNGStraight, and
// "png: unsupported sample layout".
[[nodiscard]] base::Result<std::string> EncodePNGSamples(int width, int height, int bits, int channels,
                                                         std::string_view rows);

// The PNG file whose image data are `zlib`, a zlib stream of rows that each
// begin with their PNG filter type, kept as they are (not inflated and
// deflated again): the layouts of EncodePNGSamples. The stream is inflated
// once to check it: it must end where the data end and hold exactly
// height rows of 1 + the row's bytes, each filter type 0 to 4. The file is
// made in the stream's own buffer, without a copy beside it, when its
// capacity holds PNGRoomOfFilteredRows more bytes. Errors as
// EncodePNGSamples, and "png: filtered rows do not fit the image".
[[nodiscard]] base::Result<std::string> PNGOfFilteredRows(int width, int height, int bits, int channels,
                                                          std::string zlib);
// How many bytes PNGOfFilteredRows adds to a stream of `zlibSize` bytes.
[[nodiscard]] size_t PNGRoomOfFilteredRows(size_t zlibSize);

// The CRC-32 of a PNG chunk's type and data, as zlib's crc32 gives it
// (multiplying without carry where the CPU can).
[[nodiscard]] uint32_t ChunkCRC(std::string_view bytes);

// Whether `zlib` is a zlib stream that inflate would accept whole (header,
// blocks and Adler-32, nothing after it) and that inflates to exactly
// `height` rows of 1 + `rowBytes` bytes, each led by a filter type of 0 to
// 4. The check PNGOfFilteredRows makes; it keeps no more than a window of
// the inflated bytes.
[[nodiscard]] bool FilteredRowsFit(std::string_view zlib, size_t height, size_t rowBytes);

// The straight-alpha form of a premultiplied pixel: each colour channel
// c·255/A rounded, transparent pixels all zero.
Pixel Unpremultiply(Pixel p);

}  // namespace folivant::platform::image
