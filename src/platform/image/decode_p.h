// Private declarations shared by the decoders of this folder.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "platform/image/decode.h"

namespace folivant::platform::image::internal {

// The size check every decoder makes before allocating: width and height
// at least 1 and their product at most kMaxDecodePixels. prefix is the
// format's error prefix ("png").
[[nodiscard]] base::Status CheckDecodeSize(std::string_view prefix, int64_t width, int64_t height);

// Writes straight-alpha RGBA rows (4 bytes a pixel) into img premultiplied.
void PremultiplyInPlace(Image& img);

[[nodiscard]] base::Result<ImageConfig> DecodePNGConfig(std::string_view data);
[[nodiscard]] base::Result<Image> DecodePNG(std::string_view data);
[[nodiscard]] base::Result<ImageConfig> DecodeJPEGConfig(std::string_view data);
[[nodiscard]] base::Result<Image> DecodeJPEG(std::string_view data);
[[nodiscard]] base::Result<ImageConfig> DecodeGIFConfig(std::string_view data);
[[nodiscard]] base::Result<Image> DecodeGIF(std::string_view data);
[[nodiscard]] base::Result<ImageConfig> DecodeWebPConfig(std::string_view data);
[[nodiscard]] base::Result<Image> DecodeWebP(std::string_view data);
[[nodiscard]] base::Result<ImageConfig> DecodeJPEG2000Config(std::string_view data, Format f);
[[nodiscard]] base::Result<Image> DecodeJPEG2000(std::string_view data, Format f);
[[nodiscard]] base::Result<JPEG2000Samples> DecodeJPEG2000Samples(std::string_view data, Format f, bool headerOnly);
[[nodiscard]] base::Result<ImageConfig> DecodeBMPConfig(std::string_view data);
[[nodiscard]] base::Result<Image> DecodeBMP(std::string_view data);

}  // namespace folivant::platform::image::internal
