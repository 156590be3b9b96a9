#include "pdf/import/page_images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "applog/applog.h"
#include "base/bytes.h"
#include "pdf/import/image_samples_p.h"
#include "pdf/import/path_geometry.h"
#include "pdf/import/picture.h"
#include "pdf/import/pipeline.h"
#include "pdf/content/data_url.h"
#include "pdf/content/debug_log.h"
#include "pdf/content/psd_composite.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant::pdf {

using platform::image::Image;
using platform::image::ImageRect;
using platform::image::Pixel;
using platform::pdf::Document;
using platform::pdf::Ref;
using platform::pdf::Value;

using namespace image_samples;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}



// The image stream's dictionary; none when the object is no stream.
std::optional<Value> imageDict(const Document& doc, int objectNumber) {
  auto s = doc.StreamOf(Value::Reference(Ref{objectNumber, 0}));
  if (!s) return std::nullopt;
  return s->second;
}

struct MaskStream {
  Ref ref;
  Value dict;
  std::string key;
};

std::optional<MaskStream> alphaMaskStream(const Document& doc, const Value& dict) {
  for (const char* key : {"SMask", "Mask"}) {
    const Value* v = dict.Find(key);
    if (v == nullptr) continue;
    if (auto s = doc.StreamOf(*v)) return MaskStream{s->first, s->second, key};
  }
  return std::nullopt;
}



// The straight RGBA pixel at (x, y).
Pixel straight(const Image& img, int x, int y) {
  const ImageRect b = img.Bounds();
  return platform::image::Unpremultiply(img.At(b.Min.X + x, b.Min.Y + y));
}


uint8_t grey(Pixel p) {
  // The usual luminance weights over 8-bit channels.
  return static_cast<uint8_t>((19595u * p.R + 38470u * p.G + 7471u * p.B + (1u << 15)) >> 16);
}


// The bytes of raw samples the image XObject takes (rows byte-aligned).
base::Result<int64_t> sampleBytes(const Document& doc, const Value& dict, const platform::pdf::ImageRecord& rec) {
  const int64_t w = intEntry(doc, dict, "Width").value_or(rec.Width);
  const int64_t h = intEntry(doc, dict, "Height").value_or(rec.Height);
  if (w <= 0 || h <= 0 || w > kMaxImportPixels / h) return base::Errorf("invalid image size %dx%d", w, h);
  const Value* im = dict.Find("ImageMask");
  const bool stencil = im != nullptr && doc.Resolve(*im).kind() == Value::Kind::Bool && doc.Resolve(*im).AsBool();
  if (stencil) return h * ((w + 7) / 8);
  const int64_t bits = intEntry(doc, dict, "BitsPerComponent").value_or(8);
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) {
    return base::Errorf("unsupported bits per component %d", bits);
  }
  const Value* cs = dict.Find("ColorSpace");
  if (cs == nullptr) return base::Errorf("missing colour space");
  FV_ASSIGN_OR_RETURN(SampleSpace space, spaceOf(doc, *cs));
  if (space.components == 0) return base::Errorf("unsupported colour space");
  return h * ((w * space.components * bits + 7) / 8);
}

// The data of an image or mask stream, decoded no further than the picture
// needs: `need` bytes of raw samples, or coded data up to the coded bound.
// Data that turn out to be an image file of their own are read whole
// (within the outer bound), as the samples do not size them.
base::Result<std::string> readImageData(const Document& doc, Ref ref, int64_t need, int64_t width, int64_t height) {
  auto s = doc.StreamOf(Value::Reference(ref));
  bool coded = false;
  if (s) {
    if (const Value* f = s->second.Find("Filter")) {
      Value last = doc.Resolve(*f);
      if (last.kind() == Value::Kind::Array && !last.Items().empty()) last = doc.Resolve(last.Items().back());
      coded = last.kind() == Value::Kind::Name &&
              (last.AsText() == "DCTDecode" || last.AsText() == "DCT" || last.AsText() == "JPXDecode");
    }
  }
  if (coded) return doc.DecodeStream(ref, codedImageLimit(width, height));
  FV_ASSIGN_OR_RETURN(std::string data, doc.DecodeStream(ref, kMaxImageDecodeBytes, static_cast<std::size_t>(need)));
  if (static_cast<int64_t>(data.size()) == need && platform::image::SniffFormat(data)) {
    return doc.DecodeStream(ref, kMaxImageDecodeBytes);
  }
  return data;
}

// Ends the re-encoder's debug timer on every way out.
struct ConvertTimer {
  applog::DebugDone done;
  ~ConvertTimer() {
    if (done) done();
  }
};

ConvertTimer startConvert(const char* source, std::size_t inputBytes, applog::Attrs extra = {}) {
  applog::Attrs attrs{{"source_format", source}, {"target_format", "png"}, {"input_bytes", inputBytes}};
  for (auto& a : extra) attrs.push_back(std::move(a));
  return ConvertTimer{applog::StartDebug("image.convert", std::move(attrs))};
}

// The size and sample layout of an image whose samples a PNG holds as they
// are stored: an opaque image (no stencil, no /Decode array) of one
// component of 1, 2, 4 or 8 bits or of three of 8 bits, in a colour space
// that is not indexed; none for any other image.
struct plainLayout {
  int64_t w = 0, h = 0, bits = 0;
  int components = 0;
};
std::optional<plainLayout> plainLayoutOf(const Document& doc, const Value& dict, const platform::pdf::ImageRecord& rec) {
  const Value* im = dict.Find("ImageMask");
  if (im != nullptr && doc.Resolve(*im).kind() == Value::Kind::Bool && doc.Resolve(*im).AsBool()) return std::nullopt;
  if (dict.Find("Decode") != nullptr) return std::nullopt;
  const int64_t w = intEntry(doc, dict, "Width").value_or(rec.Width);
  const int64_t h = intEntry(doc, dict, "Height").value_or(rec.Height);
  const int64_t bits = intEntry(doc, dict, "BitsPerComponent").value_or(8);
  const Value* cs = dict.Find("ColorSpace");
  if (cs == nullptr || w <= 0 || h <= 0 || w > kMaxImportPixels / h) return std::nullopt;
  auto space = spaceOf(doc, *cs);
  if (!space || space->indexed || space->convert) return std::nullopt;
  const bool grey = space->components == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
  if (!grey && !(space->components == 3 && bits == 8)) return std::nullopt;
  return plainLayout{w, h, bits, space->components};
}

// Raw samples that read as they are stored, written as a PNG without being
// turned into pixels first: an opaque image (no stencil, no /Decode array)
// of one component of 1, 2, 4 or 8 bits or of three of 8 bits, in a colour
// space that is not indexed. These are the samples rawSamplesToImage would
// copy straight into grey or RGB pixels; none for any other image.
std::optional<std::string> plainSamplesPNG(const Document& doc, const Value& dict, std::string_view data,
                                           const platform::pdf::ImageRecord& rec) {
  const auto layout = plainLayoutOf(doc, dict, rec);
  if (!layout) return std::nullopt;
  const auto [w, h, bits, components] = *layout;
  auto png = platform::image::EncodePNGSamples(static_cast<int>(w), static_cast<int>(h), static_cast<int>(bits),
                                               components, data);
  if (!png) return std::nullopt;
  return std::move(*png);
}

// The one entry of a filter or parameter list: the value itself, or the
// only item of a one-item array; none for anything longer.
std::optional<Value> singleEntry(const Document& doc, const Value* v) {
  if (v == nullptr) return Value::Null();
  Value r = doc.Resolve(*v);
  if (r.kind() != Value::Kind::Array) return r;
  if (r.Items().size() != 1) return std::nullopt;
  return doc.Resolve(r.Items()[0]);
}

// A Flate image whose stored data are already a PNG's image data: PNG
// predictors over rows of exactly the image's samples, in a layout
// plainSamplesPNG would write as they are, with no mask to apply. Its
// compressed bytes become the PNG's without being inflated and deflated
// again (they are inflated once to check them); none for anything else,
// which then goes the way of every other image.
std::optional<std::string> storedFlatePNG(const Document& doc, const Value& dict,
                                          const platform::pdf::ImageRecord& rec) {
  if (dict.Find("SMask") != nullptr || dict.Find("Mask") != nullptr) return std::nullopt;
  const auto filter = singleEntry(doc, dict.Find("Filter"));
  if (!filter || filter->kind() != Value::Kind::Name ||
      (filter->AsText() != "FlateDecode" && filter->AsText() != "Fl")) {
    return std::nullopt;
  }
  const auto parms = singleEntry(doc, dict.Find("DecodeParms"));
  if (!parms || parms->kind() != Value::Kind::Dictionary) return std::nullopt;
  const auto layout = plainLayoutOf(doc, dict, rec);
  if (!layout) return std::nullopt;
  const auto [w, h, bits, components] = *layout;
  if (intEntry(doc, *parms, "Predictor").value_or(1) < 10 || intEntry(doc, *parms, "Colors").value_or(1) != components ||
      intEntry(doc, *parms, "BitsPerComponent").value_or(8) != bits || intEntry(doc, *parms, "Columns").value_or(1) != w) {
    return std::nullopt;
  }
  // Read with room for the PNG's chunks, which are made around the data in
  // the same buffer.
  auto stored = doc.StoredStream(rec.ObjectRef, kMaxImageDecodeBytes, platform::image::PNGRoomOfFilteredRows);
  if (!stored) return std::nullopt;
  auto png = platform::image::PNGOfFilteredRows(static_cast<int>(w), static_cast<int>(h), static_cast<int>(bits),
                                                components, std::move(*stored));
  if (!png) {
    DebugLog("[PDF Import] Image obj#%d stored rows not kept: %v", rec.ObjectRef.Num, png.error());
    return std::nullopt;
  }
  return std::move(*png);
}

// Decoded pixels of an image file, refused past the pixel cap before decode.
base::Result<Image> decodeCapped(std::string_view data) {
  FV_ASSIGN_OR_RETURN(auto cfg, platform::image::DecodeConfig(data));
  if (static_cast<int64_t>(cfg.Width) * cfg.Height > kMaxImportPixels) {
    return base::Errorf("image of %dx%d pixels exceeds the import limit", cfg.Width, cfg.Height);
  }
  return platform::image::Decode(data);
}

// The record's image as pixels: image files through the decoders, raw
// samples through the colour space.
base::Result<Image> decodeRecord(const Document& doc, const Value& dict, std::string_view data,
                                 const platform::pdf::ImageRecord& rec) {
  const auto format = platform::image::SniffFormat(data);
  if (format == platform::image::Format::JPEG) {
    FV_ASSIGN_OR_RETURN(bool asFile, jpegKeepsFile(doc, dict, data));
    return asFile ? decodeCapped(data) : jpegSamplesToImage(doc, dict, data, rec);
  }
  if (format == platform::image::Format::JP2 || format == platform::image::Format::J2K) {
    if (auto samples = jpxReadsSamples(doc, dict, data); samples && *samples) {
      return jpxSamplesToImage(doc, dict, data, rec);
    }
  }
  if (format) return decodeCapped(data);
  return rawSamplesToImage(doc, dict, data, rec);
}

enum class MaskKind { Soft, Image, GraphicsState };

// The samples of a mask stream with the /Decode range that maps them to
// alpha: an image's /SMask, its stencil /Mask (alpha where the sample is
// 0), or a graphics state's soft-mask image.
base::Result<MaskSamples> readMaskSamples(const Document& doc, const MaskStream& mask, MaskKind kind) {
  const bool imageMask = kind == MaskKind::Image;
  std::optional<int64_t> bpc = intEntry(doc, mask.dict, "BitsPerComponent");
  if (!bpc && imageMask) bpc = 1;
  if (!bpc && kind == MaskKind::GraphicsState) bpc = 8;
  if (!bpc || (*bpc != 1 && *bpc != 2 && *bpc != 4 && *bpc != 8 && *bpc != 16)) {
    return base::Errorf("unsupported mask bits per component");
  }
  const int64_t mw = intEntry(doc, mask.dict, "Width").value_or(0);
  const int64_t mh = intEntry(doc, mask.dict, "Height").value_or(0);
  if (mw <= 0 || mh <= 0) return base::Errorf("invalid mask dimensions");
  if (mw > kMaxImportPixels / mh) return base::Errorf("mask of %dx%d pixels exceeds the import limit", mw, mh);
  auto data = readImageData(doc, mask.ref, mh * ((mw * *bpc + 7) / 8), mw, mh);
  if (!data) return base::Errorf("decode mask: %w", data.error());
  auto samples = decodeAlphaMaskSamples(*data, mw, mh, static_cast<int>(*bpc));
  if (!samples) return base::Errorf("decode mask samples: %w", samples.error());
  MaskSamples out;
  out.Width = mw, out.Height = mh;
  out.Samples = std::move(*samples);
  out.Invert = imageMask;
  if (const Value* dv = mask.dict.Find("Decode")) {
    const Value arr = doc.Resolve(*dv);
    if (arr.kind() == Value::Kind::Array && arr.Items().size() >= 2) {
      out.DecodeMin = numberOf(doc.Resolve(arr.Items()[0])).value_or(0);
      out.DecodeMax = numberOf(doc.Resolve(arr.Items()[1])).value_or(0);
    }
  }
  return out;
}

base::Result<Picture> compositeColorKeyMask(const Document& doc, const Value& dict, const Picture& base) {
  const Value* mv = dict.Find("Mask");
  if (mv == nullptr) return base::Errorf("missing color-key Mask array");
  const Value arr = doc.Resolve(*mv);
  if (arr.kind() != Value::Kind::Array || arr.Items().size() < 2) {
    return base::Errorf("read color-key Mask array: %w", base::Errorf("not an array of two or more numbers"));
  }
  // The key compares the pixels' grey or RGB values, which are the
  // samples' own in a space read directly as grey or RGB.
  const Value* csv = dict.Find("ColorSpace");
  auto space = csv != nullptr ? spaceOf(doc, *csv) : base::Result<SampleSpace>(base::Errorf("missing colour space"));
  if (!space) return base::Errorf("unsupported color-key mask color space: %w", space.error());
  const int comps = space->components;
  if (space->indexed || space->convert || (comps != 1 && comps != 3)) {
    return base::Errorf("unsupported color-key mask color space of %d components", comps);
  }
  if (arr.Items().size() < static_cast<size_t>(2 * comps)) return base::Errorf("short color-key Mask array");
  int64_t bits = intEntry(doc, dict, "BitsPerComponent").value_or(8);
  if (bits < 1 || bits > 16) bits = 8;
  const double maxv = static_cast<double>((int64_t{1} << bits) - 1);
  uint8_t lo[3], hi[3];
  for (int i = 0; i < comps; ++i) {
    lo[i] = round255(numberOf(doc.Resolve(arr.Items()[2 * i])).value_or(0) / maxv);
    hi[i] = round255(numberOf(doc.Resolve(arr.Items()[2 * i + 1])).value_or(0) / maxv);
  }
  if (base.Width <= 0 || base.Height <= 0 ||
      base.Pixels.size() != static_cast<size_t>(base.Width * base.Height) * 4) {
    return base::Errorf("empty base image");
  }
  Picture out = base;
  for (size_t i = 0; i + 3 < out.Pixels.size(); i += 4) {
    auto* px = reinterpret_cast<uint8_t*>(out.Pixels.data() + i);
    Pixel p{px[0], px[1], px[2], px[3]};
    if (p.A != 255) p = settledPixel(p);
    bool inside = true;
    if (comps == 1) {
      const uint8_t g = grey(p);
      inside = g >= lo[0] && g <= hi[0];
    } else {
      const uint8_t ch[3] = {p.R, p.G, p.B};
      for (int c = 0; c < 3; ++c) inside = inside && ch[c] >= lo[c] && ch[c] <= hi[c];
    }
    px[0] = p.R, px[1] = p.G, px[2] = p.B;
    px[3] = inside ? 0 : 255;
  }
  return out;
}

// The image with its own mask (soft mask, stencil mask or colour key)
// applied to its decoded samples. None when the image itself does not
// decode here (the caller's own reading then gives the picture or the
// error); an error when its mask stream cannot be read or applied, as the
// image unmasked would cover what the mask leaves visible.
base::Result<std::optional<Picture>> compositeImageSoftMask(const Document& doc, int objectNumber,
                                                            std::string_view bytes,
                                                            const platform::pdf::ImageRecord& rec) {
  const auto dict = imageDict(doc, objectNumber);
  if (!dict) return base::Errorf("read base image stream: %w", base::Errorf("object %d is no stream", objectNumber));
  auto baseImg = decodeRecord(doc, *dict, bytes, rec);
  if (!baseImg) {
    DebugLog("[PDF Import] Image obj#%d with a mask: decode base image: %v", objectNumber, baseImg.error());
    return std::nullopt;
  }
  auto base = pictureOfImage(*baseImg);
  if (!base) return std::nullopt;
  baseImg = Image();
  const auto mask = alphaMaskStream(doc, *dict);
  if (!mask) {
    // A colour key this reader cannot apply leaves the picture unmasked.
    auto keyed = compositeColorKeyMask(doc, *dict, *base);
    if (!keyed) {
      DebugLog("[PDF Import] Image obj#%d colour key not applied: %v", objectNumber, keyed.error());
      return std::optional<Picture>(std::move(*base));
    }
    return std::optional<Picture>(std::move(*keyed));
  }
  auto samples = readMaskSamples(doc, *mask, mask->key == "Mask" ? MaskKind::Image : MaskKind::Soft);
  if (!samples) return base::Errorf("unreadable %s: %w", mask->key == "Mask" ? "mask" : "soft mask", samples.error());
  auto out = applyMaskSamples(*base, *samples);
  if (!out) return base::Errorf("unreadable %s: %w", mask->key == "Mask" ? "mask" : "soft mask", out.error());
  return std::optional<Picture>(std::move(*out));
}

}  // namespace

std::size_t codedImageLimit(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxImportPixels / height) return kMaxImageDecodeBytes;
  const auto pixels = static_cast<std::size_t>(width * height);
  return std::min(kMaxImageDecodeBytes, pixels * kCodedImageBytesPerPixel + kCodedImageSlackBytes);
}

base::Result<Image> newCappedImage(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return base::Errorf("invalid image size %dx%d", width, height);
  if (width > kMaxImportPixels / height) {
    return base::Errorf("image of %dx%d pixels exceeds the import limit", width, height);
  }
  return Image::New(static_cast<int>(width), static_cast<int>(height));
}

namespace {

// Each form's own XObjects are listed once, under the first name it is met
// by: forms that share their resources (or name one form twice) would
// otherwise be walked once per path through them, which grows as the
// product of the names at each level.
void addXObjectsOnce(const Document& doc, const Value& resources, std::map<std::string, int>& out,
                     const std::string& prefix, int depth, std::set<int>& walked) {
  if (depth > 8) return;
  const Value res = doc.Resolve(resources);
  if (res.kind() != Value::Kind::Dictionary) return;
  const Value* xo = res.Find("XObject");
  if (xo == nullptr) return;
  const Value table = doc.Resolve(*xo);
  if (table.kind() != Value::Kind::Dictionary) return;
  // Entries() is a sorted map: keys come in ascending byte order.
  for (const auto& [name, v] : table.Entries()) {
    if (v.kind() != Value::Kind::Reference || v.AsRef().Num <= 0) continue;
    const std::string qualified = prefix + name;
    out.emplace(qualified, v.AsRef().Num);
    if (walked.contains(v.AsRef().Num)) continue;
    const auto s = doc.StreamOf(v);
    if (!s) continue;
    const Value* st = s->second.Find("Subtype");
    if (st == nullptr) continue;
    const Value sub = doc.Resolve(*st);
    if (sub.kind() != Value::Kind::Name || sub.AsText() != "Form") continue;
    walked.insert(v.AsRef().Num);
    if (const Value* r = s->second.Find("Resources")) {
      addXObjectsOnce(doc, *r, out, qualified + ".", depth + 1, walked);
    }
  }
}

}  // namespace

void addXObjectsFromResources(const Document& doc, const Value& resources, std::map<std::string, int>& out,
                              const std::string& prefix, int depth) {
  std::set<int> walked;
  addXObjectsOnce(doc, resources, out, prefix, depth, walked);
}

std::map<std::string, int> extractXObjectMap(const Document& doc, const platform::pdf::PageAttributes* attrs) {
  std::map<std::string, int> out;
  if (attrs == nullptr) return out;
  addXObjectsFromResources(doc, attrs->Resources, out, "", 0);
  return out;
}

bool imageIsStencilMask(const Document& doc, int objectNumber) {
  const auto dict = imageDict(doc, objectNumber);
  if (!dict) return false;
  const Value* v = dict->Find("ImageMask");
  if (v == nullptr) return false;
  const Value r = doc.Resolve(*v);
  return r.kind() == Value::Kind::Bool && r.AsBool();
}

bool imageHasAlphaMask(const Document& doc, int objectNumber) {
  const auto dict = imageDict(doc, objectNumber);
  if (!dict) return false;
  if (alphaMaskStream(doc, *dict)) return true;
  const Value* m = dict->Find("Mask");
  if (m == nullptr) return false;
  const Value arr = doc.Resolve(*m);
  return arr.kind() == Value::Kind::Array && arr.Items().size() > 1;
}

std::string mimeForFileType(std::string_view fileType) {
  const std::string t = lower(fileType);
  if (t == "jpg" || t == "jpeg") return "image/jpeg";
  if (t == "png") return "image/png";
  if (t == "gif") return "image/gif";
  if (t == "webp") return "image/webp";
  if (t == "tif" || t == "tiff") return "image/tiff";
  if (t == "jpx" || t == "jp2" || t == "j2k") return "image/jp2";
  if (t == "psd") return "image/vnd.adobe.photoshop";
  return "application/octet-stream";
}

uint8_t maskAlphaSample(std::string_view data, int64_t bytesPerRow, int64_t x, int64_t y, int bits) {
  const auto* row = reinterpret_cast<const uint8_t*>(data.data()) + y * bytesPerRow;
  return sampleAt(row, x, bits);
}

base::Result<std::vector<uint8_t>> decodeAlphaMaskSamples(std::string_view data, int64_t width, int64_t height,
                                                          int bits) {
  if (width <= 0 || height <= 0 || width > kMaxImportPixels / height) {
    return base::Errorf("invalid mask dimensions");
  }
  std::vector<uint8_t> out;
  if (platform::image::SniffFormat(data)) {
    if (auto img = decodeCapped(data)) {
      const int64_t dw = img->Width(), dh = img->Height();
      if (dw <= 0 || dh <= 0) return base::Errorf("decoded mask image is empty");
      out.resize(static_cast<size_t>(width * height));
      for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
          const Pixel p = straight(*img, static_cast<int>(std::min(x * dw / width, dw - 1)),
                                   static_cast<int>(std::min(y * dh / height, dh - 1)));
          out[static_cast<size_t>(y * width + x)] = grey(p);
        }
      }
      return out;
    }
  }
  const int64_t bytesPerRow = (width * bits + 7) / 8;
  const int64_t need = bytesPerRow * height;
  if (static_cast<int64_t>(data.size()) < need) {
    return base::Errorf("short mask data: got %d bytes, need %d", data.size(), need);
  }
  out.resize(static_cast<size_t>(width * height));
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) out[static_cast<size_t>(y * width + x)] = maskAlphaSample(data, bytesPerRow, x, y, bits);
  }
  return out;
}

namespace {

// Each re-encoder decodes to pixels here; the one PNG encoding is the
// caller's.
base::Result<Image> decodeForReEncode(std::string_view data, int64_t declaredWidth, int64_t declaredHeight) {
  const ConvertTimer timer =
      startConvert("raster", data.size(), {{"declared_width", declaredWidth}, {"declared_height", declaredHeight}});
  auto img = decodeCapped(data);
  if (!img) return base::Errorf("image decode: %w", img.error());
  return img;
}

base::Result<Image> decodeTIFFForReEncode(std::string_view data) {
  const ConvertTimer timer = startConvert("tiff", data.size());
  FV_ASSIGN_OR_RETURN(auto cfg, platform::image::DecodeTIFFConfig(data));
  if (static_cast<int64_t>(cfg.Width) * cfg.Height > kMaxImportPixels) {
    return base::Errorf("tiff decoder: image of %dx%d pixels exceeds the import limit", cfg.Width, cfg.Height);
  }
  auto img = platform::image::DecodeTIFF(data);
  if (!img) return base::Errorf("tiff decoder: %w", img.error());
  DebugLog("[PDF Import] Re-encoded TIFF (%dx%d) to PNG", img->Width(), img->Height());
  return img;
}

base::Result<Image> decodePSDForReEncode(std::string_view data) {
  const ConvertTimer timer = startConvert("psd", data.size());
  FV_ASSIGN_OR_RETURN(auto cfg, platform::image::DecodePSDConfig(data));
  if (static_cast<int64_t>(cfg.Width) * cfg.Height > kMaxImportPixels) {
    return base::Errorf("psd decoder: image of %dx%d pixels exceeds the import limit", cfg.Width, cfg.Height);
  }
  auto img = decodePSDComposite(data);
  if (!img) return img.error();
  DebugLog("[PDF Import] Re-encoded PSD (%dx%d) to PNG", img->Width(), img->Height());
  return img;
}

base::Result<std::string> pngOf(base::Result<Image> img) {
  if (!img) return img.error();
  auto png = platform::image::EncodePNG(*img);
  if (!png) return base::Errorf("PNG encode: %w", png.error());
  return png;
}

// Pixels of a decoded image; an error in either step with `what` before it.
base::Result<Picture> pictureOf(base::Result<Image> img, const char* what) {
  if (!img) return base::Errorf("%s: %w", what, img.error());
  auto pic = pictureOfImage(*img);
  if (!pic) return base::Errorf("%s: %w", what, pic.error());
  return pic;
}

// The picture of image file bytes by the record's file type: JPEG (not
// CMYK), PNG, GIF and WebP kept as files, the rest decoded.
base::Result<Picture> encodedImageToPicture(std::string_view fileType, int components, std::string_view data,
                                            int64_t width, int64_t height) {
  const std::string t = lower(fileType);
  if (t == "jpg" || t == "jpeg") {
    if (components == 4) return pictureOf(decodeForReEncode(data, width, height), "CMYK JPEG decode/re-encode");
    return pictureOfFile(std::string(data), "image/jpeg");
  }
  if (t == "png" || t == "gif" || t == "webp") return pictureOfFile(std::string(data), mimeForFileType(t));
  if (t == "jpx" || t == "jp2" || t == "j2k") {
    return pictureOf(decodeForReEncode(data, width, height), "JPEG 2000 decode/re-encode");
  }
  if (t == "tif" || t == "tiff") return pictureOf(decodeTIFFForReEncode(data), "TIFF decode/re-encode");
  if (t == "psd") return pictureOf(decodePSDForReEncode(data), "PSD decode/re-encode");
  auto img = decodeForReEncode(data, width, height);
  if (!img) return base::Errorf("unsupported image format %q: %w", fileType, img.error());
  return pictureOfImage(*img);
}

base::Result<std::string> uriOf(base::Result<Picture> pic) {
  if (!pic) return pic.error();
  FV_ASSIGN_OR_RETURN(EncodedPicture enc, encodePicture(*pic));
  return dataURIOf(enc);
}

}  // namespace

base::Result<std::string> reEncodeToPNG(std::string_view data, int64_t declaredWidth, int64_t declaredHeight) {
  return pngOf(decodeForReEncode(data, declaredWidth, declaredHeight));
}

base::Result<std::string> reEncodeTIFFToPNG(std::string_view data) { return pngOf(decodeTIFFForReEncode(data)); }

base::Result<std::string> reEncodePSDToPNG(std::string_view data) { return pngOf(decodePSDForReEncode(data)); }

base::Result<std::string> encodedImageToDataURI(std::string_view fileType, int components, std::string_view data,
                                                int64_t width, int64_t height) {
  return uriOf(encodedImageToPicture(fileType, components, data, width, height));
}

base::Result<Picture> imageToPicture(const Document& doc, const platform::pdf::ImageRecord& rec, bool forSteps) {
  if (rec.Width > 0 && rec.Height > 0 && rec.Width > kMaxImportPixels / rec.Height) {
    return base::Errorf("image of %dx%d pixels exceeds the import limit", rec.Width, rec.Height);
  }
  const int obj = rec.ObjectRef.Num;
  const std::string t = lower(rec.Format);
  const bool encodedFile = t == "jpg" || t == "jpeg" || t == "png" || t == "gif" || t == "webp" || t == "jpx" ||
                           t == "jp2" || t == "j2k" || t == "tif" || t == "tiff" || t == "psd";
  // Raw samples are decoded only as far as the image's size needs.
  int64_t need = int64_t{1} << 62;
  if (!encodedFile) {
    const auto dict = imageDict(doc, obj);
    if (!dict) return base::Errorf("unsupported image format %q: %w", rec.Format, base::Errorf("no image stream"));
    if (auto png = storedFlatePNG(doc, *dict, rec)) return pictureOfFile(std::move(*png), "image/png");
    auto n = sampleBytes(doc, *dict, rec);
    if (!n) return base::Errorf("unsupported image format %q: %w", rec.Format, n.error());
    need = *n;
  }
  auto data = readImageData(doc, rec.ObjectRef, need, rec.Width, rec.Height);
  if (!data) return base::Errorf("read image data: %w", data.error());
  if (data->empty()) return base::Errorf("empty image data");
  if (imageHasAlphaMask(doc, obj)) {
    FV_ASSIGN_OR_RETURN(std::optional<Picture> pic, compositeImageSoftMask(doc, obj, *data, rec));
    if (pic) return std::move(*pic);
  }
  if (t == "jpg" || t == "jpeg") {
    // Inside a PDF a JPEG's samples are read through the image's colour
    // space and /Decode array: CMYK samples are inks as stored, whatever
    // an Adobe marker says (a standalone file's convention).
    const auto dict = imageDict(doc, obj);
    if (!dict) return base::Errorf("unsupported image format %q: %w", rec.Format, base::Errorf("no image stream"));
    FV_ASSIGN_OR_RETURN(bool asFile, jpegKeepsFile(doc, *dict, *data));
    if (asFile) return pictureOfFile(std::move(*data), "image/jpeg");
    auto pic = jpegSamplesToPicture(doc, *dict, *data, rec);
    if (!pic) return base::Errorf("JPEG decode: %w", pic.error());
    return pic;
  }
  if (t == "jpx" || t == "jp2" || t == "j2k") {
    // Its /Decode array and a colour space the file's own decoding would
    // show wrongly (CMYK, Indexed, Lab, spot colours) are read as a raw
    // image's are; data whose header does not read go on to the decoder's
    // own error.
    const auto dict = imageDict(doc, obj);
    if (auto samples = dict ? jpxReadsSamples(doc, *dict, *data) : base::Result<bool>(false); samples && *samples) {
      auto pic = jpxSamplesToPicture(doc, *dict, *data, rec);
      if (!pic) return base::Errorf("JPEG 2000 decode: %w", pic.error());
      return pic;
    }
  }
  if (encodedFile) return encodedImageToPicture(rec.Format, rec.Components, *data, rec.Width, rec.Height);
  // The document's decode leaves raw samples for every lossless filter:
  // those go through the image's colour space.
  if (!platform::image::SniffFormat(*data)) {
    const auto dict = imageDict(doc, obj);
    if (!dict) return base::Errorf("unsupported image format %q: %w", rec.Format, base::Errorf("no image stream"));
    if (!forSteps) {
      if (auto png = plainSamplesPNG(doc, *dict, *data, rec)) return pictureOfFile(std::move(*png), "image/png");
    }
    auto pic = rawSamplesToPicture(doc, *dict, std::move(*data), rec);
    if (!pic) return base::Errorf("unsupported image format %q: %w", rec.Format, pic.error());
    return pic;
  }
  auto img = decodeForReEncode(*data, rec.Width, rec.Height);
  if (!img) return base::Errorf("unsupported image format %q: %w", rec.Format, img.error());
  auto pic = pictureOfImage(*img);
  if (!pic) return base::Errorf("unsupported image format %q: %w", rec.Format, pic.error());
  return pic;
}

base::Result<std::string> imageToDataURI(const Document& doc, const platform::pdf::ImageRecord& rec) {
  return uriOf(imageToPicture(doc, rec));
}

base::Result<MaskSamples> softMaskSamples(const Document& doc, int64_t softMaskObj) {
  if (softMaskObj <= 0 || softMaskObj > std::numeric_limits<int>::max()) return base::Errorf("no soft mask");
  auto s = doc.StreamOf(Value::Reference(Ref{static_cast<int>(softMaskObj), 0}));
  if (!s) return base::Errorf("read soft mask stream: %w", base::Errorf("object %d is no stream", softMaskObj));
  return readMaskSamples(doc, MaskStream{s->first, s->second, "SMask"}, MaskKind::GraphicsState);
}

base::Result<std::string> colorizeStencilMask(std::string_view uri, double r, double g, double b) {
  FV_ASSIGN_OR_RETURN(Picture src, pictureOfDataURI(uri));
  return uriOf(paintStencil(src, r, g, b));
}

base::Result<std::string> applySoftMaskToDataURI(const Document& doc, std::string_view uri, int64_t softMaskObj) {
  if (softMaskObj <= 0) return base::Errorf("no soft mask");
  auto src = pictureOfDataURI(uri);
  if (!src) return base::Errorf("decode base image: %w", src.error());
  FV_ASSIGN_OR_RETURN(MaskSamples mask, softMaskSamples(doc, softMaskObj));
  return uriOf(applyMaskSamples(*src, mask));
}

base::Result<std::string> maskDataURIToClip(std::string_view uri, const std::vector<ClipPolygon>& clip, bool evenOdd,
                                            const std::optional<ClipPolygon>& viewport) {
  FV_ASSIGN_OR_RETURN(Picture src, pictureOfDataURI(uri));
  FV_ASSIGN_OR_RETURN(std::optional<Picture> out, clipPicture(src, clip, evenOdd, viewport));
  if (!out) return std::string(uri);
  return uriOf(std::move(*out));
}

base::Result<std::string> mirrorDataURI(std::string_view uri) {
  FV_ASSIGN_OR_RETURN(Picture src, pictureOfDataURI(uri));
  return uriOf(mirrorPicture(src));
}

base::Result<std::string> cropDataURI(std::string_view uri, double left, double top, double right, double bottom) {
  FV_ASSIGN_OR_RETURN(Picture src, pictureOfDataURI(uri));
  FV_ASSIGN_OR_RETURN(std::optional<Picture> out, cropPicture(src, left, top, right, bottom));
  if (!out) return std::string(uri);
  return uriOf(std::move(*out));
}

}  // namespace folivant::pdf
