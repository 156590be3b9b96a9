// fvdev svg: the SVG reader from the command line. A thin shell over
// canvas/svg_reader.h: parse prints the canvas in the replay form; raster
// parses and draws it with the raster renderer; pdf writes it as a page of
// its own size.
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/fault.h"
#include "base/fmt.h"
#include "base/json_value.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/raster/rasterizer.h"
#include "canvas/scene.h"
#include "canvas/svg/svg_reader.h"
#include "fvdev.h"
#include "geom_args.h"
#include "platform/image/png_encoder.h"

namespace folivant {
namespace {

// The largest SVG input the tool reads (the importer's bound).
constexpr size_t kMaxSVGInput = size_t{8} << 20;

// The three operations below get their canvas here, so the same input rules apply to each.
// Failures come back as errors, but characters without a font are just a warning on standard
// error, which keeps standard output free for the operation's own result.
base::Result<canvas::Canvas> parseFile(const std::string& file, std::istream& in) {
  std::string data;
  if (file == "-") {
    data = fvdev::ReadAll(in);
    // Standard input is read whole before its size is tested, while the file branch hands the
    // bound to the read. Exactly 8388608 bytes still pass and one more is refused.
    if (data.size() > kMaxSVGInput) return base::Unexpected(base::Error("SVG input larger than 8 MiB"));
  } else {
    FV_ASSIGN_OR_RETURN(data, base::ReadFileLimit(file, kMaxSVGInput));
  }
  canvas::SVGResult r = canvas::ParseSVG(data);
  // The error has to be tested before the canvas is dereferenced at the end.
  if (r.err) return base::Unexpected(*r.err);
  if (r.missingCount > 0) {
    std::string codes;
    // Up to five code points are named, while the count in the message comes from missingCount.
    // With seven entries in the list the message shows the first five.
    for (size_t i = 0; i < r.missing.size() && i < 5; ++i) {
      if (i > 0) codes += ", ";
      // Four digits is the least width, so 0x41 prints as U+0041 and 0x1F600 as U+1F600.
      codes += base::Sprintf("U+%04X", static_cast<int64_t>(r.missing[i]));
    }
    std::cerr << base::Sprintf("warning: %d character%s no installed font has %s left out (%s)\n",
                               static_cast<int64_t>(r.missingCount), r.missingCount == 1 ? "" : "s",
                               r.missingCount == 1 ? "was" : "were", codes);
  }
  return std::move(*r.canvas);
}

}  // namespace

FVDEV_OPERATION(svg, parse,
                "FILE|-: reads an SVG document and prints its canvas as "
                "{\"W\",\"H\",\"layers\":[...]} (the replay form of fvdev draw)") {
  if (args.size() != 1) return fvdev::UsageError();
  // A failed parse returns here, before anything is written to out.
  FV_ASSIGN_OR_RETURN(canvas::Canvas c, parseFile(args[0], in));
  out << canvas::ReplayJson(c) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(svg, raster,
                "FILE|- DPI OUT.png [--at X,Y]...: reads an SVG document, draws it at DPI dots per "
                "inch into OUT.png and prints {\"width\",\"height\",\"at\":[[R,G,B,A]...]} "
                "(premultiplied pixels at column X, row Y from the top-left)") {
  // Arguments are sorted into points and positionals first, so --at may stand before, between or
  // after the other three.
  std::vector<std::string> positional;
  std::vector<std::pair<int, int>> at;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--at") {
      if (i + 1 >= args.size()) return fvdev::UsageError();
      // The increment consumes the value, which would otherwise be taken as a positional on the
      // next turn.
      const std::string& s = args[++i];
      const size_t comma = s.find(',');
      if (comma == std::string::npos) return base::Unexpected(base::Errorf("--at: want X,Y, got %q", s));
      FV_ASSIGN_OR_RETURN(double x, fvgeom::Number(s.substr(0, comma)));
      FV_ASSIGN_OR_RETURN(double y, fvgeom::Number(s.substr(comma + 1)));
      // The floor test refuses fractions such as 2.5 and also NaN, which is unequal to itself. The
      // bound refuses infinities and keeps the casts below within the range of int. A value such
      // as -3 passes here and is refused later, when the image size is known.
      if (x != std::floor(x) || y != std::floor(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9) {
        return base::Unexpected(base::Errorf("--at: want whole pixel numbers, got %q", s));
      }
      at.emplace_back(static_cast<int>(x), static_cast<int>(y));
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double dpi, fvgeom::Number(positional[1]));
  // Written as a negation so that NaN, for which each comparison is false, is refused along with
  // zero and negatives.
  if (!(dpi > 0)) return base::Unexpected(base::Errorf("DPI must be above 0, got %q", positional[1]));
  FV_ASSIGN_OR_RETURN(canvas::Canvas c, parseFile(positional[0], in));
  FV_ASSIGN_OR_RETURN(canvas::Image img, canvas::raster::Draw(c, canvas::Resolution::DPI(dpi)));
  FV_ASSIGN_OR_RETURN(std::string png, platform::image::EncodePNG(img));
  // The PNG is written before the --at points are looked at, so a point outside the image gives an
  // error with the file already in place.
  FV_TRY(base::WriteFileAtomic(positional[2], png));
  base::Json o{{"width", img.Width()}, {"height", img.Height()}};
  // The "at" key is present just when a point was asked for. Its entries keep the order of the
  // command line, and a repeated point is listed again.
  if (!at.empty()) {
    base::Json list = base::Json::array();
    for (auto [x, y] : at) {
      // Width and height are exclusive bounds: an image 100 pixels wide has columns 0 to 99, so
      // 100 is refused.
      if (x < 0 || y < 0 || x >= img.Width() || y >= img.Height()) {
        return base::Unexpected(base::Errorf("--at: %d,%d lies outside the image", x, y));
      }
      const canvas::raster::Pixel p = img.At(x, y);
      list.push_back(base::Json::array({p.R, p.G, p.B, p.A}));
    }
    o["at"] = list;
  }
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(svg, pdf,
                "FILE|- OUT.pdf: reads an SVG document and writes it as a one-page PDF of the "
                "drawing's size") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(canvas::Canvas c, parseFile(args[0], in));
  // The page takes its size from the canvas, so both sides must be above zero. The negated form
  // refuses NaN as well.
  if (!(c.W > 0) || !(c.H > 0)) return base::Unexpected(base::Error("the drawing has no size"));
  namespace pw = canvas::pdfwriter;
  pw::Options opts;
  pw::StringOutput mem;
  // The page is built in memory, and a failure while drawing or closing returns here, before the
  // output path is touched. The writer is local to the lambda and so is gone before the bytes are
  // read, while opts and mem are declared outside because it holds on to them while it works.
  FV_TRY(base::Guard("PDF writing", [&] {
    pw::PDF pdf(mem, &opts, c.W, c.H);
    c.RenderTo(pdf);
    return pdf.Close();
  }));
  return base::WriteFileAtomic(args[1], mem.Bytes());
}

}  // namespace folivant
