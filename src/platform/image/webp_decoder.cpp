// WebP decoding through libwebp: still images, lossy or lossless, with or
// without alpha. Animated files are refused.
#include <webp/decode.h>

#include "platform/image/decode.h"
#include "platform/image/decode_p.h"

namespace folivant::platform::image::internal {

namespace {

base::Error statusError(VP8StatusCode code) {
  switch (code) {
    case VP8_STATUS_OUT_OF_MEMORY: return base::Error("webp: out of memory");
    case VP8_STATUS_INVALID_PARAM: return base::Error("webp: invalid parameter");
    case VP8_STATUS_BITSTREAM_ERROR: return base::Error("webp: invalid bitstream");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return base::Error("webp: unsupported feature");
    case VP8_STATUS_NOT_ENOUGH_DATA: return base::Error("webp: unexpected end of data");
    // Also takes the statuses not listed above, so a caller gets an error for whatever code it
    // passes.
    default: return base::Error("webp: decoding failed");
  }
}

}  // namespace

// Parses the headers only. Animation is not tested here, so a size can be returned for a file that
// DecodeWebP refuses.
base::Result<ImageConfig> DecodeWebPConfig(std::string_view data) {
  WebPBitstreamFeatures f;
  const VP8StatusCode code =
      WebPGetFeatures(reinterpret_cast<const uint8_t*>(data.data()), data.size(), &f);
  if (code != VP8_STATUS_OK) return base::Unexpected(statusError(code));
  return ImageConfig{Format::WebP, f.width, f.height};
}

base::Result<Image> DecodeWebP(std::string_view data) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  WebPBitstreamFeatures f;
  VP8StatusCode code = WebPGetFeatures(bytes, data.size(), &f);
  if (code != VP8_STATUS_OK) return base::Unexpected(statusError(code));
  if (f.has_animation) return base::Unexpected(base::Error("webp: animated images are not supported"));
  // The header's size is checked before Image::New allocates for it.
  FV_TRY(CheckDecodeSize("webp", f.width, f.height));
  FV_ASSIGN_OR_RETURN(Image img, Image::New(f.width, f.height));
  // Both factors are widened before multiplying, so the product is not computed in int.
  const size_t size = static_cast<size_t>(img.Stride()) * static_cast<size_t>(f.height);
  // Decodes straight into the image's own rows, Stride() bytes apart. Null is the only failure
  // signal here, so there is no status code to translate.
  if (WebPDecodeRGBAInto(bytes, data.size(), img.MutableRow(0), size, img.Stride()) == nullptr) {
    return base::Unexpected(base::Error("webp: invalid bitstream"));
  }
  // libwebp writes straight alpha here, while the compositing code adds colours as premultiplied.
  PremultiplyInPlace(img);
  return img;
}

}  // namespace folivant::platform::image::internal
