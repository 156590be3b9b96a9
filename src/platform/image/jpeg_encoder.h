// JPEG encoding: baseline JPEG files of 8-bit RGB pixels, the encoder's
// default settings at a chosen quality (4:2:0 chroma subsampling, JFIF
// header, Huffman tables of the standard).
//
// libjpeg reports failures by calling an exit handler that must not return;
// EncodeJPEG fences that at one place (a jump back into the encoding call)
// and returns an Error instead ("jpeg: ..."), with all libjpeg state and
// buffers released. An image larger than the format allows in a dimension
// (kMaxJPEGDimension) is such an error.
//
// Thread safety: pure; call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/image/image.h"

namespace folivant::platform::image {

// The default quality of the encoder.
inline constexpr int kDefaultJPEGQuality = 75;
// The largest width or height libjpeg encodes.
inline constexpr int kMaxJPEGDimension = 65500;

// The JPEG file of width × height pixels given as R, G, B bytes row by row
// (3·width·height bytes). quality is limited to 1..100. Errors: "jpeg:
// image has no pixels", "jpeg: pixel data has the wrong size", and
// libjpeg's own message after "jpeg: ".
[[nodiscard]] base::Result<std::string> EncodeJPEG(std::string_view rgb, int width, int height,
                                                   int quality = kDefaultJPEGQuality);

// The JPEG file of an image's un-premultiplied colours (alpha is dropped).
[[nodiscard]] base::Result<std::string> EncodeJPEG(const Image& img, int quality = kDefaultJPEGQuality);

}  // namespace folivant::platform::image
