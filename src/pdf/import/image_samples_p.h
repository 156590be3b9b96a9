// Raw image samples read as the image's dictionary says: its colour space
// (device spaces and those read as one directly; Lab, Separation, DeviceN
// and Indexed over any of them through their conversions to sRGB), its
// /Decode array and its depth; a JPEG's stored samples the same way. Shared
// by the image pictures (page_images.cpp) and the inline images
// (inline_image.cpp), and read nowhere else.
//
// Thread safety: pure functions over a document that is only read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/content/paint_resources.h"
#include "pdf/import/picture.h"
#include "platform/image/image.h"
#include "platform/pdf/document.h"

namespace folivant::pdf::image_samples {

using platform::image::Image;
using platform::image::Pixel;
using platform::pdf::Document;
using platform::pdf::Value;

std::optional<double> numberOf(const Value& v);
// A whole number of the dictionary (a real as its whole part); none when
// missing or past int64.
std::optional<int64_t> intEntry(const Document& doc, const Value& dict, std::string_view key);
// 0-1 to 0-255, rounded (NaN as 0).
uint8_t round255(double v);
void setStraight(Image& img, int x, int y, Pixel p);
Pixel cmykToRGB(uint32_t c, uint32_t m, uint32_t y, uint32_t k);

// The colour space of raw image samples, reduced to what the samples need.
// Device spaces (and those read as one: CalGray, CalRGB, ICC-based of 1, 3
// or 4 components) are read directly; Lab, Separation and DeviceN go
// through their conversion to sRGB (a tint transform for the last two).
struct SampleSpace {
  int components = 0;      // components per sample
  bool indexed = false;    // samples index `lookup` of `baseComponents`
  int baseComponents = 0;  // 1, 3 or 4, or the converted base's count
  std::string lookup;
  int64_t hival = 0;
  // The conversion of a space read through one: components in the ranges
  // of its Ranges (0 to 1 where empty) to sRGB.
  std::shared_ptr<const colorSpaceInfo> convert;
  // Indexed over a converted space: each entry's colour, made once.
  std::vector<Pixel> palette;
};

base::Result<SampleSpace> spaceOf(const Document& doc, const Value& csValue, int depth = 0);
// An Indexed space over `base` (not itself Indexed) of the highest index
// `high` and the table `lookup`.
base::Result<SampleSpace> indexedOver(const SampleSpace& base, double high, std::string lookup);

// Sample i (0-based within the row) of b bits, scaled to 0-255 (or as
// stored with `raw`; a 16-bit sample's high byte).
uint8_t sampleAt(const uint8_t* row, int64_t i, int bits, bool raw = false);

// An image's /Decode array as tables: per component, an 8-bit sample to
// its 8-bit value; for an Indexed image, a raw sample to its index. Both
// empty when the array is missing, malformed or the default.
struct SampleDecode {
  std::vector<std::array<uint8_t, 256>> component;
  std::vector<int64_t> index;
};

SampleDecode sampleDecodeOf(const Document& doc, const Value& dict, const SampleSpace& space, int bits);
// The same of the array's numbers (fewer than two a component: none).
SampleDecode sampleDecodeOf(const std::vector<double>& decode, const SampleSpace& space, int bits);
// The first `count` numbers of the dictionary's /Decode array; empty when
// it is missing, shorter, or one of them is no finite number.
std::vector<double> decodeNumbers(const Document& doc, const Value& dict, int count);

// How samples are laid out where they do not follow the image dictionary
// (a JPEG's, read from the file): size, components and 8 bits each.
struct SampleLayoutOverride {
  int64_t width = 0, height = 0;
  int components = 0;
};

// Raw samples of an image XObject (after its filters) as an image. With
// `given`, the samples are a JPEG's: 8 bits each, of the JPEG's size, read
// through the image's colour space where its component count agrees and
// as grey, RGB or CMYK inks otherwise (the /Decode array then unused).
base::Result<Image> rawSamplesToImage(const Document& doc, const Value& dict, std::string_view data,
                                      const platform::pdf::ImageRecord& rec,
                                      const std::optional<SampleLayoutOverride>& given = std::nullopt);

// Samples whose layout is given rather than read from a dictionary (an
// inline image's): size, bits of a component, colour space and /Decode
// numbers (empty for none), read as rawSamplesToImage reads an XObject's.
struct GivenSamples {
  int64_t width = 0, height = 0;
  int bits = 8;
  SampleSpace space;
  std::vector<double> decode;
};
base::Result<Image> givenSamplesToImage(std::string_view data, const GivenSamples& given);

// The same as a picture. 8-bit grey, RGB or CMYK samples become its pixels
// in their own buffer (no second buffer of the picture's size beside it);
// other layouts go through rawSamplesToImage.
base::Result<Picture> rawSamplesToPicture(const Document& doc, const Value& dict, std::string data,
                                          const platform::pdf::ImageRecord& rec,
                                          const std::optional<SampleLayoutOverride>& given = std::nullopt);

// Whether a JPEG image is shown as the file stands: grey or RGB samples in
// a space read as one of those, no /Decode array but the default, and a
// header the decoder reads. Anything else is decoded to its samples.
base::Result<bool> jpegKeepsFile(const Document& doc, const Value& dict, std::string_view data);

// A JPEG image's pixels: its stored samples read as an image's raw
// samples are (inks are inks unless /Decode inverts them).
base::Result<Image> jpegSamplesToImage(const Document& doc, const Value& dict, std::string_view data,
                                       const platform::pdf::ImageRecord& rec);
// The same as a picture, its pixels made in the decoded samples' buffer.
base::Result<Picture> jpegSamplesToPicture(const Document& doc, const Value& dict, std::string_view data,
                                           const platform::pdf::ImageRecord& rec);

// Whether a JPEG 2000 image is read through its samples (its colour space
// and /Decode array applied as a raw image's are) rather than decoded as
// the file stands: a /ColorSpace of as many components as the codestream,
// and a /Decode array but the default or a space not of grey or RGB
// values; or no /ColorSpace and a codestream of CMYK inks (read as a
// DeviceCMYK image's samples are), unless its soft mask is in the data.
// An error for data that is no JPEG 2000.
base::Result<bool> jpxReadsSamples(const Document& doc, const Value& dict, std::string_view data);
base::Result<Image> jpxSamplesToImage(const Document& doc, const Value& dict, std::string_view data,
                                      const platform::pdf::ImageRecord& rec);
base::Result<Picture> jpxSamplesToPicture(const Document& doc, const Value& dict, std::string_view data,
                                          const platform::pdf::ImageRecord& rec);

}  // namespace folivant::pdf::image_samples
