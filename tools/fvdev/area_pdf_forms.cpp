// fvdev pdf: blend-mode compositing (resolution, one pixel blend, a whole
// page composited as a picture).
#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/fault.h"
#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "geom_args.h"
#include "pdf/render/blend_compositing.h"
#include "pdf/render/renderer.h"
#include "platform/image/png_encoder.h"
#include "render_args.h"

namespace folivant {
namespace {

using base::Json;
namespace img = platform::image;

// The range is tested on the parsed value before the cast, so 2147483648 is refused and cannot
// wrap to a negative int. The what argument names the offending option in the message.
base::Result<int> wholeArg(const std::string& s, const char* what) {
  auto v = base::ParseInt(s);
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return base::Unexpected(base::Errorf("%s: want a whole number, got %q", what, s));
  return static_cast<int>(*v);
}

// "[R,G,B,A]": one premultiplied pixel.
base::Result<img::Pixel> pixelJson(const std::string& text) {
  auto j = base::ParseJson(text, 1024);
  if (!j || !j->is_array() || j->size() != 4) return base::Unexpected(base::Errorf("want [R,G,B,A], got %q", text));
  uint8_t c[4];
  for (int i = 0; i < 4; ++i) {
    const Json& v = (*j)[static_cast<size_t>(i)];
    // Anything that is not a number becomes -1, which the range test below refuses.
    const double d = v.is_number() ? v.get<double>() : -1;
    // The negated form also catches NaN, for which each comparison is false. Fractions fail the
    // second test: 127.5 has the floor 127.
    if (!(d >= 0 && d <= 255) || d != std::floor(d)) {
      return base::Unexpected(base::Errorf("want [R,G,B,A] of bytes, got %q", text));
    }
    c[i] = static_cast<uint8_t>(d);
  }
  // In premultiplied form a channel is already scaled by alpha. [128,0,0,128] is full red at half
  // opacity, while [200,0,0,128] matches no colour and is refused.
  if (c[0] > c[3] || c[1] > c[3] || c[2] > c[3]) {
    return base::Unexpected(base::Errorf("premultiplied colour channels must not exceed alpha: %q", text));
  }
  return img::Pixel{c[0], c[1], c[2], c[3]};
}

// FNV-1a over the size and every pixel row.
uint64_t imageDigest(const img::Image& image) {
  uint64_t h = 1469598103934665603ull;
  // Exclusive-or first, then multiply. The product wraps modulo 2^64, which is well defined for
  // unsigned integers.
  auto mix = [&](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
  for (int v : {image.Width(), image.Height()}) {
    // The low byte goes first whatever the machine's byte order: a width of 300 is mixed as 44, 1,
    // 0, 0. Including the size tells apart pictures of different shape that hold the same bytes,
    // such as 2 × 8 and 4 × 4.
    for (int k = 0; k < 4; ++k) mix(static_cast<uint8_t>(v >> (8 * k)));
  }
  for (int y = 0; y < image.Height(); ++y) {
    // Row is given a coordinate within the image's bounds, so y is offset by Min.Y. Reading row by
    // row, four bytes per pixel, keeps anything beyond a row's pixels out of the digest.
    const uint8_t* row = image.Row(image.Bounds().Min.Y + y);
    for (int x = 0; x < image.Width() * 4; ++x) mix(row[x]);
  }
  return h;
}

}  // namespace

FVDEV_OPERATION(pdf, blend_resolution, "W H: the bounded blend resolution of a W × H mm page ({\"dpi\",\"dpmm\",\"width\",\"height\"})") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double w, fvgeom::Number(args[0]));
  FV_ASSIGN_OR_RETURN(double h, fvgeom::Number(args[1]));
  FV_ASSIGN_OR_RETURN(canvas::Resolution r, pdf::boundedBlendResolution(w, h));
  // Width and height are rounded to the nearest pixel: 210 mm at 10.01 dots per mm is 2102.1, and
  // the floor of 2102.6 gives 2102.
  Json o{{"dpi", r.DPI()},
         {"dpmm", r.DPMM()},
         {"width", static_cast<int64_t>(std::floor(w * r.DPMM() + 0.5))},
         {"height", static_cast<int64_t>(std::floor(h * r.DPMM() + 0.5))}};
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, blend, "BASE LAYER MODE: one premultiplied pixel [R,G,B,A] blended onto another") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(img::Pixel b, pixelJson(args[0]));
  FV_ASSIGN_OR_RETURN(img::Pixel l, pixelJson(args[1]));
  FV_ASSIGN_OR_RETURN(std::string mode, pdf::normalizedBlendMode(args[2]));
  // Images of one pixel let the operation go through blendLayer, which takes whole images. The
  // result is read from back, the image it blends into.
  FV_ASSIGN_OR_RETURN(img::Image back, img::Image::New(1, 1));
  FV_ASSIGN_OR_RETURN(img::Image layer, img::Image::New(1, 1));
  back.Set(0, 0, b);
  layer.Set(0, 0, l);
  pdf::blendLayer(back, layer, mode);
  const img::Pixel p = back.At(0, 0);
  out << base::JsonCompact(Json::array({p.R, p.G, p.B, p.A})) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, composite,
                "T PAGE OUT.png [--data R] [--skip-forms] [--guides] [--strict] [--threads N] [--at X,Y]...: "
                "page PAGE (from 1) composited with its blend modes; N concurrent composites must agree; "
                "prints {\"width\",\"height\",\"dpmm\",\"at\"}") {
  fvdev::Args plain;
  std::vector<std::pair<int, int>> at;
  int threads = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--at" || args[i] == "--threads") {
      if (i + 1 >= args.size()) return fvdev::UsageError();
      const std::string& v = args[++i];
      // i has already moved on to the value, so the option's own name is at i - 1.
      if (args[i - 1] == "--threads") {
        FV_ASSIGN_OR_RETURN(threads, wholeArg(v, "--threads"));
        // The lower bound matters below: with at least one worker, digests[0] and first exist.
        if (threads < 1 || threads > 64) return base::Unexpected(base::Error("--threads: want 1..64"));
        continue;
      }
      const size_t comma = v.find(',');
      if (comma == std::string::npos) return base::Unexpected(base::Errorf("--at: want X,Y, got %q", v));
      FV_ASSIGN_OR_RETURN(int x, wholeArg(v.substr(0, comma), "--at"));
      FV_ASSIGN_OR_RETURN(int y, wholeArg(v.substr(comma + 1), "--at"));
      at.emplace_back(x, y);
    } else {
      plain.push_back(args[i]);
    }
  }
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs a, fvdev::ParseRenderArgs(plain));
  if (a.rest.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(a.rest[0]));
  FV_ASSIGN_OR_RETURN(int page, wholeArg(a.rest[1], "PAGE"));
  // PAGE counts from 1, so the valid range is 1 to the number of pages and the index used later is
  // page - 1.
  if (page < 1 || static_cast<size_t>(page) > t.Pages.size()) {
    return base::Unexpected(base::Errorf("page index out of range: %d", page));
  }
  const pdf::Renderer r = a.service->BaseRenderer().forTemplate(t);
  const int count = static_cast<int>(t.Pages.size());
  // The guard is inside the function each worker runs, on the worker's own thread, because an
  // exception that escapes a std::thread ends the whole program.
  auto one = [&] {
    return base::Guard("compositing", [&]() -> base::Result<pdf::CompositedPage> {
      return pdf::RenderPageWithBlendModes(r, t.Pages[static_cast<size_t>(page - 1)], t.Settings, page - 1, count,
                                           t.Name, a.Record(), a.options);
    });
  };
  // Every run keeps only a digest of its picture, the first also the
  // picture: four kept pages would measure fvdev, not the compositing.
  std::vector<base::Result<uint64_t>> digests(static_cast<size_t>(threads), base::Unexpected(base::Error("not run")));
  std::optional<pdf::CompositedPage> first;
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    // i is captured by value because the loop changes it. The rest is by reference, which holds
    // because the join below comes before those locals go away. No lock is needed: each worker
    // writes its own slot of a vector that is not resized, and worker 0 alone writes first.
    workers.emplace_back([&, i] {
      auto res = one();
      if (!res) {
        digests[static_cast<size_t>(i)] = base::Unexpected(res.error());
        return;
      }
      // The digest must be taken before the move below empties the result.
      digests[static_cast<size_t>(i)] = imageDigest(res->image);
      if (i == 0) first = std::move(*res);
    });
  }
  // No digest or picture may be read before this point; joining is what makes the workers' writes
  // visible to this thread.
  for (std::thread& w : workers) w.join();
  for (const auto& d : digests) {
    // Slot 0 is checked in the first round, so *digests[0] is valid in the comparison. Past the
    // loop every run has succeeded, and first therefore holds a picture.
    if (!d) return base::Unexpected(d.error());
    if (*d != *digests[0]) return base::Unexpected(base::Error("concurrent composites of the page differ"));
  }
  const pdf::CompositedPage& p = *first;
  FV_ASSIGN_OR_RETURN(std::string png, platform::image::EncodePNG(p.image));
  // The picture is written before the JSON is printed, so a printed record means the file exists.
  FV_TRY(base::WriteFileAtomic(a.rest[2], png));
  Json o{{"width", p.image.Width()}, {"height", p.image.Height()}, {"dpmm", p.resolution.DPMM()}};
  // "at" is left out when no point was asked for. Otherwise its pixels, premultiplied as stored,
  // follow the order of the --at options.
  if (!at.empty()) {
    Json list = Json::array();
    for (auto [x, y] : at) {
      const img::Pixel px = p.image.At(x, y);
      list.push_back(Json::array({px.R, px.G, px.B, px.A}));
    }
    o["at"] = list;
  }
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

}  // namespace folivant
