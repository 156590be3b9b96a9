// Raster image decoding: the general decoder and header reader, which pick
// the format by the file's signature, and the TIFF and PSD readers that the
// drawing paths also call on their own.
//
//   auto cfg = DecodeConfig(bytes);   // format and size from the header only
//   auto img = Decode(bytes);         // the pixels, 8-bit premultiplied RGBA
//
// Formats and their signatures:
//   png   89 50 4E 47 0D 0A 1A 0A                 (libpng)
//   jpeg  FF D8 FF                                (libjpeg-turbo)
//   gif   "GIF87a" / "GIF89a"                     (giflib; the first frame)
//   webp  "RIFF" ???? "WEBP"                      (libwebp; still images)
//   tiff  "II*\0" / "MM\0*"                       (libtiff; the first page)
//   psd   "8BPS" version 1, psb version 2         (ours; the merged composite)
//   jp2   00 00 00 0C "jP  " 0D 0A 87 0A          (openjpeg)
//   j2k   FF 4F FF 51 (a bare codestream)         (openjpeg)
//   bmp   "BM"                                    (ours)
// Anything else is ErrUnknownFormat. Decoded pixels are stored as they are
// in the file: no orientation tag, gamma or embedded colour profile is
// applied (the drawing code decides what to do with those).
//
// Limits: every decoder compares the size its header declares with
// kMaxDecodePixels before it allocates a pixel buffer; a larger image fails
// with "<format>: image dimensions WxH exceed the 100 megapixel decode limit".
// libpng and libjpeg report failures by jumping out of the call: each is
// fenced at one place and returns an Error ("png: ...", "jpeg: ..."); libtiff,
// giflib, libwebp and openjpeg errors come back the same way, and none of the
// libraries writes to standard error.
//
// Thread safety: pure functions; call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/image/image.h"

namespace folivant::platform::image {

enum class Format { PNG, JPEG, GIF, WebP, TIFF, PSD, PSB, JP2, J2K, BMP };

// "png", "jpeg", "gif", "webp", "tiff", "psd", "psb", "jp2", "j2k", "bmp".
std::string_view FormatName(Format f);

// The largest image (width × height) any decoder accepts.
inline constexpr int64_t kMaxDecodePixels = 100'000'000;

// What the header says.
struct ImageConfig {
  Format format = Format::PNG;
  int Width = 0;
  int Height = 0;
};

// "image: unknown format": no signature above matches.
inline const base::Error ErrUnknownFormat = base::NewSentinel("image: unknown format");

// The format named by the signature, if any.
std::optional<Format> SniffFormat(std::string_view data);

// The general header reader: format and size, no pixel decoded. Fails with
// ErrUnknownFormat or the format's own error for a header it cannot read.
[[nodiscard]] base::Result<ImageConfig> DecodeConfig(std::string_view data);

// The general decoder: the image, its bounds starting at (0, 0).
[[nodiscard]] base::Result<Image> Decode(std::string_view data);

// A JPEG's samples as the file stores them, for a reader that applies its
// own colour space and decode mapping (a PDF image's): 1 component (grey),
// 3 (RGB; YCbCr turned into RGB) or 4 (CMYK; YCCK turned into CMYK), rows
// packed. Nothing is inverted, whatever an Adobe marker says: the
// inversion Decode applies to a standalone file is the caller's choice.
// Decode and the export paths do not use this.
struct JPEGSamples {
  int Width = 0, Height = 0;
  int Components = 0;
  bool AdobeMarker = false;
  std::string Samples;  // empty for the header-only reader
};
// The header only (Samples stays empty). Errors start "jpeg: ".
[[nodiscard]] base::Result<JPEGSamples> DecodeJPEGSamplesConfig(std::string_view data);
[[nodiscard]] base::Result<JPEGSamples> DecodeJPEGSamples(std::string_view data);

// A JPEG 2000 image's components (a JP2 file or a bare codestream) as
// 8-bit samples, in the layout of JPEGSamples: every component of the
// codestream in its order (sYCC turned into RGB), each scaled to 8 bits and
// stretched to the image's grid, whatever the file's colour box
// says. For a reader that applies its own colour space and decode mapping
// (a PDF image's); Decode and the export paths do not use this.
struct JPEG2000Samples {
  int Width = 0, Height = 0;
  int Components = 0;   // 1 to 32
  // The codestream's own colours are CMYK inks: four components, and a
  // colour box naming CMYK or none naming a space the library knows (a
  // bare codestream has none). As a PDF reader takes them, channel
  // definitions that call the fourth opacity do not change that.
  bool Inks = false;
  std::string Samples;  // empty for the header-only reader
};
// Errors start "jpeg2000: " (or "image: unknown format" for data that is
// neither form).
[[nodiscard]] base::Result<JPEG2000Samples> DecodeJPEG2000SamplesConfig(std::string_view data);
[[nodiscard]] base::Result<JPEG2000Samples> DecodeJPEG2000Samples(std::string_view data);

// The TIFF reader alone (little- and big-endian, classic and BigTIFF, the
// first directory): used where bytes start "II" or "MM" but the general
// decoder gave up. Errors start "tiff: ".
[[nodiscard]] base::Result<ImageConfig> DecodeTIFFConfig(std::string_view data);
[[nodiscard]] base::Result<Image> DecodeTIFF(std::string_view data);

// A Photoshop document (PSD, or PSB with its wider lengths) read with its
// layers skipped. `composite` is absent when the file ends before the merged
// image data section (a document saved without it). Colour modes: bitmap,
// grey, indexed, RGB, CMYK (converted naively, without a profile),
// multichannel and duotone (as grey) and Lab; 1, 8, 16 and 32 bits per
// channel; raw, RLE and ZIP (with or without prediction) data. The channel
// after the colour channels, when there is one, is the composite's alpha.
struct PSDDocument {
  ImageConfig config;
  std::optional<Image> composite;
};
// Errors start "psd: ".
[[nodiscard]] base::Result<ImageConfig> DecodePSDConfig(std::string_view data);
[[nodiscard]] base::Result<PSDDocument> DecodePSDDocument(std::string_view data);

// A CMYK JPEG's inks as stored, before any conversion: C, M, Y, K bytes per
// pixel, rows top to bottom, 0 no ink and 255 full ink (files that store
// them inverted, as Adobe's do, are turned).
struct CMYKSamples {
  int Width = 0;
  int Height = 0;
  std::string Inks;
};
// "jpeg: not a CMYK file" for any other JPEG; the decoder's errors and
// limits otherwise.
[[nodiscard]] base::Result<CMYKSamples> DecodeJPEGInks(std::string_view data);

// Stores a straight-alpha (non-premultiplied) pixel as the premultiplied
// form Image keeps, rounding each colour channel.
Pixel Premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

}  // namespace folivant::platform::image
