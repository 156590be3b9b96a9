// fvdev image: the image decoders of platform/image from the command line.
#include <iostream>
#include <string>

#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/render/image_paths.h"
#include "platform/image/decode.h"
#include "platform/image/png_encoder.h"

namespace folivant {
namespace {

namespace pi = platform::image;

// Image files given to fvdev are read whole, at most this large.
constexpr uint64_t kMaxImageFileBytes = uint64_t{512} << 20;

// Used by both info and decode so that their output has the same shape and can be compared
// directly.
std::string configJSON(pi::Format f, int w, int h) {
  base::Json j = base::Json::object();
  j["format"] = std::string(pi::FormatName(f));
  j["width"] = w;
  j["height"] = h;
  return base::JsonCompact(j);
}

}  // namespace

FVDEV_OPERATION(image, info, "FILE|-: {\"format\",\"width\",\"height\"} from the header alone") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, fvdev::ReadInput(args[0], in, kMaxImageFileBytes));
  // Only the header is interpreted, so the size can be printed even for a file whose pixel data
  // would not decode.
  FV_ASSIGN_OR_RETURN(pi::ImageConfig cfg, pi::DecodeConfig(data));
  out << configJSON(cfg.format, cfg.Width, cfg.Height) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(image, decode,
                "FILE|- OUT.png: decodes the image and writes its pixels (straight alpha) as PNG; prints "
                "{\"format\",\"width\",\"height\"}") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, fvdev::ReadInput(args[0], in, kMaxImageFileBytes));
  FV_ASSIGN_OR_RETURN(pi::Image img, pi::Decode(data));
  FV_ASSIGN_OR_RETURN(std::string png, pi::EncodePNG(img));
  // The file is written before the line is printed, so a printed line means that OUT.png is in
  // place.
  FV_TRY(base::WriteFileAtomic(args[1], png));
  // The format is sniffed from the input bytes, while the size comes from the decoded pixels. The
  // result of SniffFormat is dereferenced untested, which relies on Decode having accepted the
  // same bytes above.
  out << configJSON(*pi::SniffFormat(data), img.Width(), img.Height()) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(image, orientation, "FILE|-: the EXIF orientation of JPEG bytes (1 when none)") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, fvdev::ReadInput(args[0], in, kMaxImageFileBytes));
  // The bytes go straight to the orientation reader without an image decode.
  out << pdf::jpegEXIFOrientation(data) << "\n";
  return base::Ok();
}

}  // namespace folivant
