// Images: a raster placed under a view, clipped to its outline, embedded as
// an RGB image XObject with a soft mask when it has transparency.
//
// The pixels are stored premultiplied; both encodings get them
// un-premultiplied (the soft mask carries the alpha, so premultiplied
// colours would be darkened twice). A JPEG the encoder refuses (a side
// beyond its limit) is written lossless instead of as a broken stream, and
// an image without pixels draws nothing.
#include <cstdint>
#include <array>
#include <cstring>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "canvas/pdfwriter/file_writer.h"
#include "canvas/pdfwriter/page_writer.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/pdfwriter/pdf_value.h"
#include "canvas/geom/rect.h"
#include "platform/image/jpeg_encoder.h"

namespace folivant::canvas::pdfwriter {

namespace pi = platform::image;

void pdfPageWriter::DrawImage(const Image& img, int enc, const Matrix& m) {
  const int W = img.Width(), H = img.Height();
  if (W <= 0 || H <= 0) return;
  SetBlend(BlendMode::Normal);  // pictures never blend

  const Rect box = Rect{0, 0, static_cast<double>(W), static_cast<double>(H)}.Transform(m);
  // An image carries its own mask: a gradient's ends here, outside the "q".
  clearMask();
  put(" q");
  num(box.X0);
  num(box.Y0);
  num(box.X1 - box.X0);
  num(box.Y1 - box.Y0);
  put(" re W n");

  // The exact outline, which differs from the box under rotation or shear.
  const Point corners[4] = {m.Dot({0, 0}), m.Dot({0, static_cast<double>(H)}),
                            m.Dot({static_cast<double>(W), static_cast<double>(H)}),
                            m.Dot({static_cast<double>(W), 0})};
  for (int i = 0; i < 4; ++i) {
    num(corners[i].X);
    num(corners[i].Y);
    put(i == 0 ? " m" : " l");
  }
  put(" h W n");

  const std::string name = imageName(img, enc);

  const Matrix s = m.Mul(Matrix{{{static_cast<double>(W), 0, 0}, {0, static_cast<double>(H), 0}}});
  const double before = alpha;
  SetAlpha(1.0);
  num(s[0][0]);
  num(s[1][0]);
  num(s[0][1]);
  num(s[1][1]);
  num(s[0][2]);
  num(s[1][2]);
  put(" cm /");
  put(name);
  put(" Do Q");
  // "Q" restored the opacity in force before "q".
  alpha = before;
}

namespace {

// The pixels un-premultiplied as R, G, B bytes and the alpha as a mask.
struct Planes {
  std::string rgb, mask;
  bool transparent = false;
  bool twoColours = true;  // at most two distinct colours, all opaque
};

// A two-colour opaque image as 1-bit indices (0: the colour of the first
// pixel), each row led by the PNG "Up" filter byte: the rows a barcode
// repeats for every pixel of a module's height become zeros.
void compactTwoColours(const Planes& planes, int W, int H, ImageStreams::Prepared& out) {
  const std::string& rgb = planes.rgb;
  const size_t stride = (static_cast<size_t>(W) + 7) / 8;
  std::string rows((stride + 1) * static_cast<size_t>(H), '\0');
  std::string prior(stride, '\0'), cur(stride, '\0');
  size_t second = 0;
  for (int y = 0; y < H; ++y) {
    std::fill(cur.begin(), cur.end(), '\0');
    const char* px = rgb.data() + 3 * static_cast<size_t>(y) * W;
    for (int x = 0; x < W; ++x, px += 3) {
      if (px[0] == rgb[0] && px[1] == rgb[1] && px[2] == rgb[2]) continue;
      if (second == 0) second = static_cast<size_t>(y) * W + x;
      cur[x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
    char* row = rows.data() + (stride + 1) * static_cast<size_t>(y);
    row[0] = 2;  // Up
    for (size_t i = 0; i < stride; ++i) row[1 + i] = static_cast<char>(cur[i] - prior[i]);
    std::swap(prior, cur);
  }
  // The first pixel has index 0, so a second colour is never at index 0.
  out.palette.assign(rgb, 0, 3);
  out.palette.append(rgb, 3 * second, 3);
  out.rgb = flateEncodeRows(rows);
}

// The bits of eight pixels, the first the highest.
constexpr std::array<uint8_t, 256> kReversedBits = [] {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    for (int b = 0; b < 8; ++b) {
      if ((i >> b) & 1) t[i] |= static_cast<uint8_t>(0x80 >> b);
    }
  }
  return t;
}();

// Pixels from x (a multiple of 8) in whole groups of eight, each either
// colour c0 (bit 0) or c1 (bit 1), into the bytes of out from x / 8;
// `stray` gets a bit for any pixel of neither colour. Returns where it
// stopped.
int packEight(const uint8_t* row, int x, int W, uint32_t c0, uint32_t c1, uint8_t* out, uint32_t& stray) {
#if defined(__SSE2__)
  const __m128i v0 = _mm_set1_epi32(static_cast<int>(c0));
  const __m128i v1 = _mm_set1_epi32(static_cast<int>(c1));
  auto mask = [](__m128i a, __m128i b, __m128i v) {
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, v))) |
           _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(b, v))) << 4;
  };
  for (; x + 8 <= W; x += 8) {
    const uint8_t* p = row + 4 * static_cast<size_t>(x);
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const int dark = ~mask(a, b, v0) & 0xFF;
    stray |= static_cast<uint32_t>(dark & ~mask(a, b, v1));
    out[x / 8] = kReversedBits[dark];
  }
#else
  for (; x + 8 <= W; x += 8) {
    int dark = 0;
    for (int k = 0; k < 8; ++k) {
      uint32_t v;
      std::memcpy(&v, row + 4 * static_cast<size_t>(x + k), 4);
      const int d = v != c0;
      stray |= static_cast<uint32_t>(d & (v != c1));
      dark |= d << k;
    }
    out[x / 8] = kReversedBits[dark];
  }
#endif
  return x;
}

// The same 1-bit rows read straight from the pixels, for an image that is
// opaque with at most two colours; none for any other image. A row equal to
// the one above filters to zeros and is not looked at pixel by pixel: a
// barcode repeats each row for every pixel of a module's height.
std::optional<ImageStreams::Prepared> twoColourStreams(const Image& img) {
  const int W = img.Width(), H = img.Height();
  const pi::ImageRect b = img.Bounds();
  const size_t rowBytes = 4 * static_cast<size_t>(W);
  const size_t stride = (static_cast<size_t>(W) + 7) / 8;
  auto pixel = [](const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  const uint8_t* first = img.Row(b.Min.Y);
  if (first[3] != 255) return std::nullopt;
  const uint32_t c0 = pixel(first);
  uint32_t c1 = c0;
  bool haveSecond = false;
  size_t second = 0;  // pixel index of the second colour's first appearance
  std::string rows((stride + 1) * static_cast<size_t>(H), '\0');
  std::string prior(stride, '\0'), cur(stride, '\0');
  const uint8_t* above = nullptr;
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = img.Row(b.Min.Y + y);
    char* out = rows.data() + (stride + 1) * static_cast<size_t>(y);
    out[0] = 2;  // Up
    if (above != nullptr && std::memcmp(row, above, rowBytes) == 0) continue;
    std::fill(cur.begin(), cur.end(), '\0');
    int x = 0;
    // Pixel by pixel until the second colour is found.
    for (; x < W && !haveSecond; ++x) {
      const uint32_t v = pixel(row + 4 * static_cast<size_t>(x));
      if (v == c0) continue;
      if (row[4 * static_cast<size_t>(x) + 3] != 255) return std::nullopt;
      c1 = v;
      haveSecond = true;
      second = static_cast<size_t>(y) * W + x;
      cur[x / 8] |= static_cast<char>(0x80 >> (x % 8));
    }
    // Then every pixel is one of the two: eight pixels to a byte, any third
    // colour noted and answered after the row.
    uint32_t stray = 0;
    auto bitOf = [&](int at) {
      const uint32_t v = pixel(row + 4 * static_cast<size_t>(at));
      const uint32_t dark = v != c0;
      stray |= dark & static_cast<uint32_t>(v != c1);
      return dark;
    };
    for (; x < W && x % 8 != 0; ++x) cur[x / 8] |= static_cast<char>(bitOf(x) << (7 - x % 8));
    x = packEight(row, x, W, c0, c1, reinterpret_cast<uint8_t*>(cur.data()), stray);
    for (; x < W; ++x) cur[x / 8] |= static_cast<char>(bitOf(x) << (7 - x % 8));
    if (stray != 0) return std::nullopt;
    for (size_t i = 0; i < stride; ++i) out[1 + i] = static_cast<char>(cur[i] - prior[i]);
    std::swap(prior, cur);
    above = row;
  }
  ImageStreams::Prepared p;
  p.width = W, p.height = H;
  const uint8_t* s = haveSecond ? img.Row(b.Min.Y + static_cast<int>(second / W)) + 4 * (second % W) : first;
  p.palette = {static_cast<char>(first[0]), static_cast<char>(first[1]), static_cast<char>(first[2]),
               static_cast<char>(s[0]),     static_cast<char>(s[1]),     static_cast<char>(s[2])};
  p.rgb = flateEncodeRows(rows);
  return p;
}

// The streams of an image drawn with its two-colour form: the same 1-bit
// rows and palette as read from its pixels, without reading them.
ImageStreams::Prepared twoToneStreams(const pi::TwoTone& t) {
  const size_t stride = (static_cast<size_t>(t.width) + 7) / 8;
  std::string rows((stride + 1) * static_cast<size_t>(t.height), '\0');
  const char* prior = nullptr;
  for (int y = 0; y < t.height; ++y) {
    const char* cur = t.bits.data() + stride * static_cast<size_t>(y);
    char* out = rows.data() + (stride + 1) * static_cast<size_t>(y);
    out[0] = 2;  // Up
    if (prior == nullptr) {
      std::memcpy(out + 1, cur, stride);
    } else if (std::memcmp(cur, prior, stride) != 0) {
      for (size_t i = 0; i < stride; ++i) out[1 + i] = static_cast<char>(cur[i] - prior[i]);
    }
    prior = cur;
  }
  ImageStreams::Prepared p;
  p.width = t.width, p.height = t.height;
  p.palette = {static_cast<char>(t.first.R),  static_cast<char>(t.first.G),  static_cast<char>(t.first.B),
               static_cast<char>(t.second.R), static_cast<char>(t.second.G), static_cast<char>(t.second.B)};
  p.rgb = flateEncodeRows(rows);
  return p;
}

// The lossless streams of an image, deflated.
ImageStreams::Prepared encodeLossless(const Image& img, Planes planes) {
  ImageStreams::Prepared p;
  p.width = img.Width(), p.height = img.Height();
  if (planes.twoColours) {
    compactTwoColours(planes, p.width, p.height, p);
    return p;
  }
  p.rgb = flateEncode(planes.rgb);
  if (planes.transparent) p.mask = flateEncode(planes.mask);
  return p;
}

Planes splitPlanes(const Image& img) {
  const int W = img.Width(), H = img.Height();
  Planes out;
  const pi::ImageRect b = img.Bounds();
  uint32_t colours[2] = {0, 0};
  int seen = 0;
  const size_t pixels = static_cast<size_t>(W) * static_cast<size_t>(H);
  // Written by index into buffers of their final size: this loop sees
  // every pixel of every image in a document.
  out.rgb.resize(3 * pixels);
  out.mask.resize(pixels);
  char* rgb = out.rgb.data();
  char* mask = out.mask.data();
  for (int y = b.Min.Y; y < b.Max.Y; ++y) {
    const uint8_t* row = img.Row(y);
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = row + 4 * static_cast<size_t>(x);
      // 16-bit components as the premultiplied colour model reports them.
      const uint32_t a = p[3] * 257u;
      *mask++ = static_cast<char>(a >> 8);
      if (a == 0xFFFF) {
        // Opaque: the formula below gives the channels back unchanged.
        rgb[0] = static_cast<char>(p[0]), rgb[1] = static_cast<char>(p[1]), rgb[2] = static_cast<char>(p[2]);
        rgb += 3;
        if (out.twoColours) {
          const uint32_t c = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
          if (seen == 0 || (c != colours[0] && seen == 1)) {
            colours[seen++] = c;
          } else if (c != colours[0] && c != colours[1]) {
            out.twoColours = false;
          }
        }
        continue;
      }
      out.transparent = true;
      out.twoColours = false;
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = a == 0 ? 0 : (p[c] * 257u * 65535u / a) >> 8;
        *rgb++ = static_cast<char>(v > 255 ? 255 : v);
      }
    }
  }
  return out;
}

// The lossless streams of an image: the two-colour form read straight from
// the pixels when it applies, else through the colour and alpha planes.
ImageStreams::Prepared encodeLossless(const Image& img) {
  if (const pi::TwoTone* t = img.TwoToneForm()) return twoToneStreams(*t);
  if (std::optional<ImageStreams::Prepared> p = twoColourStreams(img)) return std::move(*p);
  return encodeLossless(img, splitPlanes(img));
}

}  // namespace

namespace {

// Calls fn with every image the writer draws from these layers: their own
// and those of their groups' fallbacks (by reference: replay hands the
// writer these same objects).
void eachImage(const std::vector<Layer>& layers, const std::function<void(const Image&)>& fn) {
  for (const Layer& l : layers) {
    if (l.img) fn(*l.img);
    else if (l.group) eachImage(l.group->fallback, fn);
  }
}

}  // namespace

void ImageStreams::Prepare(const Canvas& c) {
  for (const auto& [z, layers] : c.Layers()) {
    eachImage(layers, [&](const Image& img) {
      if (img.Width() <= 0 || img.Height() <= 0) return;
      // A two-colour form is never among the kept images (see below).
      std::optional<Prepared> found = img.TwoToneForm() ? std::nullopt : findRecent(img);
      Prepared p = found ? std::move(*found) : encodeLossless(img);
      // A two-colour image (a barcode, new on every page) is cheaper to
      // encode again than to keep and compare.
      const bool keep = !found && p.palette.empty();
      if (keep) p.digest = digestOf(p);
      std::lock_guard lock(mu_);
      if (keep) {
        recent_.push_front(Recent{img.Copy(), p});
        if (recent_.size() > kRecentImages) recent_.pop_back();
      }
      byImage_.insert_or_assign(&img, std::move(p));
    });
  }
}

namespace {

bool samePixels(const Image& a, const Image& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  const size_t row = 4 * static_cast<size_t>(a.Width());
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.Row(a.Bounds().Min.Y + y), b.Row(b.Bounds().Min.Y + y), row) != 0) return false;
  }
  return true;
}

}  // namespace

std::optional<ImageStreams::Prepared> ImageStreams::findRecent(const Image& img) {
  std::lock_guard lock(mu_);
  for (auto it = recent_.begin(); it != recent_.end(); ++it) {
    if (!samePixels(it->pixels, img)) continue;
    recent_.splice(recent_.begin(), recent_, it);
    return recent_.front().streams;
  }
  return std::nullopt;
}

void ImageStreams::Forget(const Canvas& c) {
  std::lock_guard lock(mu_);
  for (const auto& [z, layers] : c.Layers()) {
    eachImage(layers, [&](const Image& img) { byImage_.erase(&img); });
  }
}

std::optional<ImageStreams::Prepared> ImageStreams::Take(const Image& img) {
  std::lock_guard lock(mu_);
  auto it = byImage_.find(&img);
  if (it == byImage_.end() || it->second.width != img.Width() || it->second.height != img.Height()) {
    return std::nullopt;
  }
  Prepared p = std::move(it->second);
  byImage_.erase(it);
  return p;
}

namespace {

// The digest of an image object as it will be written: dictionaries
// (without the soft mask's reference) and stream bytes, each length-prefixed.
base::Sha256Digest imageDigest(const Stream& image, const Stream* mask) {
  base::Sha256Hasher h;
  auto add = [&](std::string_view bytes) {
    const std::string len = std::to_string(bytes.size()) + ":";
    h.Update(len);
    h.Update(bytes);
  };
  auto addStream = [&](const Stream& st) {
    Value dict{st.dict};
    std::string text;
    appendVal(text, dict);
    add(text);
    add(st.encoded ? "encoded" : "plain");
    add(st.data);
  };
  addStream(image);
  if (mask != nullptr) addStream(*mask);
  return h.Finish();
}

}  // namespace

namespace {

// The soft mask image of a W × H image.
void setSoftMask(std::optional<Stream>& sm, int W, int H, std::string mask, bool encoded) {
  sm.emplace();
  sm->dict.Set("Type", Name{"XObject"});
  sm->dict.Set("Subtype", Name{"Image"});
  sm->dict.Set("Width", W);
  sm->dict.Set("Height", H);
  sm->dict.Set("ColorSpace", Name{"DeviceGray"});
  sm->dict.Set("BitsPerComponent", 8);
  sm->dict.Set("Interpolate", true);
  sm->dict.Set("Filter", Filter{"FlateDecode"});
  sm->data = std::move(mask);
  sm->encoded = encoded;
}

// The image (and soft mask) of lossless streams, without a digest.
void losslessObject(int W, int H, ImageStreams::Prepared p, pdfPageWriter::ImageObject& out) {
  Stream& image = out.image;
  if (p.palette.empty()) {
    image.dict.Set("Width", W);
    image.dict.Set("Height", H);
    image.dict.Set("ColorSpace", Name{"DeviceRGB"});
    image.dict.Set("BitsPerComponent", 8);
    image.dict.Set("Interpolate", true);
  } else {
    image.dict.Set("Width", W);
    image.dict.Set("Height", H);
    // Built in place and moved in: a barcode on every page.
    Array space;
    space.Add(Name{"Indexed"}).Add(Name{"DeviceRGB"}).Add(1).Add(String{std::move(p.palette)});
    image.dict.Set("ColorSpace", std::move(space));
    image.dict.Set("BitsPerComponent", 1);
    image.dict.Set("Interpolate", true);
    Dict parms;
    parms.Set("Predictor", 15).Set("Colors", 1).Set("BitsPerComponent", 1).Set("Columns", W);
    image.dict.Set("DecodeParms", std::move(parms));
  }
  image.dict.Set("Filter", Filter{"FlateDecode"});
  image.data = std::move(p.rgb);
  image.encoded = true;
  if (!p.mask.empty()) setSoftMask(out.mask, W, H, std::move(p.mask), true);
}

}  // namespace

base::Sha256Digest ImageStreams::digestOf(const Prepared& p) {
  pdfPageWriter::ImageObject o;
  o.image.dict.Set("Type", Name{"XObject"});
  o.image.dict.Set("Subtype", Name{"Image"});
  losslessObject(p.width, p.height, p, o);
  return imageDigest(o.image, o.mask ? &*o.mask : nullptr);
}

namespace {

// The streams prepared for img in cache (none: no cache): its own, else
// those of an equal image prepared lately.
std::optional<ImageStreams::Prepared> takePrepared(const Image& img, ImageStreams* cache) {
  if (cache == nullptr) return std::nullopt;
  std::optional<ImageStreams::Prepared> prepared = cache->Take(img);
  if (!prepared && img.TwoToneForm() == nullptr) prepared = cache->FindEqual(img);
  return prepared;
}

}  // namespace

pdfPageWriter::ImageObject pdfPageWriter::imageObject(const Image& img, int enc, ImageStreams* cache) {
  const int W = img.Width(), H = img.Height();
  if (enc != Lossy) {
    std::optional<ImageStreams::Prepared> prepared = takePrepared(img, cache);
    return losslessImage(W, H, prepared ? std::move(*prepared) : encodeLossless(img));
  }
  ImageObject out;
  Stream& image = out.image;
  image.dict.Set("Type", Name{"XObject"});
  image.dict.Set("Subtype", Name{"Image"});
  Planes planes = splitPlanes(img);
  if (auto jpeg = pi::EncodeJPEG(planes.rgb, W, H)) {
    image.dict.Set("Width", W);
    image.dict.Set("Height", H);
    image.dict.Set("ColorSpace", Name{"DeviceRGB"});
    image.dict.Set("BitsPerComponent", 8);
    image.dict.Set("Interpolate", true);
    image.data = std::move(*jpeg);
    image.dict.Set("Filter", Filter{"DCTDecode"});
    if (planes.transparent) setSoftMask(out.mask, W, H, std::move(planes.mask), false);
  } else {
    losslessObject(W, H, encodeLossless(img, std::move(planes)), out);
  }
  out.digest = imageDigest(image, out.mask ? &*out.mask : nullptr);
  return out;
}

pdfPageWriter::ImageObject pdfPageWriter::losslessImage(int W, int H, ImageStreams::Prepared p) {
  ImageObject out;
  out.image.dict.Set("Type", Name{"XObject"});
  out.image.dict.Set("Subtype", Name{"Image"});
  // Streams reused from an earlier equal image come with their object's
  // digest: the logo of every page of a batch is hashed once.
  const std::optional<base::Sha256Digest> known = p.digest;
  losslessObject(W, H, std::move(p), out);
  out.digest = known ? *known : imageDigest(out.image, out.mask ? &*out.mask : nullptr);
  return out;
}

std::string pdfPageWriter::imageName(const Image& img, int enc) {
  // The same object drawn twice on a page keeps its first name; equal
  // contents are one object in a document.
  if (draft) {
    std::optional<ImageStreams::Prepared> reused;
    if (enc != Lossy) reused = takePrepared(img, draft->imageStreams);
    draftUse use;
    if (reused && reused->digest) {
      // Its digest known, the object waits until the page is placed: the
      // document holds it already but for the first page drawing it.
      use.digest = *reused->digest;
      use.streams = std::move(reused);
      use.width = img.Width();
      use.height = img.Height();
    } else {
      ImageObject o = reused ? losslessImage(img.Width(), img.Height(), std::move(*reused))
                             : imageObject(img, enc, draft->imageStreams);
      use.image = std::move(o.image);
      use.mask = std::move(o.mask);
      use.digest = o.digest;
    }
    for (const draftUse& u : draft->uses) {
      if (u.isImage() && u.digest == use.digest) return u.name;
    }
    use.name = "Im" + std::to_string(draft->imageCount++);
    draft->uses.push_back(std::move(use));
    return draft->uses.back().name;
  }
  int64_t ref = 0;
  {
    ImageObject o = imageObject(img, enc, pdf->imageStreams);
    if (int64_t known = pdf->imageObjects.Find(o.digest); known != 0) {
      ref = known;
    } else {
      if (o.mask) o.image.dict.Set("SMask", Ref{pdf->writeObject(std::move(*o.mask))});
      ref = pdf->writeObject(std::move(o.image));
      pdf->imageObjects.Add(o.digest, ref);
    }
  }
  if (resources.Find("XObject") == nullptr) resources.Set("XObject", Dict{});
  Dict& xobjects = *resources.Find("XObject")->As<Dict>();
  for (const auto& [key, v] : xobjects.entries) {
    if (const Ref* r = v.As<Ref>(); r != nullptr && r->num == ref) return key;
  }
  std::string name = "Im" + std::to_string(xobjects.entries.size());
  xobjects.Set(name, Ref{ref});
  return name;
}

}  // namespace folivant::canvas::pdfwriter
