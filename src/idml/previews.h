// Raster forms of linked images: Photoshop and TIFF images become PNG, and
// EPS and Illustrator artwork get a PNG preview taken from a preview the file
// itself carries (PostScript is never interpreted).
//
//   auto png = convertPSDToPNG(psdBytes);            // merged composite, in sRGB
//   auto preview = convertArtworkPreviewToPNG(eps);  // thumbnail, EPSI, or TIFF preview
//
// The artwork previews, tried in this order:
//   - the Illustrator thumbnail: a "%AI7_Thumbnail: W H D" line, then hex data
//     lines between "%%BeginData:" and "%%EndData"; depth 8 (a 768-byte
//     palette, then one index a pixel) or 24 (RGB), raw or "RLE" run-length
//     coded with 0xFD as the escape;
//   - the EPSI preview: "%%BeginPreview: W H D N" and N hex lines of grey
//     samples (depth 1, 2, 4 or 8; 0 is white);
//   - the TIFF preview of a binary EPS (the C5 D0 D3 C6 header).
// Sizes read from a file are checked before the memory they imply is taken:
// at most kMaxPreviewSide pixels a side and kMaxPreviewPixels in all for the
// thumbnail and EPSI preview, the thumbnail's digits while they are gathered,
// the run-length output allocated once, the EPS TIFF preview at most
// kMaxLinkedImageBytes; PSD and TIFF go through the image decoders' own pixel
// cap (platform::image::kMaxDecodePixels), read from the header first.
//
// convertPSDToPNG, convertTIFFToPNG, convertArtworkPreviewToPNG and
// convertEPSIPreviewToPNG are timed ("image.convert" debug timings) and the
// PSD and TIFF conversions log "[IDML Import] Converted ... to PNG" at
// information level through the default logger.
//
// Thread safety: pure functions (the logger is thread-safe); the link
// prefetch runs several at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/image/image.h"

namespace folivant::idml {

// A linked image read from disk, and the TIFF preview inside a binary EPS.
inline constexpr uint64_t kMaxLinkedImageBytes = 104857600;
// Illustrator thumbnails and EPSI previews.
inline constexpr int64_t kMaxPreviewSide = 8192;
inline constexpr int64_t kMaxPreviewPixels = 33554432;

// PNG of the merged composite, converted to sRGB when the file embeds a
// usable RGB profile. Errors: "PSD decode: %w", "PSD has no merged composite
// image", "PNG encode: %w".
[[nodiscard]] base::Result<std::string> convertPSDToPNG(std::string_view psd);

// The composite in sRGB through the file's ICC profile, or unchanged when the
// file has none or it cannot be read (no log line), or when the conversion
// fails (logs "[IDML Import] PSD ICC conversion skipped: %v").
platform::image::Image colorManagePSD(std::string_view psd, const platform::image::Image& img);

// The ICC profile of Photoshop bytes; exactly colorprofile::ExtractPSDProfile.
[[nodiscard]] base::Result<std::string> extractPSDICCProfile(std::string_view psd);

// PNG of a TIFF image (or of any image the general decoder reads). Errors:
// "TIFF decode: %w" (the general decoder's error), "PNG encode: %w".
[[nodiscard]] base::Result<std::string> convertTIFFToPNG(std::string_view tiff);

// PNG of the first artwork preview found; otherwise "Illustrator thumbnail
// unavailable: %v; %v; binary EPS TIFF preview unavailable: %v" with the three
// causes.
[[nodiscard]] base::Result<std::string> convertArtworkPreviewToPNG(std::string_view artwork);

// PNG of the Illustrator thumbnail.
[[nodiscard]] base::Result<std::string> convertIllustratorThumbnailToPNG(std::string_view artwork);

// The run-length stream expanded to exactly `want` bytes.
[[nodiscard]] base::Result<std::string> decodeIllustratorThumbnailRLE(std::string_view stream, size_t want);

// PNG of the EPSI preview.
[[nodiscard]] base::Result<std::string> convertEPSIPreviewToPNG(std::string_view eps);

// The TIFF preview's bytes inside a binary EPS (a view of the input).
[[nodiscard]] base::Result<std::string_view> extractBinaryEPSTIFFPreview(std::string_view eps);

}  // namespace folivant::idml
