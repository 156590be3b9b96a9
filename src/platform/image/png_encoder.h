// PNG encoding of an Image: 8-bit RGBA, colours un-premultiplied (straight
// alpha, as PNG stores them), default compression, no extra chunks.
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

// The straight-alpha form of a premultiplied pixel: each colour channel
// c·255/A rounded, transparent pixels all zero.
Pixel Unpremultiply(Pixel p);

}  // namespace folivant::platform::image
