// The scene reader: JSON operations replayed through a Context onto a Canvas.
#include "canvas/scene.h"

#include <cmath>
#include <functional>
#include <string>
#include <unordered_map>

#include "base/bytes.h"
#include "base/fmt.h"
#include "base/json_record.h"
#include "base/json_value.h"
#include "canvas/context.h"
#include "canvas/hatch.h"
#include "canvas/stroke_seam.h"
#include "canvas/text_box_json.h"

namespace folivant::canvas {
namespace {

using base::Json;

base::Error argErr(std::string_view what) { return base::Error(std::string(what)); }

// Non-finite values are turned away here, so every coordinate, size and angle read through this
// function is an ordinary finite double. `what` names the value in the message and has no effect
// on the check.
base::Result<double> number(const Json& j, std::string_view what) {
  if (!j.is_number()) return base::Unexpected(base::Errorf("%s: want a number, got %s", what, j.dump()));
  const double v = j.get<double>();
  if (!std::isfinite(v)) return base::Unexpected(base::Errorf("%s: not finite", what));
  return v;
}

// Goes through number() first, so a wrong type or a non-finite value gets that message. The exact
// integer is then taken from the JSON value itself, not from the double, and must fit an int
// before the narrowing cast.
base::Result<int> integer(const Json& j, std::string_view what) {
  FV_ASSIGN_OR_RETURN(double v, number(j, what));
  int64_t n = 0;
  if (!base::jsonrec::IntegerOf(j, n) || !base::FitsIn<int>(n)) {
    return base::Unexpected(base::Errorf("%s: want an integer, got %v", what, v));
  }
  return static_cast<int>(n);
}

base::Result<std::string> text(const Json& j, std::string_view what) {
  if (!j.is_string()) return base::Unexpected(base::Errorf("%s: want a string, got %s", what, j.dump()));
  return j.get<std::string>();
}

// `want` is the exact length required, and 0 means that any length is accepted, an empty array
// included. Callers that index the result directly, such as v[5] in gradientOf, depend on passing
// a nonzero `want`.
base::Result<std::vector<double>> numbers(const Json& j, std::string_view what, size_t want) {
  if (!j.is_array()) return base::Unexpected(base::Errorf("%s: want an array, got %s", what, j.dump()));
  if (want != 0 && j.size() != want) {
    return base::Unexpected(base::Errorf("%s: want %d numbers, got %d", what, want, j.size()));
  }
  std::vector<double> out;
  out.reserve(j.size());
  for (const Json& e : j) {
    // Elements share the label of the whole array, so a bad one is reported under that name
    // without its index.
    FV_ASSIGN_OR_RETURN(double v, number(e, what));
    out.push_back(v);
  }
  return out;
}

// Each stop must be a pair, as in [0.5, "hex"], and the stops are added in array order. The first
// malformed stop ends the read with an error, so no partial gradient is returned.
base::Result<Grad> stopsOf(const Json& j) {
  if (!j.is_array()) return base::Unexpected(argErr("stops: want an array"));
  Grad g;
  for (const Json& s : j) {
    if (!s.is_array() || s.size() != 2) {
      return base::Unexpected(base::Errorf("stops: want [OFFSET, \"hex\"], got %s", s.dump()));
    }
    FV_ASSIGN_OR_RETURN(double off, number(s[0], "stop offset"));
    FV_ASSIGN_OR_RETURN(std::string hex, text(s[1], "stop colour"));
    g.Add(off, Hex(hex));
  }
  return g;
}

// The stops are read before the shape, because ToLinear and ToRadial are called on the finished
// Grad. "stops" may be left out, and the gradient is then made from an empty Grad. When both
// shapes are present "linear" wins and "radial" is not looked at.
base::Result<std::shared_ptr<Gradient>> gradientOf(const Json& j) {
  if (!j.is_object()) return base::Unexpected(argErr("gradient: want an object"));
  Grad g;
  if (j.contains("stops")) {
    FV_ASSIGN_OR_RETURN(g, stopsOf(j["stops"]));
  }
  if (j.contains("linear")) {
    FV_ASSIGN_OR_RETURN(auto v, numbers(j["linear"], "linear", 4));
    // The four numbers are two points: [0, 0, 100, 50] runs from (0, 0) to (100, 50).
    return std::shared_ptr<Gradient>(g.ToLinear({v[0], v[1]}, {v[2], v[3]}));
  }
  if (j.contains("radial")) {
    FV_ASSIGN_OR_RETURN(auto v, numbers(j["radial"], "radial", 6));
    // The six numbers are a point and a number, twice over: [10, 10, 0, 10, 10, 40] gives (10, 10)
    // with 0, then (10, 10) with 40.
    return std::shared_ptr<Gradient>(g.ToRadial({v[0], v[1]}, v[2], {v[3], v[4]}, v[5]));
  }
  return base::Unexpected(argErr("gradient: want \"linear\" or \"radial\""));
}

// Declared ahead because paintOf and hatchOf call each other: a hatch has a fill, which is a
// paint, and a paint may itself be a hatch.
base::Result<std::shared_ptr<HatchPattern>> hatchOf(const Json& j, int depth);

// A paint given as "hex", GRAD or HATCH.
base::Result<Paint> paintOf(const Json& j, int depth) {
  if (j.is_string()) return Paint::FromColor(Hex(j.get<std::string>()));
  // The keys present decide the kind of paint, and gradients are tested first, so an object
  // holding both "linear" and "angle" is read as a gradient.
  if (j.is_object() && (j.contains("linear") || j.contains("radial"))) {
    FV_ASSIGN_OR_RETURN(auto g, gradientOf(j));
    return Paint::FromGradient(std::move(g));
  }
  if (j.is_object() && j.contains("angle")) {
    // This is the one place where depth grows; hatchOf hands its own depth back to paintOf
    // unchanged. The count therefore goes up by one for each hatch inside a hatch.
    FV_ASSIGN_OR_RETURN(auto h, hatchOf(j, depth + 1));
    return Paint::FromPattern(std::move(h));
  }
  return base::Unexpected(base::Errorf("paint: want \"hex\", a gradient or a hatch, got %s", j.dump()));
}

// Reads the four required keys, resolving the fill through paintOf before the pattern is built, so
// with nested hatches the innermost is finished first. The style operations call this with depth
// 0.
base::Result<std::shared_ptr<HatchPattern>> hatchOf(const Json& j, int depth) {
  if (!j.is_object()) return base::Unexpected(argErr("hatch: want an object"));
  // Bounds the recursion through paintOf, so that deeply nested input cannot exhaust the stack.
  // Depths 0 to 8 pass, which makes nine levels; the tenth arrives with depth 9 and is refused.
  if (depth > 8) return base::Unexpected(argErr("hatch: nested too deeply"));
  // All keys are checked before any is read, so a missing one is reported by name and the lookups
  // below can take their presence for granted.
  for (const char* key : {"angle", "distance", "thickness", "fill"}) {
    if (!j.contains(key)) return base::Unexpected(base::Errorf("hatch: missing %q", key));
  }
  FV_ASSIGN_OR_RETURN(double angle, number(j["angle"], "hatch angle"));
  FV_ASSIGN_OR_RETURN(double distance, number(j["distance"], "hatch distance"));
  FV_ASSIGN_OR_RETURN(double thickness, number(j["thickness"], "hatch thickness"));
  FV_ASSIGN_OR_RETURN(Paint fill, paintOf(j["fill"], depth));
  // A pattern fill faults here, as in every other caller.
  return NewLineHatch(std::move(fill), angle, distance, thickness);
}

// Builds an image from "w" and "h", then an optional "fill", then optional single "pixels".
// pixelBudget belongs to the caller and is reduced by the size of the image, so it limits the
// total over all images of a scene and not just each one.
base::Result<Image> imageOf(const Json& j, int64_t& pixelBudget) {
  if (!j.is_object()) return base::Unexpected(argErr("image: want an object"));
  // A missing key is replaced by a null value, which integer() rejects, so absence and a wrong
  // type come out through the same message.
  FV_ASSIGN_OR_RETURN(int w, integer(j.value("w", Json()), "image w"));
  FV_ASSIGN_OR_RETURN(int h, integer(j.value("h", Json()), "image h"));
  if (w < 0 || h < 0) return base::Unexpected(argErr("image: negative size"));
  // The product is formed in 64 bits, since two large ints would overflow an int: 100000 by 100000
  // is 10000000000. Negative sizes must already be gone by now, or the product could be negative
  // and add to the budget.
  if (int64_t{w} * h > pixelBudget) {
    return base::Unexpected(base::Errorf("image: more than %d pixels in the scene", kMaxScenePixels));
  }
  // Charged before Image::New, so the budget is checked and spent before any pixel memory is asked
  // for. With 1000 left, a 20 by 30 image leaves 400 for later ones.
  pixelBudget -= int64_t{w} * h;
  FV_ASSIGN_OR_RETURN(Image img, Image::New(w, h));
  if (j.contains("fill")) {
    FV_ASSIGN_OR_RETURN(std::string hex, text(j["fill"], "image fill"));
    const RGBA c = Hex(hex);
    // The fill goes in before the single pixels, so that those are set on top of it.
    img.Fill({c.R, c.G, c.B, c.A});
  }
  if (j.contains("pixels")) {
    if (!j["pixels"].is_array()) return base::Unexpected(argErr("image pixels: want an array"));
    for (const Json& p : j["pixels"]) {
      if (!p.is_array() || p.size() != 3) {
        return base::Unexpected(base::Errorf("image pixel: want [X, Y, \"hex\"], got %s", p.dump()));
      }
      FV_ASSIGN_OR_RETURN(int x, integer(p[0], "pixel x"));
      FV_ASSIGN_OR_RETURN(int y, integer(p[1], "pixel y"));
      FV_ASSIGN_OR_RETURN(std::string hex, text(p[2], "pixel colour"));
      const RGBA c = Hex(hex);
      img.Set(x, y, {c.R, c.G, c.B, c.A});
    }
  }
  return img;
}

// Takes the matrix either as one array argument or as six separate arguments. Any other count, say
// two, falls to the second branch and fails there with a message wanting 6 numbers.
base::Result<Matrix> matrixOf(const Json& args) {
  std::vector<double> v;
  if (args.size() == 1) {
    FV_ASSIGN_OR_RETURN(v, numbers(args[0], "matrix", 6));
  } else {
    FV_ASSIGN_OR_RETURN(v, numbers(args, "matrix", 6));
  }
  // The numbers go in row by row: 1, 2, 3, 4, 5, 6 gives the rows {1, 2, 3} and {4, 5, 6}.
  return Matrix{{{v[0], v[1], v[2]}, {v[3], v[4], v[5]}}};
}

// What the operations of one scene share. ReadScene makes a new one per call, so the pixel budget
// starts full for each scene. The Context is only referred to and has to outlive this object.
struct SceneState {
  Context& ctx;
  int64_t pixelBudget = kMaxScenePixels;
};

// One operation: the number of arguments it takes (-1: at least `min`) and
// what it does with them.
struct OpSpec {
  // Zero or more is an exact count, and `min` is then ignored. `min` matters only when this is
  // negative.
  int count;
  int min;
  // Called only after ReadScene has checked the argument count, which is why the handlers index
  // args without testing its size. A handler that returns an error ends the whole scene.
  std::function<base::Status(SceneState&, const Json&)> run;
};

// Declares a0, a1 and so on in the enclosing handler and returns from that handler if the argument
// is not a finite number. The index has to be a plain digit, since it is pasted into the variable
// name and the message: FV_NUM(2) declares a2 and reports "argument 2".
#define FV_NUM(i) FV_ASSIGN_OR_RETURN(double a##i, number(args[i], "argument " #i))

using OpTable = std::unordered_map<std::string, OpSpec>;

// The state stack and the view: operations of no, one, two or four numbers
// calling the Context method of the same name, and the matrix ones.
void addStateOps(OpTable& t) {
  // These helpers turn a Context member pointer into a table entry. The stored lambda captures f
  // by value because it stays in the table long after the helper is gone; t is captured by
  // reference only for the length of this function.
  auto none = [&](const char* name, void (Context::*f)()) {
    t[name] = {0, 0, [f](SceneState& s, const Json&) -> base::Status {
                 (s.ctx.*f)();
                 return base::Ok();
               }};
  };
  auto one = [&](const char* name, void (Context::*f)(double)) {
    t[name] = {1, 0, [f](SceneState& s, const Json& args) -> base::Status {
                 FV_NUM(0);
                 (s.ctx.*f)(a0);
                 return base::Ok();
               }};
  };
  auto two = [&](const char* name, void (Context::*f)(double, double)) {
    t[name] = {2, 0, [f](SceneState& s, const Json& args) -> base::Status {
                 FV_NUM(0);
                 FV_NUM(1);
                 (s.ctx.*f)(a0, a1);
                 return base::Ok();
               }};
  };
  auto four = [&](const char* name, void (Context::*f)(double, double, double, double)) {
    t[name] = {4, 0, [f](SceneState& s, const Json& args) -> base::Status {
                 FV_NUM(0);
                 FV_NUM(1);
                 FV_NUM(2);
                 FV_NUM(3);
                 (s.ctx.*f)(a0, a1, a2, a3);
                 return base::Ok();
               }};
  };
  none("Push", &Context::Push);
  none("Pop", &Context::Pop);
  none("ResetStyle", &Context::ResetStyle);
  none("ReflectX", &Context::ReflectX);
  none("ReflectY", &Context::ReflectY);
  none("ResetView", &Context::ResetView);
  one("Rotate", &Context::Rotate);
  one("ReflectXAbout", &Context::ReflectXAbout);
  one("ReflectYAbout", &Context::ReflectYAbout);
  one("SetStrokeWidth", &Context::SetStrokeWidth);
  two("Translate", &Context::Translate);
  two("Scale", &Context::Scale);
  two("Shear", &Context::Shear);
  four("ScaleAbout", &Context::ScaleAbout);
  four("ShearAbout", &Context::ShearAbout);
  t["RotateAbout"] = {3, 0, [](SceneState& s, const Json& args) -> base::Status {
                        FV_NUM(0);
                        FV_NUM(1);
                        FV_NUM(2);
                        s.ctx.RotateAbout(a0, a1, a2);
                        return base::Ok();
                      }};
  auto matrixOp = [](void (Context::*f)(const Matrix&)) {
    // The table asks only for at least one argument, because matrixOf accepts two layouts and does
    // the exact check itself.
    return OpSpec{-1, 1, [f](SceneState& s, const Json& args) -> base::Status {
                    FV_ASSIGN_OR_RETURN(Matrix m, matrixOf(args));
                    (s.ctx.*f)(m);
                    return base::Ok();
                  }};
  };
  t["ComposeView"] = matrixOp(&Context::ComposeView);
  t["SetView"] = matrixOp(&Context::SetView);
}

// How what follows is drawn: order, coordinates, fill rule, paints,
// stroke caps, joins and dashes.
void addStyleOps(OpTable& t) {
  t["SetZIndex"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                      FV_ASSIGN_OR_RETURN(int z, integer(args[0], "z-index"));
                      s.ctx.SetZIndex(z);
                      return base::Ok();
                    }};
  t["SetCoordSystem"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                           FV_ASSIGN_OR_RETURN(int cs, integer(args[0], "coordinate system"));
                           s.ctx.SetCoordSystem(cs);
                           return base::Ok();
                         }};
  t["SetFillRule"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                        FV_ASSIGN_OR_RETURN(int r, integer(args[0], "fill rule"));
                        // Checked before the conversion to FillRule, so that only 0, 1, 2 and 3
                        // ever become one.
                        if (r < 0 || r > 3) return base::Unexpected(argErr("fill rule: want 0 to 3"));
                        s.ctx.SetFillRule(FillRule{r});
                        return base::Ok();
                      }};
  t["SetFillColor"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                         FV_ASSIGN_OR_RETURN(std::string hex, text(args[0], "colour"));
                         s.ctx.SetFillColor(Hex(hex));
                         return base::Ok();
                       }};
  t["SetStrokeColor"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                           FV_ASSIGN_OR_RETURN(std::string hex, text(args[0], "colour"));
                           s.ctx.SetStrokeColor(Hex(hex));
                           return base::Ok();
                         }};
  t["SetFillGradient"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                            FV_ASSIGN_OR_RETURN(auto g, gradientOf(args[0]));
                            s.ctx.SetFillGradient(std::move(g));
                            return base::Ok();
                          }};
  t["SetStrokeGradient"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                              FV_ASSIGN_OR_RETURN(auto g, gradientOf(args[0]));
                              s.ctx.SetStrokeGradient(std::move(g));
                              return base::Ok();
                            }};
  t["SetFillPattern"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                           FV_ASSIGN_OR_RETURN(auto h, hatchOf(args[0], 0));
                           s.ctx.SetFillPattern(std::move(h));
                           return base::Ok();
                         }};
  t["SetStrokePattern"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                             FV_ASSIGN_OR_RETURN(auto h, hatchOf(args[0], 0));
                             s.ctx.SetStrokePattern(std::move(h));
                             return base::Ok();
                           }};
  t["SetStrokeCapper"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                            FV_ASSIGN_OR_RETURN(std::string name, text(args[0], "cap"));
                            // The names are checked here so that CapperByName is reached only with
                            // one of these three, and an unknown name becomes an error of this
                            // operation. A new cap has to be added to this test as well.
                            if (name != "butt" && name != "round" && name != "square") {
                              return base::Unexpected(base::Errorf("unknown cap %q", name));
                            }
                            s.ctx.SetStrokeCapper(seam::CapperByName(name));
                            return base::Ok();
                          }};
  t["SetStrokeJoiner"] = {1, 0, [](SceneState& s, const Json& args) -> base::Status {
                            FV_ASSIGN_OR_RETURN(std::string name, text(args[0], "join"));
                            // Same arrangement as for the caps: JoinerByName sees only the names
                            // listed, and anything else ends the scene with an error.
                            if (name != "miter" && name != "bevel" && name != "round" &&
                                name != "arcs") {
                              return base::Unexpected(base::Errorf("unknown join %q", name));
                            }
                            s.ctx.SetStrokeJoiner(seam::JoinerByName(name));
                            return base::Ok();
                          }};
  t["SetDashes"] = {2, 0, [](SceneState& s, const Json& args) -> base::Status {
                      FV_NUM(0);
                      // The dash lengths come as one array of any length, so ["SetDashes", 0, [3,
                      // 1]] has two arguments, not three. The leading number is passed on
                      // separately.
                      FV_ASSIGN_OR_RETURN(auto d, numbers(args[1], "dashes", 0));
                      s.ctx.SetDashes(a0, std::move(d));
                      return base::Ok();
                    }};
}

// What draws: paths, images and text.
void addDrawOps(OpTable& t) {
  // Two numbers, then one or more SVG path strings, which is why at least three arguments are
  // wanted. All strings are parsed before DrawPath is called, so a bad one stops the operation
  // before it draws anything.
  t["DrawPath"] = {-1, 3, [](SceneState& s, const Json& args) -> base::Status {
                     FV_NUM(0);
                     FV_NUM(1);
                     std::vector<Path> paths;
                     for (size_t i = 2; i < args.size(); ++i) {
                       FV_ASSIGN_OR_RETURN(std::string d, text(args[i], "path data"));
                       FV_ASSIGN_OR_RETURN(Path p, ParseSVGPath(d));
                       paths.push_back(std::move(p));
                     }
                     s.ctx.DrawPath(a0, a1, paths);
                     return base::Ok();
                   }};
  t["DrawImage"] = {4, 0, [](SceneState& s, const Json& args) -> base::Status {
                      FV_NUM(0);
                      FV_NUM(1);
                      // Draws on the budget in SceneState, which FitImage shares, so the same
                      // image given in two operations is counted twice.
                      FV_ASSIGN_OR_RETURN(Image img, imageOf(args[2], s.pixelBudget));
                      FV_NUM(3);
                      // Zero and negative values are refused here; NaN and infinity have already
                      // been stopped by FV_NUM.
                      if (!(a3 > 0.0)) return base::Unexpected(argErr("resolution: want a positive number"));
                      s.ctx.DrawImage(a0, a1, img, Resolution{a3});
                      return base::Ok();
                    }};
  // A text box of a text request (text_box_json.h), or without "width" one line
  // of the first run in its alignment.
  t["DrawText"] = {3, 0, [](SceneState& s, const Json& args) -> base::Status {
                     FV_NUM(0);
                     FV_NUM(1);
                     if (!args[2].is_object()) return base::Unexpected(argErr("text spec: want an object"));
                     // ReadTextSpec takes JSON text, so the parsed object is written out again for
                     // it to read.
                     FV_ASSIGN_OR_RETURN(TextSpec spec, ReadTextSpec(args[2].dump()));
                     std::shared_ptr<const Text> text;
                     // Only the presence of a width selects the text box. Without one, the height,
                     // vertical alignment and options of the spec are not used, nor is any run
                     // after the first.
                     if (spec.Width) {
                       text = std::make_shared<const Text>(
                           spec.Rich.ToText(*spec.Width, spec.Height, spec.Align, spec.VAlign, &spec.Options));
                     } else {
                       text = std::make_shared<const Text>(NewTextLine(spec.FirstFace, spec.FirstText, spec.Align));
                     }
                     s.ctx.DrawText(a0, a1, text);
                     return base::Ok();
                   }};
  t["FitImage"] = {3, 0, [](SceneState& s, const Json& args) -> base::Status {
                     FV_ASSIGN_OR_RETURN(Image img, imageOf(args[0], s.pixelBudget));
                     FV_ASSIGN_OR_RETURN(auto r, numbers(args[1], "rectangle", 4));
                     FV_ASSIGN_OR_RETURN(std::string mode, text(args[2], "fit mode"));
                     int fit;
                     if (mode == "fill") {
                       fit = ImageFill;
                     } else if (mode == "contain") {
                       fit = ImageContain;
                     } else if (mode == "cover") {
                       fit = ImageCover;
                     } else {
                       return base::Unexpected(base::Errorf("unknown fit mode %q", mode));
                     }
                     // The four numbers fill Rect in the order of its own fields.
                     s.ctx.FitImage(img, Rect{r[0], r[1], r[2], r[3]}, fit);
                     return base::Ok();
                   }};
}

// The table is built on the first call and shared by all later ones; initialisation of a local
// static is thread-safe in C++. It is const afterwards, so handlers must keep per-scene data in
// SceneState. Entries are assigned by name, so a name registered twice would keep the later one.
const OpTable& opTable() {
  static const OpTable table = [] {
    OpTable t;
    addStateOps(t);
    addStyleOps(t);
    addDrawOps(t);
    return t;
  }();
  return table;
}

#undef FV_NUM

}  // namespace

// Reads a bare array of stops, the same form as "stops" within a gradient, under the same byte
// limit as a whole scene.
base::Result<Grad> ReadStops(std::string_view json) {
  auto j = base::ParseJson(json, kMaxSceneBytes);
  if (!j) return base::Unexpected(base::Wrap(j.error(), "stops"));
  return stopsOf(*j);
}

// Reads the size, replays the operations in array order, then applies "fit". Any failure returns
// only the error, so a caller never receives a half-drawn canvas. "ops" and "fit" are optional,
// and without operations the canvas is returned with nothing drawn by this function.
base::Result<Canvas> ReadScene(std::string_view json) {
  auto parsed = base::ParseJson(json, kMaxSceneBytes);
  if (!parsed) return base::Unexpected(base::Wrap(parsed.error(), "scene"));
  const Json& j = *parsed;
  if (!j.is_object()) return base::Unexpected(argErr("scene: want a JSON object"));
  // Reads a required number of the top-level object, with separate messages for a missing key and
  // a bad value. Both begin with "scene", which is why the error from number() is wrapped.
  auto dim = [&](const char* key) -> base::Result<double> {
    if (!j.contains(key)) return base::Unexpected(base::Errorf("scene: missing %q", key));
    auto v = number(j[key], key);
    if (!v) return base::Unexpected(base::Wrap(v.error(), "scene"));
    return *v;
  };
  FV_ASSIGN_OR_RETURN(double width, dim("width"));
  FV_ASSIGN_OR_RETURN(double height, dim("height"));
  Canvas canvas(width, height);
  Context ctx(canvas);
  SceneState state{ctx};
  if (j.contains("ops")) {
    const Json& ops = j["ops"];
    if (!ops.is_array()) return base::Unexpected(argErr("scene: \"ops\" must be an array"));
    const auto& table = opTable();
    for (size_t i = 0; i < ops.size(); ++i) {
      const Json& op = ops[i];
      // The emptiness test has to come before op[0] is looked at.
      if (!op.is_array() || op.empty() || !op[0].is_string()) {
        return base::Unexpected(base::Errorf("scene: ops[%d]: want [NAME, ARGS...], got %s", i, op.dump()));
      }
      const std::string name = op[0].get<std::string>();
      auto it = table.find(name);
      if (it == table.end()) {
        return base::Unexpected(base::Errorf("scene: ops[%d]: unknown operation %q", i, name));
      }
      const OpSpec& spec = it->second;
      // The name is dropped, so handlers count from the first real argument: ["Translate", 5, 7]
      // gives args[0] = 5 and args[1] = 7.
      const Json args(Json::array_t(op.begin() + 1, op.end()));
      const int n = static_cast<int>(args.size());
      // Checking here keeps the handlers free of it. If the first operation is ["Translate", 5],
      // the message reads "scene: ops[0] Translate: want 2 arguments, got 1"; positions count from
      // zero.
      if (spec.count >= 0 && n != spec.count) {
        return base::Unexpected(base::Errorf("scene: ops[%d] %s: want %d arguments, got %d", i,
                                             name, spec.count, n));
      }
      if (spec.count < 0 && n < spec.min) {
        return base::Unexpected(base::Errorf("scene: ops[%d] %s: want at least %d arguments, got %d",
                                             i, name, spec.min, n));
      }
      base::Status st = spec.run(state, args);
      if (!st) {
        // Adds position and name to the handler's error, which by itself says only which argument
        // was wrong.
        return base::Unexpected(base::Wrap(st.error(), base::Sprintf("scene: ops[%d] %s", i, name)));
      }
    }
  }
  // Done after the loop so that Fit works on everything the operations have drawn. The value of
  // "fit" is the margin.
  if (j.contains("fit")) {
    FV_ASSIGN_OR_RETURN(double margin, dim("fit"));
    canvas.Fit(margin);
  }
  return canvas;
}

}  // namespace folivant::canvas
