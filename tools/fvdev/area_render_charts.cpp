// fvdev render chart-points / chart-svg / fit-text / qr: the chart points
// and drawing an element resolves to, the label fitting, and a styled QR
// code written as PNG (the drawers themselves are tried through
// `fvdev render page` / `render pdf`).
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "models/models_json.h"
#include "pdf/render/chart.h"
#include "pdf/render/qr_style.h"
#include "platform/barcode/barcode.h"
#include "platform/image/png_encoder.h"
#include "render_args.h"

namespace folivant {
namespace {

using base::Json;

// ELEMENT: a file holding the element's JSON, or the JSON text itself.
base::Result<models::Element> elementArg(const std::string& arg) {
  std::string text = arg;
  std::error_code ec;
  // The error code form does not throw when the argument is no usable path, as with JSON text; it
  // returns false and the argument is parsed as it stands. An existing file of that name wins over
  // the text reading.
  if (std::filesystem::is_regular_file(arg, ec)) {
    FV_ASSIGN_OR_RETURN(text, base::ReadFileLimit(arg, models::kMaxElementJSONBytes));
  }
  // The same size limit holds for text typed on the command line and for text from a file.
  FV_ASSIGN_OR_RETURN(Json j, base::ParseJson(text, models::kMaxElementJSONBytes));
  if (!j.is_object()) return base::Unexpected(base::Error("ELEMENT: want a JSON object"));
  return models::ElementFromJson(j);
}

struct ChartArgs {
  models::Element element;
  std::optional<base::Record> record;
  // Points into this object, so it is valid only while the ChartArgs lives and its record is not
  // replaced. Null means that no --data was given.
  const base::Record* Record() const { return record ? &*record : nullptr; }
};

// Accepts --data before or after the element. A repeated --data replaces the earlier record, while
// a second element is a usage error.
base::Result<ChartArgs> chartArgs(const fvdev::Args& args) {
  ChartArgs out;
  std::optional<std::string> elementText;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--data") {
      if (i + 1 >= args.size()) return base::Unexpected(fvdev::UsageError());
      FV_ASSIGN_OR_RETURN(out.record, fvdev::ReadRecordFile(args[++i]));
    } else if (!elementText) {
      elementText = args[i];
    } else {
      return base::Unexpected(fvdev::UsageError());
    }
  }
  if (!elementText) return base::Unexpected(fvdev::UsageError());
  // The element is read after the loop, so a wrong argument list is reported before a fault in the
  // element.
  FV_ASSIGN_OR_RETURN(out.element, elementArg(*elementText));
  return out;
}

base::Status chartPointsOp(const fvdev::Args& args, std::istream&, std::ostream& out) {
  FV_ASSIGN_OR_RETURN(ChartArgs a, chartArgs(args));
  Json o = Json::array();
  // Points keep the order in which chartPoints returns them. With no points the output is an empty
  // list.
  for (const models::ChartPoint& p : pdf::chartPoints(a.element, a.Record())) {
    o.push_back(Json{{"label", p.Label}, {"value", p.Value}});
  }
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

base::Status chartSVGOp(const fvdev::Args& args, std::istream&, std::ostream& out) {
  FV_ASSIGN_OR_RETURN(ChartArgs a, chartArgs(args));
  const auto points = pdf::chartPoints(a.element, a.Record());
  const double w = a.element.Size.Width, h = a.element.Size.Height;
  // Both keys are set up front, so output for a chart that is not drawn has the same shape, with
  // an empty drawing and no texts.
  Json o{{"svg", ""}, {"texts", Json::array()}};
  // buildChart is called only with at least one point and a positive width and height. Otherwise
  // the command still succeeds and prints the empty form.
  if (!points.empty() && w > 0 && h > 0) {
    const pdf::ChartDrawing d = pdf::buildChart(a.element, points, w, h);
    o["svg"] = d.svg;
    for (const pdf::ChartText& t : d.texts) {
      // The text is the one before fitting, with maxWidth beside it. An alignment other than
      // Center is printed as "left".
      o["texts"].push_back(Json{{"text", t.text},
                                {"x", t.x},
                                {"y", t.y},
                                {"size", t.size},
                                {"maxWidth", t.maxWidth},
                                {"color", t.color},
                                {"align", t.align == canvas::TextAlign::Center ? "center" : "left"}});
    }
  }
  out << base::JsonCompact(o) << "\n";
  return base::Ok();
}

// Adds the argument's name to the error, so a command with several numbers shows which one was
// wrong.
base::Result<double> number(const std::string& s, const char* what) {
  auto v = base::ParseFloat(s);
  if (!v) return base::Unexpected(base::Errorf("%s: not a number: %s", what, s));
  return *v;
}

base::Status fitTextOp(const fvdev::Args& args, std::istream&, std::ostream& out) {
  if (args.size() != 4) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double sizeMM, number(args[1], "SIZE_MM"));
  FV_ASSIGN_OR_RETURN(double width, number(args[2], "WIDTH"));
  auto family = canvas::NewFontFamily("chart");
  FV_TRY(family->LoadFontFile(args[0], canvas::FontRegular));
  // SIZE_MM is converted to points for the face, while WIDTH goes to fitChartText unconverted, in
  // millimetres.
  const canvas::FontFace face = family->Face(sizeMM * pdf::kMMToPoints);
  out << pdf::fitChartText(face, args[3], width) << "\n";
  return base::Ok();
}

// Reads the text as a floating-point number and compares it with its truncated form, so "4.0" is
// accepted as 4 and "2.5" is refused because it truncates to 2.
base::Result<int> intArg(const std::string& s, const char* what) {
  auto v = base::ParseFloat(s);
  if (!v || *v != static_cast<double>(static_cast<int>(*v))) {
    return base::Unexpected(base::Errorf("%s: not a whole number: %s", what, s));
  }
  return static_cast<int>(*v);
}

base::Result<platform::barcode::QRLevel> levelOf(std::string_view s) {
  using L = platform::barcode::QRLevel;
  if (s == "L") return L::L;
  // Empty text means M, so an element that sets no error correction level still gets one.
  // Lower-case letters are refused.
  if (s == "M" || s.empty()) return L::M;
  if (s == "Q") return L::Q;
  if (s == "H") return L::H;
  return base::Unexpected(base::Errorf("unknown QR level %q", s));
}

// Gathers all options first, then encodes the text, styles the modules, writes the PNG and prints
// the geometry with the requested pixels. Level and version are settled after the loop, so the
// order of the options does not matter.
base::Status qrOp(const fvdev::Args& args, std::istream&, std::ostream& out) {
  std::vector<std::string> pos;
  models::Element element;
  std::optional<std::string> level;
  std::optional<int> version;
  std::vector<std::pair<int, int>> at;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option that comes last without a value matches none of the option branches and falls
    // through to the "--" test, which returns the usage error.
    const bool hasValue = i + 1 < args.size();
    if (a == "--element" && hasValue) {
      FV_ASSIGN_OR_RETURN(element, elementArg(args[++i]));
    } else if (a == "--level" && hasValue) {
      level = args[++i];
    } else if (a == "--version" && hasValue) {
      FV_ASSIGN_OR_RETURN(int v, intArg(args[++i], "--version"));
      version = v;
    } else if (a == "--at" && hasValue) {
      const std::string& p = args[++i];
      const size_t comma = p.find(',');
      if (comma == std::string::npos) return fvdev::UsageError();
      FV_ASSIGN_OR_RETURN(int x, intArg(p.substr(0, comma), "--at"));
      FV_ASSIGN_OR_RETURN(int y, intArg(p.substr(comma + 1), "--at"));
      at.emplace_back(x, y);
    } else if (a.starts_with("--")) {
      // This also means that TEXT, TARGET and OUT cannot begin with two hyphens.
      return fvdev::UsageError();
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(int target, intArg(pos[1], "TARGET"));
  if (target < 1) return base::Unexpected(base::Error("TARGET: want at least 1 pixel"));
  // A level given on the command line wins over the element's own, and the version on the next
  // line follows the same rule.
  FV_ASSIGN_OR_RETURN(auto lvl, levelOf(level ? *level : element.QRErrorCorrection));
  const int v = version ? *version : static_cast<int>(element.QRVersion);
  FV_ASSIGN_OR_RETURN(platform::image::Image modules, platform::barcode::EncodeQR(pos[0], lvl, v));
  const platform::image::Image img = pdf::styleQRCode(modules, target, element);
  // styleQRCode has no status to return; an image of zero width is how it reports failure, so this
  // test must come before the encoding.
  if (img.Width() == 0) return base::Unexpected(base::Error("styled QR code too large"));
  FV_ASSIGN_OR_RETURN(std::string png, platform::image::EncodePNG(img));
  FV_TRY(base::WriteFileAtomic(pos[2], png));
  // Uses the same module count, target and element as the styling above, so the printed numbers
  // belong to the image just written. Changing one call's arguments means changing the other's.
  const pdf::QRGeometry geo = pdf::qrGeometry(modules.Width(), target, element);
  Json pixels = Json::array();
  for (const auto& [x, y] : at) {
    // Colours are divided by alpha before printing: a stored red of 128 at alpha 128 is shown as
    // 255.
    const platform::image::Pixel p = platform::image::Unpremultiply(img.At(x, y));
    pixels.push_back(Json::array({p.R, p.G, p.B, p.A}));
  }
  out << base::JsonCompact(Json{{"modules", geo.modules},
                                {"moduleSize", geo.moduleSize},
                                {"side", geo.side},
                                {"offset", geo.offset},
                                {"at", pixels}})
      << "\n";
  return base::Ok();
}

// This object and the three below are not used by name. Constructing them hands over the command's
// name, help text and handler, so removing one removes its command. The name is a string and may
// therefore hold a hyphen.
const fvdev::Registrar kChartPoints("render", "chart-points",
                                    "ELEMENT [--data RECORD.json]: the chart points (JSON list of "
                                    "{\"label\",\"value\"}); ELEMENT is a JSON file or text",
                                    &chartPointsOp);
const fvdev::Registrar kChartSVG("render", "chart-svg",
                                 "ELEMENT [--data RECORD.json]: {\"svg\",\"texts\":[{\"text\",\"x\",\"y\",\"size\","
                                 "\"maxWidth\",\"color\",\"align\"}]}, texts before fitting",
                                 &chartSVGOp);
// The argument order in this help text is the one fitTextOp reads by index, so the two must change
// together.
const fvdev::Registrar kFitText("render", "fit-text",
                                "FONT SIZE_MM WIDTH TEXT: the chart text fitted into WIDTH mm in the font "
                                "file's face at SIZE_MM",
                                &fitTextOp);
const fvdev::Registrar kQR("render", "qr",
                           "TEXT TARGET OUT.png [--element ELEMENT] [--level L] [--version N] [--at X,Y]...: "
                           "a styled QR code as PNG; prints {\"modules\",\"moduleSize\",\"side\",\"offset\","
                           "\"at\":[[R,G,B,A]...]} (not premultiplied)",
                           &qrOp);

}  // namespace
}  // namespace folivant
