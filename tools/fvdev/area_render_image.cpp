// fvdev render (image operations): the image element's helpers from the
// command line, registered into the `render` area beside the page drawing.
#include <iostream>
#include <string>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/render/image_paths.h"
#include "pdf/render/image_resolution.h"
#include "platform/image/png_encoder.h"
#include "render_args.h"

namespace folivant {
namespace {

// Inputs given to these operations are read whole, at most this large (a data
// URL at its limit is about 43 MiB).
constexpr uint64_t kMaxInputBytes = uint64_t{512} << 20;

}  // namespace

// Gives each image helper a command of its own: check the argument count, load the input, hand it
// to the pdf code and print a short result. Four of the operations read raw bytes under one shared
// size cap, while the last reads a template. A step that fails returns its error at once, so
// standard output is written only after the work before it has succeeded.
FVDEV_OPERATION(render, dataurl, "FILE|-: {\"mediaType\",\"size\"} of the data URL the file holds") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(args[0], in, kMaxInputBytes));
  FV_ASSIGN_OR_RETURN(pdf::DataURL url, pdf::parseDataURL(text));
  base::Json j = base::Json::object();
  j["mediaType"] = url.mediaType;
  j["size"] = url.bytes.size();
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(render, image_check, "FILE|-: {\"ok\":true} when the image header is within the render limits") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, fvdev::ReadInput(args[0], in, kMaxInputBytes));
  // A header outside the limits ends the operation here with its error, so a failed check never
  // prints an "ok" of false.
  FV_TRY(pdf::checkRasterImageDimensions(data));
  out << "{\"ok\":true}\n";
  return base::Ok();
}

FVDEV_OPERATION(render, psd, "FILE|- OUT.png: the colour-managed merged composite of a PSD or PSB as PNG") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, fvdev::ReadInput(args[0], in, kMaxInputBytes));
  FV_ASSIGN_OR_RETURN(platform::image::Image img, pdf::decodePSDComposite(data));
  FV_ASSIGN_OR_RETURN(std::string png, platform::image::EncodePNG(img));
  // Decoding and encoding are both finished before the output path is touched, so an input that
  // fails either one leaves an existing OUT.png as it was.
  FV_TRY(base::WriteFileAtomic(args[1], png));
  base::Json j = base::Json::object();
  j["width"] = img.Width();
  j["height"] = img.Height();
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(render, svg_opacity, "FILE|- OPACITY: the SVG rewritten to draw at the opacity") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string svg, fvdev::ReadInput(args[0], in, kMaxInputBytes));
  FV_ASSIGN_OR_RETURN(double opacity, base::ParseFloat(args[1]));
  FV_ASSIGN_OR_RETURN(std::string text, pdf::svgWithOpacity(svg, opacity));
  // No newline is added, unlike the JSON results, so redirected output holds exactly the rewritten
  // SVG.
  out << text;
  return base::Ok();
}

FVDEV_OPERATION(render, image_resolution,
                "TEMPLATE [TARGET_DPI]: the print-resolution findings of a template (JSON or .folv) as a "
                "JSON list") {
  if (args.empty() || args.size() > 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(args[0]));
  // Leaving out TARGET_DPI passes 0 on, the same call as giving 0 explicitly.
  double target = 0;
  if (args.size() == 2) {
    FV_ASSIGN_OR_RETURN(target, base::ParseFloat(args[1]));
  }
  out << pdf::ImageResolutionWarningsJSON(pdf::CheckImageResolution(&t, target)) << "\n";
  return base::Ok();
}

}  // namespace folivant
