// fvdev draw: the drawing core (paints, hatches, context and recording
// canvas) from the command line. A thin shell over canvas/scene.h.
#include <iostream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json_value.h"
#include "canvas/canvas.h"
#include "canvas/color.h"
#include "canvas/context.h"
#include "canvas/gradient.h"
#include "canvas/hatch.h"
#include "canvas/geom/path_queries.h"
#include "canvas/geom/resolution.h"
#include "canvas/scene.h"
#include "fvdev.h"
#include "geom_args.h"

namespace folivant {
namespace {

using base::Json;

Json colorJson(canvas::RGBA c) { return Json::array({c.R, c.G, c.B, c.A}); }
Json rectJson(const canvas::Rect& r) { return Json::array({r.X0, r.Y0, r.X1, r.Y1}); }
Json matrixJson(const canvas::Matrix& m) {
  return Json::array({m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2]});
}

// Comma-separated numbers, exactly n of them.
base::Result<std::vector<double>> commaNumbers(const std::string& s, size_t n) {
  std::vector<double> out;
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(',', start);
    FV_ASSIGN_OR_RETURN(double v, fvgeom::Number(s.substr(start, comma - start)));
    out.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (out.size() != n) {
    return base::Unexpected(base::Errorf("want %d comma-separated numbers, got %q", n, s));
  }
  return out;
}

}  // namespace

FVDEV_OPERATION(draw, hex, "TEXT: the premultiplied colour [R,G,B,A] of a hex colour") {
  if (args.size() != 1) return fvdev::UsageError();
  out << base::JsonCompact(colorJson(canvas::Hex(args[0]))) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(draw, grad,
                "STOPS [T] [--linear X0,Y0,X1,Y1 | --radial CX0,CY0,R0,CX1,CY1,R1] [--at X,Y]: "
                "the sorted stops ([[OFFSET,\"hex\"],...]) and the colour at T or at (X, Y)") {
  if (args.empty()) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(canvas::Grad g, canvas::ReadStops(args[0]));
  std::optional<double> t;
  std::shared_ptr<canvas::Gradient> gradient;
  std::optional<canvas::Point> at;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--linear" || a == "--radial" || a == "--at") {
      if (i + 1 >= args.size()) return fvdev::UsageError();
      const std::string& v = args[++i];
      if (a == "--linear") {
        FV_ASSIGN_OR_RETURN(auto n, commaNumbers(v, 4));
        gradient = g.ToLinear({n[0], n[1]}, {n[2], n[3]});
      } else if (a == "--radial") {
        FV_ASSIGN_OR_RETURN(auto n, commaNumbers(v, 6));
        gradient = g.ToRadial({n[0], n[1]}, n[2], {n[3], n[4]}, n[5]);
      } else {
        FV_ASSIGN_OR_RETURN(auto n, commaNumbers(v, 2));
        at = canvas::Point{n[0], n[1]};
      }
    } else if (!t) {
      FV_ASSIGN_OR_RETURN(double v, fvgeom::Number(a));
      t = v;
    } else {
      return fvdev::UsageError();
    }
  }
  if (at && !gradient) {
    return base::Unexpected(base::Error("--at needs --linear or --radial"));
  }
  Json stops = Json::array();
  for (const canvas::Stop& s : g.Stops()) stops.push_back(Json::array({s.Offset, colorJson(s.Color)}));
  Json o{{"stops", stops}};
  if (at) {
    o["at"] = colorJson(gradient->At(at->X, at->Y));
  } else if (t) {
    o["at"] = colorJson(g.At(*t));
  }
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(draw, replay,
                "SCENE: draws a scene (a file, - for standard input, or the JSON text itself) "
                "and lists the layers in replay order") {
  if (args.size() != 1) return fvdev::UsageError();
  std::string text;
  if (args[0] == "-") {
    text = fvdev::ReadAll(in);
  } else if (!args[0].empty() && args[0].front() == '{') {
    text = args[0];
  } else {
    FV_ASSIGN_OR_RETURN(text, base::ReadFileLimit(args[0], canvas::kMaxSceneBytes));
  }
  FV_ASSIGN_OR_RETURN(canvas::Canvas c, canvas::ReadScene(text));
  out << canvas::ReplayJson(c) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(draw, tile,
                "ANGLE DISTANCE THICKNESS PATHDATA: the line hatch tiled over the path "
                "({\"lines\",\"dropped\",\"subpaths\",\"bounds\"})") {
  if (args.size() != 4) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double angle, fvgeom::Number(args[0]));
  FV_ASSIGN_OR_RETURN(double distance, fvgeom::Number(args[1]));
  FV_ASSIGN_OR_RETURN(double thickness, fvgeom::Number(args[2]));
  FV_ASSIGN_OR_RETURN(canvas::Path p, canvas::ParseSVGPath(args[3]));
  auto h = canvas::NewLineHatch(canvas::Paint::FromColor({0, 0, 0, 255}), angle, distance, thickness);
  const auto t = h->TileCounted(p);
  Json o{{"lines", t.lines},
         {"dropped", t.dropped},
         {"subpaths", t.path.Split().size()},
         {"bounds", rectJson(canvas::Bounds(t.path))}};
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(draw, fit_image,
                "IW IH X0 Y0 X1 Y1 fill|contain|cover: an IW × IH image fitted into the "
                "rectangle ({\"rect\",\"sub\",\"m\"})") {
  if (args.size() != 7) return fvdev::UsageError();
  std::vector<double> v;
  for (size_t i = 0; i < 6; ++i) {
    FV_ASSIGN_OR_RETURN(double x, fvgeom::Number(args[i]));
    v.push_back(x);
  }
  int fit;
  if (args[6] == "fill") {
    fit = canvas::ImageFill;
  } else if (args[6] == "contain") {
    fit = canvas::ImageContain;
  } else if (args[6] == "cover") {
    fit = canvas::ImageCover;
  } else {
    return base::Unexpected(base::Errorf("unknown fit mode %q (fill, contain or cover)", args[6]));
  }
  if (v[0] != static_cast<int>(v[0]) || v[1] != static_cast<int>(v[1])) {
    return base::Unexpected(base::Error("image size: want whole numbers"));
  }
  FV_ASSIGN_OR_RETURN(canvas::Image img,
                      canvas::Image::New(static_cast<int>(v[0]), static_cast<int>(v[1])));
  canvas::Canvas c(v[4], v[5]);
  canvas::Context ctx(c);
  const canvas::Rect r = ctx.FitImage(img, {v[2], v[3], v[4], v[5]}, fit);
  Json o{{"rect", rectJson(r)}, {"sub", nullptr}, {"m", nullptr}};
  if (!c.Empty() && c.Layers().begin()->second.front().img) {
    const canvas::Layer& l = c.Layers().begin()->second.front();
    const auto b = l.img->Bounds();
    o["sub"] = Json::array({b.Min.X, b.Min.Y, b.Max.X, b.Max.Y});
    o["m"] = matrixJson(l.m);
  }
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(draw, resolution, "DPI: the resolution of DPI dots per inch ({\"dpmm\",\"dpi\"})") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double dpi, fvgeom::Number(args[0]));
  const canvas::Resolution r = canvas::Resolution::DPI(dpi);
  out << base::JsonCompact(Json{{"dpmm", r.DPMM()}, {"dpi", r.DPI()}}) << "\n";
  return base::Ok();
}

}  // namespace folivant
