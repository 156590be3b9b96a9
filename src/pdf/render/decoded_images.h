// The process's decoded pictures: raster bytes drawn again (a logo on every
// page of a batch, a picture repeated over a document) are decoded once.
//
//   if (auto img = findDecodedImage(bytes)) return draw(*img);
//   ... decode, turn upright ...
//   keepDecodedImage(bytes, img);
//
// An entry holds a copy of the encoded bytes (or of the data URL), compared
// in full on every look-up, and the upright pixels as the raster path drew them. The pixels
// are shared with every caller that finds them and must never be written:
// drawers only read them (an opacity makes its own copy).
//
// The least recently used entries go when the kept pixels and bytes pass
// kDecodedImageCacheBytes; a picture larger than a quarter of that is never
// kept.
//
// Thread safety: locked internally; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/image/image.h"

namespace folivant::pdf {

// What the kept entries may hold together: pixels (4 bytes each) and bytes.
inline constexpr size_t kDecodedImageCacheBytes = 64u << 20;

// The pixels kept for exactly these bytes, if any, with what decoding them
// found to tell the user (in `note` when given: a colour profile that could
// not be used; empty for none), so every drawing of them tells it again.
std::optional<platform::image::Image> findDecodedImage(std::string_view bytes, std::string* note = nullptr);
// Keeps img as the decoding of bytes (see above for what is not kept).
void keepDecodedImage(std::string_view bytes, const platform::image::Image& img, std::string_view note = {});

// The same for the text of a data URL whose raster payload was drawn, so
// that a picture given as a data URL is not even parsed again.
std::optional<platform::image::Image> findDecodedDataURL(std::string_view url, std::string* note = nullptr);
void keepDecodedDataURL(std::string_view url, const platform::image::Image& img, std::string_view note = {});

}  // namespace folivant::pdf
