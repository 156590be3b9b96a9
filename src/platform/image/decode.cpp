/*
 * Picks an image format from the leading bytes and hands the whole buffer to the matching decoder.
 * The header path and the pixel path sniff in the same way, so both choose the same format, and
 * unmatched data ends in ErrUnknownFormat before a decoder runs. The JPEG 2000 sample readers go
 * through the same sniffing but refuse other formats. The size check and the premultiplying
 * helpers serve the decoders; nothing is kept between calls.
 */
#include "platform/image/decode.h"

#include <cstring>

#include "platform/image/decode_p.h"

namespace folivant::platform::image {

namespace {

bool startsWith(std::string_view data, std::string_view sig) {
  // The size test comes first so that memcmp cannot read past short data; memcmp also compares
  // zero bytes, which several signatures contain.
  return data.size() >= sig.size() && std::memcmp(data.data(), sig.data(), sig.size()) == 0;
}

}  // namespace

std::string_view FormatName(Format f) {
  switch (f) {
    case Format::PNG: return "png";
    case Format::JPEG: return "jpeg";
    case Format::GIF: return "gif";
    case Format::WebP: return "webp";
    case Format::TIFF: return "tiff";
    case Format::PSD: return "psd";
    case Format::PSB: return "psb";
    case Format::JP2: return "jp2";
    case Format::J2K: return "j2k";
    case Format::BMP: return "bmp";
  }
  return "";
}

std::optional<Format> SniffFormat(std::string_view d) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the zero bytes inside the signatures; a plain C string would end at the
  // first one.
  if (startsWith(d, "\x89PNG\r\n\x1a\n"sv)) return Format::PNG;
  if (startsWith(d, "\xff\xd8\xff"sv)) return Format::JPEG;
  if (startsWith(d, "GIF87a"sv) || startsWith(d, "GIF89a"sv)) return Format::GIF;
  // The 12-byte test must come before substr, which throws when its start lies past the end. The
  // four bytes between the tags are not looked at.
  if (d.size() >= 12 && startsWith(d, "RIFF"sv) && d.substr(8, 4) == "WEBP"sv) return Format::WebP;
  if (startsWith(d, "II*\0"sv) || startsWith(d, "MM\0*"sv)) return Format::TIFF;
  if (startsWith(d, "8BPS\0\x01"sv)) return Format::PSD;
  if (startsWith(d, "8BPS\0\x02"sv)) return Format::PSB;
  if (startsWith(d, "\0\0\0\x0cjP  \r\n\x87\n"sv)) return Format::JP2;
  if (startsWith(d, "\xff\x4f\xff\x51"sv)) return Format::J2K;
  if (startsWith(d, "BM"sv)) return Format::BMP;
  return std::nullopt;
}

base::Result<ImageConfig> DecodeConfig(std::string_view data) {
  const auto f = SniffFormat(data);
  if (!f) return base::Unexpected(ErrUnknownFormat);
  switch (*f) {
    case Format::PNG: return internal::DecodePNGConfig(data);
    case Format::JPEG: return internal::DecodeJPEGConfig(data);
    case Format::GIF: return internal::DecodeGIFConfig(data);
    case Format::WebP: return internal::DecodeWebPConfig(data);
    case Format::TIFF: return DecodeTIFFConfig(data);
    case Format::PSD:
    case Format::PSB: return DecodePSDConfig(data);
    case Format::JP2:
    case Format::J2K: return internal::DecodeJPEG2000Config(data, *f);
    case Format::BMP: return internal::DecodeBMPConfig(data);
  }
  return base::Unexpected(ErrUnknownFormat);
}

base::Result<Image> Decode(std::string_view data) {
  const auto f = SniffFormat(data);
  if (!f) return base::Unexpected(ErrUnknownFormat);
  switch (*f) {
    case Format::PNG: return internal::DecodePNG(data);
    case Format::JPEG: return internal::DecodeJPEG(data);
    case Format::GIF: return internal::DecodeGIF(data);
    case Format::WebP: return internal::DecodeWebP(data);
    case Format::TIFF: return DecodeTIFF(data);
    case Format::PSD:
    case Format::PSB: {
      auto doc = DecodePSDDocument(data);
      if (!doc) return base::Unexpected(doc.error());
      // A document without merged image data is a valid result of DecodePSDDocument, but here,
      // where pixels are the whole answer, it becomes an error.
      if (!doc->composite) return base::Unexpected(base::Error("psd: no merged composite image"));
      return std::move(*doc->composite);
    }
    case Format::JP2:
    case Format::J2K: return internal::DecodeJPEG2000(data, *f);
    case Format::BMP: return internal::DecodeBMP(data);
  }
  return base::Unexpected(ErrUnknownFormat);
}

namespace {

base::Result<JPEG2000Samples> jpeg2000Samples(std::string_view data, bool headerOnly) {
  const auto f = SniffFormat(data);
  if (!f || (*f != Format::JP2 && *f != Format::J2K)) return base::Unexpected(ErrUnknownFormat);
  return internal::DecodeJPEG2000Samples(data, *f, headerOnly);
}

}  // namespace

base::Result<JPEG2000Samples> DecodeJPEG2000SamplesConfig(std::string_view data) {
  return jpeg2000Samples(data, true);
}

base::Result<JPEG2000Samples> DecodeJPEG2000Samples(std::string_view data) { return jpeg2000Samples(data, false); }

Pixel Premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 255) return {r, g, b, a};
  // Adding 127 before the division rounds to the nearest value: 3 at alpha 128 gives (384 + 127) /
  // 255 = 2, where plain truncation would give 1. The 32-bit product cannot overflow.
  auto c = [a](uint8_t v) { return static_cast<uint8_t>((uint32_t{v} * a + 127) / 255); };
  return {c(r), c(g), c(b), a};
}

namespace internal {

base::Status CheckDecodeSize(std::string_view prefix, int64_t width, int64_t height) {
  if (width < 1 || height < 1) {
    return base::Unexpected(base::Errorf("%s: invalid image dimensions %dx%d", prefix, width, height));
  }
  // Each side is tested before the product is formed, so the multiplication sees at most
  // 100,000,000 squared, which fits in int64_t. Exactly 100,000,000 pixels still pass.
  if (width > kMaxDecodePixels || height > kMaxDecodePixels || width * height > kMaxDecodePixels) {
    return base::Unexpected(base::Errorf("%s: image dimensions %dx%d exceed the %d megapixel decode limit",
                                         prefix, width, height, kMaxDecodePixels / 1'000'000));
  }
  return base::Ok();
}

// Must run once per image: a second pass would scale again, taking 200 at alpha 128 to 100 and
// then to 50. Alpha itself is not changed.
void PremultiplyInPlace(Image& img) {
  const ImageRect b = img.Bounds();
  for (int y = b.Min.Y; y < b.Max.Y; ++y) {
    uint8_t* p = img.MutableRow(y);
    for (int x = 0; x < b.Dx(); ++x, p += 4) {
      if (p[3] == 255) continue;
      const Pixel q = Premultiply(p[0], p[1], p[2], p[3]);
      p[0] = q.R;
      p[1] = q.G;
      p[2] = q.B;
    }
  }
}

}  // namespace internal

}  // namespace folivant::platform::image
