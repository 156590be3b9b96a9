// fvdev barcode: the barcode encoders and the scaler as the barcode element
// uses them.
#include <iostream>
#include <string>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "pdf/render/barcode_symbols.h"
#include "platform/barcode/barcode.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant {
namespace {

// Symbol images given to `scale` are read whole, at most this large.
constexpr uint64_t kMaxSymbolFileBytes = uint64_t{64} << 20;

// The range is checked on the parsed value before the cast, so the cast to int cannot change it.
// The bounds are symmetric, which also refuses -2147483648. `what` names the argument in the
// message.
base::Result<int> intArg(const std::string& s, const char* what) {
  auto v = base::ParseInt(s);
  if (!v || *v < -2147483647 || *v > 2147483647) return base::Unexpected(base::Errorf("%s: want a whole number, got %q", what, s));
  return static_cast<int>(*v);
}

// Splits "--ec TEXT" and "--version N" from the positional arguments.
struct codeArgs {
  fvdev::Args rest;
  std::string ec;
  // Stays 0 when no --version is given, so an explicit 0 looks the same to generateQRCode.
  int version = 0;
};

// A flag counts only when a value follows it; otherwise it lands in `rest`, where the callers'
// count checks see it. For qr, "TEXT --ec" leaves two entries and is refused. A repeated flag
// keeps its last value. Without withVersion, "--version" is an ordinary positional argument.
base::Result<codeArgs> parseCodeArgs(const fvdev::Args& args, bool withVersion) {
  codeArgs out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--ec" && i + 1 < args.size()) {
      out.ec = args[++i];
    } else if (withVersion && args[i] == "--version" && i + 1 < args.size()) {
      FV_ASSIGN_OR_RETURN(out.version, intArg(args[++i], "--version"));
    } else {
      out.rest.push_back(args[i]);
    }
  }
  return out;
}

// The caller's keys in `extra` come out in the same JSON object as the size. The line is printed
// only after the file is written, so a failed encoding or write prints nothing.
base::Status writePNG(const platform::image::Image& img, const std::string& path, std::ostream& out,
                      base::Json extra = base::Json::object()) {
  FV_ASSIGN_OR_RETURN(std::string png, platform::image::EncodePNG(img));
  FV_TRY(base::WriteFileAtomic(path, png));
  extra["width"] = img.Width();
  extra["height"] = img.Height();
  out << base::JsonCompact(extra) << "\n";
  return base::Ok();
}

}  // namespace

FVDEV_OPERATION(barcode, qr,
                "TEXT [--ec TEXT] [--version N]: {\"modules\":[W,H]} of the QR module matrix (level from the "
                "--ec text, version 1..40 forced)") {
  FV_ASSIGN_OR_RETURN(codeArgs a, parseCodeArgs(args, true));
  if (a.rest.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(platform::image::Image m, pdf::generateQRCode(a.rest[0], a.ec, a.version));
  out << base::JsonCompact(base::Json{{"modules", base::Json::array({m.Width(), m.Height()})}}) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(barcode, encode,
                "KIND TEXT [--ec TEXT] OUT.png: the unscaled symbol (one pixel per module, with its quiet "
                "zone) as PNG; prints {\"linear\",\"width\",\"height\"}") {
  FV_ASSIGN_OR_RETURN(codeArgs a, parseCodeArgs(args, false));
  if (a.rest.size() != 3) return fvdev::UsageError();
  const std::string kind = pdf::barcodeKind(a.rest[0]);
  FV_ASSIGN_OR_RETURN(platform::barcode::Symbol s, pdf::generateBarcodeWithErrorCorrection(kind, a.rest[1], a.ec));
  return writePNG(s.Modules, a.rest[2], out, base::Json{{"linear", s.Linear}});
}

FVDEV_OPERATION(barcode, scale,
                "IN.png W H OUT.png: the symbol image (one pixel per module; one pixel high for bars, dark "
                "below grey 128) scaled to W × H, or the refusal") {
  if (args.size() != 4) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string bytes, base::ReadFileLimit(args[0], kMaxSymbolFileBytes));
  FV_ASSIGN_OR_RETURN(platform::image::Image src, platform::image::Decode(bytes));
  FV_ASSIGN_OR_RETURN(int w, intArg(args[1], "W"));
  FV_ASSIGN_OR_RETURN(int h, intArg(args[2], "H"));
  // Checked before any scaling, which keeps the requested output to at most 400 million pixels.
  if (w < 1 || h < 1 || w > 20000 || h > 20000) {
    return base::Unexpected(base::Error("W and H: want 1 to 20000 pixels"));
  }
  platform::barcode::Symbol s;
  // A PNG does not say which kind of symbol it holds, so the height decides: one row is a bar
  // symbol, anything taller is a matrix.
  s.Linear = src.Height() == 1;
  FV_ASSIGN_OR_RETURN(s.Modules, platform::image::Image::New(src.Width(), src.Height()));
  // The source bounds need not start at 0,0, so reads are shifted by this corner while the modules
  // are written from 0,0.
  const platform::image::ImagePoint o = src.Bounds().Min;
  for (int y = 0; y < src.Height(); ++y) {
    for (int x = 0; x < src.Width(); ++x) {
      const platform::image::Pixel p = src.At(o.X + x, o.Y + y);
      // Premultiplied: a transparent pixel is light, like the paper under it.
      const int grey = p.A == 0 ? 255 : (p.R * 299 + p.G * 587 + p.B * 114) / 1000 + (255 - p.A);
      // Every pixel becomes pure black or white. Opaque grey 127 gives 127 and turns black, 128
      // turns white. Black at alpha 128 gives 0 + 127 = 127 and is still dark; at alpha 127 it
      // gives 128 and is light.
      const uint8_t v = grey < 128 ? 0 : 255;
      s.Modules.Set(x, y, {v, v, v, 255});
    }
  }
  FV_ASSIGN_OR_RETURN(platform::image::Image scaled, platform::barcode::Scale(s, w, h));
  return writePNG(scaled, args[3], out);
}

}  // namespace folivant
