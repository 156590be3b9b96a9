// fvdev pdfimport: colour spaces, PDF functions, shadings, graphics states
// and patterns as the import reads them. OBJECT is PDF object syntax read
// in the context of --pdf FILE (so "12 0 R" names object 12 of FILE); it
// is appended to the file as one more object of an incremental update.
#include <cmath>
#include <regex>
#include <string>

#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/content/color_functions.h"
#include "pdf/import/paint_masks.h"
#include "platform/pdf/document.h"

namespace folivant {
namespace {

using base::Json;
using platform::pdf::Document;
using platform::pdf::Value;
using pdf::RGBColor;

// The value is an indirect reference that means something only in this document, so the two are
// kept and passed on together.
struct ObjectContext {
  Document doc;
  Value value;
};

// Builds the cross-reference section of an update: one subsection for the free entry 0 and one for
// the single new object. Each entry has to be exactly 20 bytes, which is why a space stands before
// the line break. For object 13 at byte 512 the second part is "13 1", then "0000000512 00000 n ".
std::string xrefSection(int num, std::size_t offset) {
  char line[32];
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
  return "xref\n0 1\n0000000000 65535 f \n" + std::to_string(num) + " 1\n" + line;
}

// The document of `pdfPath` (or a minimal one) with `object` added.
base::Result<ObjectContext> objectInContext(const std::string& pdfPath, const std::string& object) {
  // Static, so the expression is compiled once. It has to match the whole argument: "12 0 R" is a
  // reference, while "[12 0 R]" is an array and is added as a new object.
  static const std::regex kRef(R"(\s*(\d+)\s+(\d+)\s+R\s*)");
  std::smatch m;
  std::string bytes;
  if (!pdfPath.empty()) {
    FV_ASSIGN_OR_RETURN(bytes, base::ReadFile(pdfPath));
  }
  // A bare reference names an object the file already has, so the file is parsed unchanged.
  // Without a file there is nothing to refer to, and the text becomes the body of object 3 like
  // any other.
  if (!pdfPath.empty() && std::regex_match(object, m, kRef)) {
    FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(bytes));
    platform::pdf::Ref r{std::stoi(m[1].str()), std::stoi(m[2].str())};
    return ObjectContext{std::move(doc), Value::Reference(r)};
  }
  // The number used in the minimal document, after catalog 1 and page tree 2. The branch for a
  // real file replaces it.
  int num = 3;
  if (pdfPath.empty()) {
    bytes = "%PDF-1.7\n";
    // Each offset is taken just before its object is appended, since the cross-reference table
    // stores where an object begins. The header line is 9 bytes and the catalog object 49, so o1
    // is 9 and o2 is 58. Text inserted between an offset and its object would make the table
    // wrong.
    const std::size_t o1 = bytes.size();
    bytes += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    const std::size_t o2 = bytes.size();
    bytes += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const std::size_t o3 = bytes.size();
    // The object text is inserted as typed. Nothing checks its syntax here; that is left to the
    // parser.
    bytes += "3 0 obj\n" + object + "\nendobj\n";
    const std::size_t xref = bytes.size();
    char buf[128];
    bytes += "xref\n0 4\n0000000000 65535 f \n";
    for (std::size_t o : {o1, o2, o3}) {
      std::snprintf(buf, sizeof buf, "%010zu 00000 n \n", o);
      bytes += buf;
    }
    // Size is one more than the highest object number, so it is 4 here, and it has to agree with
    // the "0 4" that heads the table.
    bytes += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  } else {
    // This first parse only supplies the highest object number, the catalog reference and the
    // trailer size. The document that is returned is parsed again from the extended bytes.
    FV_ASSIGN_OR_RETURN(Document first, Document::FromBytes(bytes));
    // Numbers come from the file: the appended object must stay a number a
    // PDF may use (and an int).
    if (first.HighestObjectNumber() >= platform::pdf::kMaxObjectNumber) {
      // Widened before adding 1, so the message can show the number even when the highest one is
      // the largest int.
      return base::Errorf("%s: object number %d is above the largest a PDF may use (%d)", pdfPath,
                          static_cast<int64_t>(first.HighestObjectNumber()) + 1, platform::pdf::kMaxObjectNumber);
    }
    // One above the highest number in use, so the new object does not replace an existing one.
    num = first.HighestObjectNumber() + 1;
    auto root = first.RootRef();
    if (!root) return base::Errorf("%s: no document catalog", pdfPath);
    // The last occurrence is the one that counts: a file that has been updated before contains
    // several, and the newest stands nearest the end.
    const std::size_t sx = bytes.rfind("startxref");
    if (sx == std::string::npos) return base::Errorf("%s: no startxref", pdfPath);
    // The 9 skips the word "startxref" itself; strtol then passes over the line break and stops
    // after the digits.
    const long prev = std::strtol(bytes.c_str() + sx + 9, nullptr, 10);
    // The file may end without a line break, and the object header must not run into its last
    // line. The offset is taken after this byte is added.
    bytes += "\n";
    const std::size_t off = bytes.size();
    bytes += std::to_string(num) + " 0 obj\n" + object + "\nendobj\n";
    const std::size_t xref = bytes.size();
    bytes += xrefSection(num, off);
    // The size never drops below what the file declares: with highest object 12 and a declared
    // size of 20, num is 13 and max(14, 20) gives 20. Prev leads to the older table, through which
    // the unchanged objects are still found, and Root is repeated because a reader starts from
    // this newest trailer.
    bytes += "trailer\n<< /Size " + std::to_string(std::max<int64_t>(num + 1, first.TrailerSize())) +
             " /Root " + std::to_string(root->Num) + " " + std::to_string(root->Gen) + " R /Prev " +
             std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  }
  FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(bytes));
  // Generation 0 matches both the "0 obj" header and the 00000 in the table entry.
  return ObjectContext{std::move(doc), Value::Reference({num, 0})};
}

// Splits off "--pdf FILE" (and other valued flags) from the arguments.
struct Split {
  // Empty when no file was given, which objectInContext takes as a request for the minimal
  // document.
  std::string pdf;
  // Kept as text and optional: extgstate parses it, and the other operations that split their
  // arguments refuse it when it is set.
  std::optional<std::string> depth;
  std::vector<std::string> plain;
};
// Flags may stand anywhere among the arguments; what remains keeps its order. "--pdf a.pdf 12 0 R"
// with the reference as one argument gives pdf "a.pdf" and plain {"12 0 R"}. Empty is returned
// only when a flag comes last without its value, and a repeated flag keeps its last value.
std::optional<Split> splitArgs(const std::vector<std::string>& args) {
  Split s;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pdf" || args[i] == "--depth") {
      if (i + 1 >= args.size()) return std::nullopt;
      const bool pdf = args[i] == "--pdf";
      // Advancing i here consumes the value, so the loop does not see it again as a plain
      // argument.
      const std::string& value = args[++i];
      if (pdf) s.pdf = value;
      else s.depth = value;
    } else {
      s.plain.push_back(args[i]);
    }
  }
  return s;
}

// Starts at from to skip leading arguments that are not numbers. If from is at or past the end,
// the result is an empty list, not an error.
base::Result<std::vector<double>> numbers(const std::vector<std::string>& v, std::size_t from) {
  std::vector<double> out;
  for (std::size_t i = from; i < v.size(); ++i) {
    FV_ASSIGN_OR_RETURN(double d, fvdev::NumberArg(v[i]));
    out.push_back(d);
  }
  return out;
}

// Six decimals, so 0.12345678 prints as 0.123457 and differences in the last bits of a double do
// not show. Anything smaller than half a millionth becomes 0.
Json rounded(double v) { return std::round(v * 1e6) / 1e6; }

Json rgbJson(const RGBColor& c) { return Json::array({rounded(c[0]), rounded(c[1]), rounded(c[2])}); }

// Each stop is a flat [position, r, g, b] with the colour converted to sRGB. Alpha is not
// included; extgstate writes its mask stops itself for that reason.
Json stopsJson(const std::vector<document::GradientStop>& stops) {
  Json a = Json::array();
  for (const auto& s : stops) {
    auto c = s.color.ToSRGB();
    a.push_back(Json::array({rounded(s.position), rounded(c[0]), rounded(c[1]), rounded(c[2])}));
  }
  return a;
}

Json numbersJson(const std::vector<double>& v) {
  Json a = Json::array();
  for (double d : v) a.push_back(rounded(d));
  return a;
}

// Bounds is left out when the shading has none, rather than written as null.
Json shadingJson(const pdf::shadingInfo& s) {
  Json j = Json::object();
  j["type"] = s.Type;
  j["coords"] = numbersJson(s.Coords);
  j["stops"] = stopsJson(s.Stops);
  if (s.Bounds) j["bounds"] = numbersJson({(*s.Bounds)[0], (*s.Bounds)[1], (*s.Bounds)[2], (*s.Bounds)[3]});
  return j;
}

}  // namespace

// An object that is not a usable colour space prints null and succeeds; only bad arguments or an
// unreadable document are errors. The components are parsed before the space is resolved, so a bad
// number is reported even where the answer would be null.
FVDEV_OPERATION(pdfimport, colorspace,
                "[--pdf F] OBJECT [C...]: null, or {\"components\"} with \"rgb\" when components are given") {
  auto s = splitArgs(args);
  if (!s || s->plain.empty() || s->depth) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(ObjectContext ctx, objectInContext(s->pdf, s->plain[0]));
  FV_ASSIGN_OR_RETURN(std::vector<double> comps, numbers(s->plain, 1));
  auto cs = pdf::resolveColorSpace(ctx.doc, ctx.value, 0);
  if (!cs) {
    out << "null\n";
    return base::Ok();
  }
  Json j = Json::object();
  j["components"] = cs->Components;
  // Two things can leave the colour empty: the space has no conversion, or the conversion gives no
  // result for these components. Both print "rgb": null. The number of components is passed on
  // without comparing it to the space's own.
  if (!comps.empty()) {
    std::optional<RGBColor> c;
    if (cs->ToRGB) c = cs->ToRGB(comps);
    j["rgb"] = c ? rgbJson(*c) : Json(nullptr);
  }
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// Unlike colorspace, a function that does not load is an error here and not null. Loading and
// evaluating fail with separate messages, so a caller can tell a bad object from bad inputs.
FVDEV_OPERATION(pdfimport, function, "[--pdf F] OBJECT X...: the function's outputs at the inputs") {
  auto s = splitArgs(args);
  if (!s || s->plain.empty() || s->depth) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(ObjectContext ctx, objectInContext(s->pdf, s->plain[0]));
  FV_ASSIGN_OR_RETURN(std::vector<double> inputs, numbers(s->plain, 1));
  auto f = pdf::loadPDFFunction(ctx.doc, ctx.value);
  if (!f) return base::Errorf("function does not load");
  auto o = (*f)(inputs);
  if (!o) return base::Errorf("function evaluation failed");
  out << base::JsonCompact(numbersJson(*o)) << "\n";
  return base::Ok();
}

// Needs no document, because the program text is the argument itself; inputs start at the third
// argument.
FVDEV_OPERATION(pdfimport, calc, "PROGRAM M X...: a calculator program with M outputs at the inputs") {
  if (args.size() < 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double m, fvdev::NumberArg(args[1]));
  // Checked before the cast to int. Comparing with the floor refuses 2.5, and also NaN, which
  // passes both range tests but is unequal to its own floor.
  if (m < 1 || m > 64 || m != std::floor(m)) return base::Errorf("outputs: want 1 to 64, got %q", args[1]);
  FV_ASSIGN_OR_RETURN(std::vector<double> inputs, numbers(args, 2));
  auto f = pdf::calculatorProgram(args[0], static_cast<int>(m));
  if (!f) return base::Errorf("function does not load");
  auto o = (*f)(inputs);
  if (!o) return base::Errorf("function evaluation failed");
  out << base::JsonCompact(numbersJson(*o)) << "\n";
  return base::Ok();
}

// Takes exactly one object and no numbers. Without --pdf the object is placed in the minimal
// document.
FVDEV_OPERATION(pdfimport, shading, "--pdf F OBJECT: null or {\"type\",\"coords\",\"stops\",\"bounds\"}") {
  auto s = splitArgs(args);
  if (!s || s->plain.size() != 1 || s->depth) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(ObjectContext ctx, objectInContext(s->pdf, s->plain[0]));
  auto sh = pdf::resolveShading(ctx.doc, ctx.value);
  out << (sh ? base::JsonCompact(shadingJson(*sh)) : std::string("null")) << "\n";
  return base::Ok();
}

// The one operation that accepts --depth. Keys are written only for what the graphics state sets,
// so an empty object means that none of the reported entries was found.
FVDEV_OPERATION(pdfimport, extgstate,
                "--pdf F OBJECT [--depth D]: the graphics state's opacities, blend mode and soft mask") {
  auto s = splitArgs(args);
  if (!s || s->plain.size() != 1) return fvdev::UsageError();
  int depth = 0;
  if (s->depth) {
    FV_ASSIGN_OR_RETURN(double d, fvdev::NumberArg(*s->depth));
    // The range is tested before the cast, and fractions and NaN fail the comparison with the
    // floor. Without the flag the depth is 0.
    if (d < 0 || d > 100 || d != std::floor(d)) return base::Errorf("depth: want 0 to 100, got %q", *s->depth);
    depth = static_cast<int>(d);
  }
  FV_ASSIGN_OR_RETURN(ObjectContext ctx, objectInContext(s->pdf, s->plain[0]));
  // The context holds a reference, so it has to be resolved before its kind can be tested.
  // Anything but a dictionary prints null.
  const Value gs = ctx.doc.Resolve(ctx.value);
  if (gs.kind() != Value::Kind::Dictionary) {
    out << "null\n";
    return base::Ok();
  }
  const pdf::extGStateInfo info = pdf::readExtGState(ctx.doc, gs, depth);
  Json j = Json::object();
  // The Has flags separate a value that was set from a default: an opacity set to 0 is printed, an
  // unset one is not.
  if (info.HasFillAlpha) j["fill_alpha"] = rounded(info.FillAlpha);
  if (info.HasStrokeAlpha) j["stroke_alpha"] = rounded(info.StrokeAlpha);
  if (info.HasBlendMode) j["blend_mode"] = info.BlendMode;
  if (info.HasSoftMask) j["soft_mask_alpha"] = rounded(info.SoftMaskAlpha);
  // Governed by a different flag from the mask alpha above, so either key can appear without the
  // other.
  if (info.HasSoftMaskEntry) j["soft_mask_image"] = info.SoftMaskImageObj;
  if (info.SoftMaskGradient) {
    Json stops = Json::array();
    // Only position and alpha of a stop are written, as a pair; its colour is left out.
    for (const auto& stop : info.SoftMaskGradient->Stops) stops.push_back({rounded(stop.position), rounded(stop.color.alpha)});
    j["soft_mask_gradient"] = stops;
  }
  if (info.SoftMaskLost) j["soft_mask_lost"] = true;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// The matrix is written for any pattern that resolves. Shading and colour are tested separately,
// so a pattern with neither prints the matrix alone.
FVDEV_OPERATION(pdfimport, pattern, "--pdf F OBJECT: null, {\"matrix\",\"color\"} or {\"matrix\",\"shading\"}") {
  auto s = splitArgs(args);
  if (!s || s->plain.size() != 1 || s->depth) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(ObjectContext ctx, objectInContext(s->pdf, s->plain[0]));
  auto p = pdf::resolvePattern(ctx.doc, ctx.value, 0);
  if (!p) {
    out << "null\n";
    return base::Ok();
  }
  Json j = Json::object();
  j["matrix"] = numbersJson(std::vector<double>(p->Matrix.begin(), p->Matrix.end()));
  if (p->Shading) j["shading"] = shadingJson(*p->Shading);
  if (p->HasColor) j["color"] = rgbJson(p->Color);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// The samples are JSON text in the argument itself, not a file name as in the operations that read
// nodes or blocks. An example is [[0,0,1,0,0],[10,0,0,0,1]], red at x = 0 and blue at x = 10.
FVDEV_OPERATION(pdfimport, fit, "SAMPLES: [[x,y,r,g,b]...] to null or {\"coords\",\"stops\"}") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Json j, base::ParseJson(args[0], 64 << 20));
  if (!j.is_array()) return base::Errorf("samples: want a list of [x,y,r,g,b]");
  std::vector<pdf::colorSample> samples;
  for (const Json& e : j) {
    // The length has to be known before e[0] to e[4] are read, and the types before get<double>.
    // One bad sample fails the call before any fitting.
    if (!e.is_array() || e.size() != 5) return base::Errorf("samples: want a list of [x,y,r,g,b]");
    for (const Json& v : e)
      if (!v.is_number()) return base::Errorf("samples: a value is not a number");
    samples.push_back({e[0].get<double>(), e[1].get<double>(), e[2].get<double>(), e[3].get<double>(),
                       e[4].get<double>()});
  }
  // The fit is a pair: first holds the coordinates and second the stops. No fit is a normal result
  // and prints null.
  auto fit = pdf::fitLinearGradient(samples);
  if (!fit) {
    out << "null\n";
    return base::Ok();
  }
  Json o = Json::object();
  o["coords"] = numbersJson(fit->first);
  o["stops"] = stopsJson(fit->second);
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

// Takes the commands as JSON text in the argument, like fit, and prints a bare number rounded to
// six decimals instead of an object.
FVDEV_OPERATION(pdfimport, path_area, "COMMANDS: the area of [{\"op\",\"pts\"}...] as one closed polygon") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Json j, base::ParseJson(args[0], 64 << 20));
  FV_ASSIGN_OR_RETURN(document::PathCommands cmds, fvdev::PathCommandsFromJson(j));
  out << rounded(pdf::pathArea(cmds)).dump() << "\n";
  return base::Ok();
}

}  // namespace folivant
