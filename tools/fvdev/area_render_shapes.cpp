// fvdev render gradient / shadow: the geometry of a shape's gradient fill and
// the shadow a style resolves to (the shape, shadow and form-field drawers
// themselves are tried through `fvdev render page`).
#include <iostream>
#include <string>

#include "base/json_value.h"
#include "fvdev.h"
#include "geom_args.h"
#include "models/models_json.h"
#include "pdf/render/gradient_fill.h"
#include "pdf/render/shadow.h"

namespace folivant {
namespace {

using base::Json;

// JSON text of an argument, at most the size of an element.
base::Result<Json> jsonArg(const std::string& text) {
  return base::ParseJson(text, models::kMaxElementJSONBytes);
}

}  // namespace

FVDEV_OPERATION(render, gradient,
                "GRADIENT W H: the gradient geometry [x0,y0,r0,x1,y1,r1] of a fill_gradient (JSON) on a "
                "W x H mm box, in mm of the box's top-left frame") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Json g, jsonArg(args[0]));
  if (!g.is_object()) return base::Unexpected(base::Error("GRADIENT: want a JSON object"));
  FV_ASSIGN_OR_RETURN(double w, fvgeom::Number(args[1]));
  FV_ASSIGN_OR_RETURN(double h, fvgeom::Number(args[2]));
  FV_ASSIGN_OR_RETURN(models::Element e, models::ElementFromJson(Json{{"fill_gradient", std::move(g)}}));
  if (!e.FillGradient) return base::Unexpected(base::Error("GRADIENT: no gradient read"));
  const pdf::GradientGeometry geo = pdf::resolveGradientGeometry(*e.FillGradient, w, h);
  Json o = Json::array();
  for (double v : geo) o.push_back(v);
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(render, shadow,
                "STYLE: the drop shadow an element style (JSON) resolves to "
                "({\"draw\",\"color\":[R,G,B,A] not premultiplied,\"offset\",\"blur\"})") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Json j, jsonArg(args[0]));
  if (!j.is_object()) return base::Unexpected(base::Error("STYLE: want a JSON object"));
  FV_ASSIGN_OR_RETURN(models::Style style, models::StyleFromJson(j));
  const pdf::ResolvedShadow s = pdf::resolveShadow(style);
  Json o{{"draw", s.Draw},
         {"color", Json::array({s.Color.R, s.Color.G, s.Color.B, s.Color.A})},
         {"offset", s.Offset},
         {"blur", s.Blur}};
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

}  // namespace folivant
