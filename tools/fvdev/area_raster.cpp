// fvdev raster: the raster renderer from the command line. A thin shell
// over canvas/raster: a scene is drawn at a resolution, pixels are read
// back and the image can be written as a PNG file.
#include <cmath>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_value.h"
#include "canvas/raster/rasterizer.h"
#include "canvas/scene.h"
#include "fvdev.h"
#include "geom_args.h"
#include "platform/image/png_encoder.h"
#include "raster_json.h"

namespace folivant {
namespace {

using base::Json;

// "X,Y": a pixel column and row, whole numbers.
base::Result<std::pair<int, int>> pixelArg(const std::string& s) {
  const size_t comma = s.find(',');
  if (comma == std::string::npos) {
    return base::Unexpected(base::Errorf("--at: want X,Y, got %q", s));
  }
  FV_ASSIGN_OR_RETURN(double x, fvgeom::Number(s.substr(0, comma)));
  FV_ASSIGN_OR_RETURN(double y, fvgeom::Number(s.substr(comma + 1)));
  if (x != std::floor(x) || y != std::floor(y) || std::abs(x) > 1e9 || std::abs(y) > 1e9) {
    return base::Unexpected(base::Errorf("--at: want whole pixel numbers, got %q", s));
  }
  return std::pair{static_cast<int>(x), static_cast<int>(y)};
}

}  // namespace

FVDEV_OPERATION(raster, draw,
                "SCENE DPI [OUT.png] [--at X,Y]...: draws a scene (a file, - for standard input, "
                "or the JSON text itself) at DPI dots per inch and prints "
                "{\"width\",\"height\",\"at\":[[R,G,B,A]...]} (premultiplied pixels at column X, "
                "row Y from the top-left); OUT gets the image as PNG") {
  std::vector<std::string> positional;
  std::vector<std::pair<int, int>> at;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--at") {
      if (i + 1 >= args.size()) return fvdev::UsageError();
      FV_ASSIGN_OR_RETURN(auto p, pixelArg(args[++i]));
      at.push_back(p);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double dpi, fvgeom::Number(positional[1]));

  std::string text;
  const std::string& scene = positional[0];
  if (scene == "-") {
    text = fvdev::ReadAll(in);
  } else if (!scene.empty() && scene.front() == '{') {
    text = scene;
  } else {
    FV_ASSIGN_OR_RETURN(text, base::ReadFileLimit(scene, canvas::kMaxSceneBytes));
  }
  FV_ASSIGN_OR_RETURN(canvas::Canvas c, canvas::ReadScene(text));
  FV_ASSIGN_OR_RETURN(canvas::Image img, canvas::raster::Draw(c, canvas::Resolution::DPI(dpi)));

  // The file is written only after everything else succeeded, by
  // replacement: a failed run leaves an existing file untouched.
  if (positional.size() == 3) {
    FV_ASSIGN_OR_RETURN(std::string png, platform::image::EncodePNG(img));
    FV_TRY(base::WriteFileAtomic(positional[2], png));
  }
  out << base::JsonCompact(fvdev::RasterJson(img, at)) << "\n";
  return base::Ok();
}

}  // namespace folivant
