// fvdev pdfimport: the content interpreter's records of a hand-written
// stream or of a page, and the image and path geometry it uses.

#include <charconv>
#include <iostream>
#include <sstream>
#include <string>

#include "base/bytes.h"
#include "base/files.h"
#include "base/json_value.h"
#include "document/boxed.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/content/optional_content.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/xobjects.h"
#include "pdf/import/interpreter.h"
#include "pdf/import/page_setup.h"
#include "pdf/import/paint_masks.h"
#include "pdf/import/path_geometry.h"
#include "pdf/import/pipeline.h"
#include "platform/pdf/document.h"

namespace folivant {
namespace {

using base::Json;
using platform::pdf::Document;

// Turns a comma-separated option value into numbers. The count is checked after the whole string
// has been parsed, so a malformed number is reported before a wrong count. Callers index or copy
// the result without looking at its size, and this check is what makes that possible. std::getline
// yields no piece after a trailing comma, so "1,2,3,4," still passes with n = 4, while an empty
// string yields no pieces and fails.
base::Result<std::vector<double>> numberList(const std::string& s, size_t n) {
  std::vector<double> out;
  std::stringstream ss(s);
  std::string part;
  while (std::getline(ss, part, ',')) {
    FV_ASSIGN_OR_RETURN(double v, fvdev::NumberArg(part));
    out.push_back(v);
  }
  if (out.size() != n) return base::Errorf("want %d comma-separated numbers: %q", static_cast<int64_t>(n), s);
  return out;
}

// Writes the list form of a path that readPath takes in, so the output of clip_path can be given
// to path_bounds. A command without points still gets "pts", as an empty list.
Json commandsJson(const pdf::PathCommands& cmds) {
  Json a = Json::array();
  for (const document::PathCommandView c : cmds) {
    Json pts = Json::array();
    for (double v : c.pts) pts.push_back(v);
    a.push_back(Json{{"op", std::string(c.op)}, {"pts", pts}});
  }
  return a;
}

// Reading, JSON syntax and the shape of the commands are checked in turn and the first failure is
// returned, so a caller has either the whole path or an error.
base::Result<pdf::PathCommands> readPath(const std::string& path, std::istream& in) {
  FV_ASSIGN_OR_RETURN(std::string text, fvdev::ReadInput(path, in));
  FV_ASSIGN_OR_RETURN(Json j, base::ParseJson(text, 64 << 20));
  return fvdev::PathCommandsFromJson(j);
}

// The coordinates stay one flat list in the order Points holds them; they are not grouped into
// pairs.
Json polygonJson(const pdf::ClipPolygon& p) {
  Json pts = Json::array();
  for (double v : p.Points) pts.push_back(v);
  return Json{{"Points", pts}};
}

// An absent gradient becomes null, so a path's "Gradient" key is present either way. Of a stop's
// colour only r, g and b are written.
Json gradientJson(const document::Boxed<pdf::VectorGradient>& g) {
  if (!g) return nullptr;
  Json stops = Json::array();
  for (const auto& s : g->Stops) {
    const Json color{{"r", s.color.r}, {"g", s.color.g}, {"b", s.color.b}};
    stops.push_back(Json{{"position", s.position}, {"color", color}});
  }
  return Json{{"Type", g->Type}, {"X0", g->X0}, {"Y0", g->Y0}, {"R0", g->R0},
              {"X1", g->X1}, {"Y1", g->Y1}, {"R1", g->R1}, {"Stops", stops}};
}

// Sorts the records into four lists by kind. Each entry keeps its Order, which is what relates
// entries of different lists to one another. Numbers go out unrounded, unlike those of the paint
// operations.
Json recordsJson(const pdf::ContentRecords& r) {
  Json texts = Json::array(), images = Json::array(), rects = Json::array(), paths = Json::array();
  for (const auto& t : r.Texts) {
    texts.push_back(Json{{"Order", t.Order}, {"X", t.X}, {"Y", t.Y}, {"FontName", t.FontName},
                         {"FontSize", t.FontSize}, {"Advance", t.Advance}, {"Extra", t.Extra},
                         {"Rotation", t.Rotation}, {"ShearX", t.ShearX}, {"Text", t.Text}, {"FillR", t.FillR},
                         {"FillG", t.FillG}, {"FillB", t.FillB}, {"HasColor", t.HasColor}, {"Opacity", t.Opacity},
                         {"BlendMode", t.BlendMode}});
    // Written only when true: a missing "Invisible" means false, whereas the other flags of a text
    // are written with either value.
    if (t.Invisible) texts.back()["Invisible"] = true;
  }
  for (const auto& p : r.Images) {
    // Inline image data is arbitrary bytes, which a JSON string cannot hold as they are, hence the
    // Base64 form.
    Json j{{"Order", p.Order}, {"Name", p.Name}, {"X", p.X}, {"Y", p.Y}, {"Width", p.Width},
           {"Height", p.Height}, {"Rotation", p.Rotation}, {"Mirrored", p.Mirrored}, {"Opacity", p.Opacity},
           {"BlendMode", p.BlendMode}, {"SoftMaskObj", p.SoftMaskObj}, {"FillR", p.FillR}, {"FillG", p.FillG},
           {"FillB", p.FillB}, {"HasFillColor", p.HasFillColor}, {"InlineData", base::Base64Encode(p.InlineData)},
           {"InlineMime", p.InlineMime}, {"InlinePxW", p.InlinePxW}, {"InlinePxH", p.InlinePxH}};
    // Both branches set the key, so a reader can tell an uncropped image (null) from a crop whose
    // sides are all 0.
    if (p.Crop) {
      j["Crop"] = Json{{"Left", p.Crop->Left}, {"Top", p.Crop->Top}, {"Right", p.Crop->Right},
                       {"Bottom", p.Crop->Bottom}};
    } else {
      j["Crop"] = nullptr;
    }
    // An image without clip polygons gets an empty list here, not null; only the single viewport
    // polygon below uses null for absence.
    Json mask = Json::array();
    for (const auto& poly : p.ClipMask) mask.push_back(polygonJson(poly));
    j["ClipMask"] = mask;
    j["ClipMaskEvenOdd"] = p.ClipMaskEvenOdd;
    // The explicit Json(nullptr) gives both arms of the conditional the same type.
    j["ClipViewport"] = p.ClipViewport ? polygonJson(*p.ClipViewport) : Json(nullptr);
    images.push_back(std::move(j));
  }
  for (const auto& f : r.Rects) {
    rects.push_back(Json{{"Order", f.Order}, {"X", f.X}, {"Y", f.Y}, {"W", f.W}, {"H", f.H}, {"FillR", f.FillR},
                         {"FillG", f.FillG}, {"FillB", f.FillB}, {"StrokeR", f.StrokeR}, {"StrokeG", f.StrokeG},
                         {"StrokeB", f.StrokeB}, {"HasFill", f.HasFill}, {"HasStroke", f.HasStroke},
                         {"StrokeWidth", f.StrokeWidth}, {"StrokeCap", f.StrokeCap}, {"StrokeJoin", f.StrokeJoin},
                         {"MiterLimit", f.MiterLimit}, {"Opacity", f.Opacity}, {"BlendMode", f.BlendMode}});
  }
  for (const auto& v : r.Paths) {
    paths.push_back(Json{{"Order", v.Order}, {"Commands", commandsJson(v.Commands)}, {"FillR", v.FillR},
                         {"FillG", v.FillG}, {"FillB", v.FillB}, {"StrokeR", v.StrokeR}, {"StrokeG", v.StrokeG},
                         {"StrokeB", v.StrokeB}, {"HasFill", v.HasFill}, {"HasStroke", v.HasStroke},
                         {"StrokeWidth", v.StrokeWidth}, {"StrokeCap", v.StrokeCap}, {"StrokeJoin", v.StrokeJoin},
                         {"MiterLimit", v.MiterLimit}, {"EvenOdd", v.EvenOdd}, {"Gradient", gradientJson(v.Gradient)},
                         {"Opacity", v.Opacity}, {"BlendMode", v.BlendMode}});
  }
  return Json{{"texts", texts}, {"images", images}, {"rects", rects}, {"paths", paths}};
}

}  // namespace

// All options are parsed before the input is read, so a bad option fails without consuming
// standard input. The stream is then interpreted with no document (nullptr) and with resources
// that are default apart from the box, and the flip is applied to the finished records.
FVDEV_OPERATION(pdfimport, interpret,
                "FILE|- [--box X0,Y0,X1,Y1] [--matrix A,B,C,D,E,F] [--flip H]: the records of a content stream "
                "interpreted without resources: {\"texts\",\"images\",\"rects\",\"paths\"}") {
  if (args.empty()) return fvdev::UsageError();
  pdf::contentResources res;
  pdf::PDFMatrix m = pdf::kIdentityMatrix;
  // Optional, so that "--flip 0" still flips and only a missing option leaves the records alone.
  std::optional<double> flip;
  // Options come as name and value, hence the step of two. With "FILE --flip 792" the name is at 1
  // and the value at 2; a name in last place has no value and is a usage error. When an option is
  // repeated, the later value replaces the earlier one.
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return fvdev::UsageError();
    if (args[i] == "--box") {
      FV_ASSIGN_OR_RETURN(auto b, numberList(args[i + 1], 4));
      // One option sets both the starting clip and the page box. Without it both keep the values
      // of a default contentResources.
      res.defaultClip = res.pageBox = pdf::PDFBox{b[0], b[1], b[2], b[3]};
    } else if (args[i] == "--matrix") {
      FV_ASSIGN_OR_RETURN(auto v, numberList(args[i + 1], 6));
      // numberList has already made sure of six values, so the copy replaces the identity matrix
      // completely and does not run past its end.
      std::copy(v.begin(), v.end(), m.begin());
    } else if (args[i] == "--flip") {
      FV_ASSIGN_OR_RETURN(double h, fvdev::NumberArg(args[i + 1]));
      flip = h;
    } else {
      return fvdev::UsageError();
    }
  }
  FV_ASSIGN_OR_RETURN(std::string content, fvdev::ReadInput(args[0], in));
  int64_t order = 0;
  pdf::ContentRecords r = pdf::parseContentStreamCTM(content, nullptr, order, 0, res, m);
  // Only images and paths are flipped. Texts and rects are written with the coordinates the
  // interpreter gave them, so compare positions across the lists with care when --flip is used.
  if (flip) {
    r.Images = pdf::FlipImagePlacements(std::move(r.Images), *flip);
    r.Paths = pdf::FlipVectorPaths(std::move(r.Paths), *flip);
  }
  out << base::JsonCompact(recordsJson(r)) << "\n";
  return base::Ok();
}

// Runs the interpreter on a real page: the page's attributes give the geometry, and the geometry
// supplies both the resources and the starting matrix. Unlike interpret, it reads only from a
// named file and applies no flip afterwards.
FVDEV_OPERATION(pdfimport, records,
                "FILE PAGE: the interpreter's records of page PAGE with its resources, matrix and work budget, "
                "plus \"budget_exhausted\"") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, fvdev::OpenPDF(args[0]));
  int page = 0;
  auto [p, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), page);
  // The whole argument must be a number: "12a" parses as 12 but leaves p at the "a", and is
  // refused. An empty argument or a value too large for an int sets ec. A negative number passes
  // here and goes on to PageAttributesOf.
  if (ec != std::errc() || p != args[1].data() + args[1].size()) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(page));
  const pdf::PageGeometry g = pdf::importPageGeometry(doc, attrs);
  bool readFailure = false;
  FV_ASSIGN_OR_RETURN(auto content, pdf::readBoundedPageContent(doc, page, pdf::kMaxPageContentBytes, &readFailure));
  // The page set up as the import sets it up.
  const pdf::contentResources res =
      pdf::importPageResources(doc, &attrs, g, pdf::hiddenOCGs(doc),
                               std::make_shared<pdf::FormCache>(pdf::importPaintTableReaders()));
  int64_t order = 0;
  // Stays empty when no content was returned, so the output then has four empty lists instead of
  // being an error.
  pdf::ContentRecords r;
  // The matrix must come from the same geometry the resources were built with, or the records and
  // the page box would not share one coordinate system.
  if (content) r = pdf::parseContentStreamCTM(*content, nullptr, order, 0, res, g.Base);
  Json j = recordsJson(r);
  // Read after the interpreter has run, since the flag tells about that run. The budget is reached
  // through a pointer, so it can change although res is const.
  j["budget_exhausted"] = res.budget->exhausted;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// The argument count is checked first, so the loop below fills every element of the matrix, in the
// order A to F.
FVDEV_OPERATION(pdfimport, image_geometry,
                "A B C D E F: {\"Mirrored\",\"X\",\"Y\",\"Width\",\"Height\",\"Rotation\"} of the image matrix") {
  if (args.size() != 6) return fvdev::UsageError();
  pdf::PDFMatrix m;
  for (size_t i = 0; i < 6; ++i) {
    // A failed number returns at once, so a partly filled matrix is never used.
    FV_ASSIGN_OR_RETURN(m[i], fvdev::NumberArg(args[i]));
  }
  const pdf::ImageGeometry g = pdf::imageUnitSquareGeometry(m);
  out << base::JsonCompact(Json{{"Mirrored", g.Mirrored}, {"X", g.X}, {"Y", g.Y}, {"Width", g.Width},
                                {"Height", g.Height}, {"Rotation", g.Rotation}})
      << "\n";
  return base::Ok();
}

// The result is a corner and a size, not two corners: a path reaching from (10, 20) to (40, 60)
// gives [10,20,30,40].
FVDEV_OPERATION(pdfimport, path_bounds, "PATH.json|-: [x,y,w,h], the exact bounds of a path of {\"op\",\"pts\"}") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(pdf::PathCommands cmds, readPath(args[0], in));
  // The bounds function takes a whole vector path, so the commands are moved into one whose other
  // fields keep their defaults.
  pdf::VectorPath vp;
  vp.Commands = std::move(cmds);
  const pdf::PathBox b = pdf::VectorPathBounds(vp);
  out << base::JsonCompact(Json::array({b.X, b.Y, b.W, b.H})) << "\n";
  return base::Ok();
}

// Flags and box are checked before the path is read, so a wrong argument does not consume standard
// input. The result has the same form as the input path.
FVDEV_OPERATION(pdfimport, clip_path,
                "FILL STROKE X0 Y0 X1 Y1 PATH.json|-: the path cut to the box (FILL, STROKE: 0 or 1)") {
  if (args.size() != 7) return fvdev::UsageError();
  // Only the exact strings "0" and "1" pass, which lets the call below compare with "1" and take
  // anything else as off.
  if ((args[0] != "0" && args[0] != "1") || (args[1] != "0" && args[1] != "1")) return fvdev::UsageError();
  double b[4];
  for (size_t i = 0; i < 4; ++i) {
    // The offset of 2 skips the two flags: X0 is args[2] and Y1 is args[5], which leaves args[6]
    // for the path.
    FV_ASSIGN_OR_RETURN(b[i], fvdev::NumberArg(args[2 + i]));
  }
  FV_ASSIGN_OR_RETURN(pdf::PathCommands cmds, readPath(args[6], in));
  out << base::JsonCompact(
             commandsJson(pdf::clipVectorPathToBox(cmds, args[0] == "1", args[1] == "1", b[0], b[1], b[2], b[3])))
      << "\n";
  return base::Ok();
}

// Works on one axis, so a curve in the plane needs one call for x and one for y. For 0 1 1 0 the
// derivative is 3(1 - 2t), which is zero at t = 0.5; for 0 1 2 3 it is the constant 3 and the axis
// never turns.
FVDEV_OPERATION(pdfimport, cubic_extrema, "P0 P1 P2 P3: the curve parameters in (0, 1) where the axis turns") {
  if (args.size() != 4) return fvdev::UsageError();
  double p[4];
  for (size_t i = 0; i < 4; ++i) {
    FV_ASSIGN_OR_RETURN(p[i], fvdev::NumberArg(args[i]));
  }
  Json a = Json::array();
  for (double t : pdf::cubicExtrema(p[0], p[1], p[2], p[3])) a.push_back(t);
  out << base::JsonCompact(a) << "\n";
  return base::Ok();
}

}  // namespace folivant
