// Images: a raster placed under a view, clipped to its outline, embedded as
// an RGB image XObject with a soft mask when it has transparency.
//
// The pixels are stored premultiplied; both encodings get them
// un-premultiplied (the soft mask carries the alpha, so premultiplied
// colours would be darkened twice). A JPEG the encoder refuses (a side
// beyond its limit) is written lossless instead of as a broken stream, and
// an image without pixels draws nothing.
#include <cstdint>
#include <optional>
#include <string>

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

  const Rect box = Rect{0, 0, static_cast<double>(W), static_cast<double>(H)}.Transform(m);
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

  const Ref ref = embedImage(img, enc);
  if (resources.Find("XObject") == nullptr) resources.Set("XObject", Dict{});
  Dict& xobjects = *resources.Find("XObject")->As<Dict>();
  const std::string name = "Im" + std::to_string(xobjects.entries.size());
  xobjects.Set(name, ref);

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

// The colour stream deflated: run-length matching for a two-colour raster
// (a barcode), whose long runs make the default matching slow.
std::string deflateColours(const Planes& planes) {
  return planes.twoColours ? flateEncodeRuns(planes.rgb) : flateEncode(planes.rgb);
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

}  // namespace

void ImageStreams::Prepare(const Canvas& c) {
  for (const auto& [z, layers] : c.Layers()) {
    for (const Layer& l : layers) {
      if (!l.img || l.img->Width() <= 0 || l.img->Height() <= 0) continue;
      Planes planes = splitPlanes(*l.img);
      Prepared p{l.img->Width(), l.img->Height(), deflateColours(planes),
                 planes.transparent ? flateEncode(planes.mask) : std::string()};
      std::lock_guard lock(mu_);
      byImage_.insert_or_assign(&*l.img, std::move(p));
    }
  }
}

void ImageStreams::Forget(const Canvas& c) {
  std::lock_guard lock(mu_);
  for (const auto& [z, layers] : c.Layers()) {
    for (const Layer& l : layers) {
      if (l.img) byImage_.erase(&*l.img);
    }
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

Ref pdfPageWriter::embedImage(const Image& img, int enc) {
  const int W = img.Width(), H = img.Height();
  std::optional<ImageStreams::Prepared> prepared;
  if (enc != Lossy && pdf->imageStreams != nullptr) prepared = pdf->imageStreams->Take(img);
  Planes planes;
  if (!prepared) planes = splitPlanes(img);
  const bool transparent = prepared ? !prepared->mask.empty() : planes.transparent;
  std::string& rgb = prepared ? prepared->rgb : planes.rgb;
  std::string& mask = prepared ? prepared->mask : planes.mask;

  Stream image;
  image.dict.Set("Type", Name{"XObject"});
  image.dict.Set("Subtype", Name{"Image"});
  image.dict.Set("Width", W);
  image.dict.Set("Height", H);
  image.dict.Set("ColorSpace", Name{"DeviceRGB"});
  image.dict.Set("BitsPerComponent", 8);
  image.dict.Set("Interpolate", true);
  bool lossy = false;
  if (enc == Lossy) {
    if (auto jpeg = pi::EncodeJPEG(rgb, W, H)) {
      image.data = std::move(*jpeg);
      image.dict.Set("Filter", Filter{"DCTDecode"});
      lossy = true;
    }
  }
  if (!lossy) {
    if (prepared) {
      image.data = std::move(rgb);
      image.encoded = true;
    } else if (planes.twoColours) {
      image.data = deflateColours(planes);
      image.encoded = true;
    } else {
      image.data = std::move(rgb);
    }
    image.dict.Set("Filter", Filter{"FlateDecode"});
  }
  if (transparent) {
    Stream sm;
    sm.dict.Set("Type", Name{"XObject"});
    sm.dict.Set("Subtype", Name{"Image"});
    sm.dict.Set("Width", W);
    sm.dict.Set("Height", H);
    sm.dict.Set("ColorSpace", Name{"DeviceGray"});
    sm.dict.Set("BitsPerComponent", 8);
    sm.dict.Set("Interpolate", true);
    sm.dict.Set("Filter", Filter{"FlateDecode"});
    sm.data = std::move(mask);
    sm.encoded = prepared.has_value();
    image.dict.Set("SMask", Ref{pdf->writeObject(std::move(sm))});
  }
  return Ref{pdf->writeObject(std::move(image))};
}

}  // namespace folivant::canvas::pdfwriter
