// fvdev render: the page renderer from the command line. Pages are drawn
// through the PDF service onto recording canvases and shown as the replay
// JSON of `fvdev draw replay`, written as PDF pages, or rasterised.
#include <cmath>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "base/value_json.h"
#include "canvas/canvas.h"
#include "canvas/pdfwriter/pdf.h"
#include "canvas/raster/rasterizer.h"
#include "canvas/scene.h"
#include "fvdev.h"
#include "geom_args.h"
#include "pdf/content/color.h"
#include "pdf/render/fonts.h"
#include "pdf/render/record_values.h"
#include "pdf/render/renderer.h"
#include "platform/image/png_encoder.h"
#include "raster_json.h"
#include "render_args.h"

namespace folivant {
namespace {

using base::Json;

// Draws template pages from the command line and shows the result as replay JSON, a PDF file or a
// PNG file. These three commands parse the shared render arguments, load the template and go
// through drawPage, which gives each page a fresh canvas; they differ in what they do with the
// canvas afterwards. Options that belong to one command are taken out before the shared parser
// sees the rest. The remaining commands call single helpers of the renderer, for colours, font
// styles, value text and record fields, without drawing anything.
base::Result<int> intArg(const std::string& s, const char* what) {
  auto v = base::ParseInt(s);
  // The range is checked before narrowing, so 2147483648, one above the largest int, is an error
  // and does not wrap to a negative number.
  if (!v || *v < INT32_MIN || *v > INT32_MAX) return base::Unexpected(base::Errorf("%s: want a whole number, got %q", what, s));
  return static_cast<int>(*v);
}

// One page drawn onto a new canvas of the page size.
base::Result<canvas::Canvas> drawPage(fvdev::RenderArgs& a, const tmpl::Template& t, int page) {
  // The size comes from the template's settings, so all its pages get canvases of equal size.
  const auto [w, h] = t.Settings.GetDimensions();
  canvas::Canvas c(w, h);
  canvas::Context ctx(c);
  FV_TRY(a.service->RenderPage(ctx, t, page, a.Record(), a.options));
  return c;
}

// "X,Y": a pixel column and row.
base::Result<std::pair<int, int>> pixelArg(const std::string& s) {
  // The split is at the first comma; anything after it, a second comma included, goes to intArg as
  // Y. Negative numbers pass.
  const size_t comma = s.find(',');
  if (comma == std::string::npos) return base::Unexpected(base::Errorf("--at: want X,Y, got %q", s));
  FV_ASSIGN_OR_RETURN(int x, intArg(s.substr(0, comma), "--at"));
  FV_ASSIGN_OR_RETURN(int y, intArg(s.substr(comma + 1), "--at"));
  return std::pair{x, y};
}

}  // namespace

FVDEV_OPERATION(render, page,
                "T PAGE [--data RECORD.json] [--skip-forms] [--guides] [--strict] [--font-dir DIR]... "
                "[--threads N]: draws page PAGE (from 0) of template T (JSON or .folv) and prints the "
                "replay JSON of the canvas; with N threads every drawing must agree") {
  // Collects everything except --threads and its value, for ParseRenderArgs to read.
  fvdev::Args plain;
  int threads = 1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--threads") {
      if (i + 1 >= args.size()) return fvdev::UsageError();
      FV_ASSIGN_OR_RETURN(threads, intArg(args[++i], "--threads"));
      if (threads < 1 || threads > 256) return base::Unexpected(base::Error("--threads: want 1 to 256"));
    } else {
      plain.push_back(args[i]);
    }
  }
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs a, fvdev::ParseRenderArgs(plain));
  if (a.rest.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(a.rest[0]));
  FV_ASSIGN_OR_RETURN(int page, intArg(a.rest[1], "PAGE"));

  // Every thread draws the same page of the one template object at once.
  std::vector<base::Result<std::string>> results(static_cast<size_t>(threads), std::string());
  // The results are sized before any thread starts, so the vector never moves while threads write,
  // and each thread writes only its own slot.
  std::vector<std::thread> workers;
  for (int i = 0; i < threads; ++i) {
    // The index is captured by value because the loop changes it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    workers.emplace_back([&, i] {
      auto c = drawPage(a, t, page);
      if (!c) {
        // A thread cannot return from the command, so its error waits in its slot until after the
        // join.
        results[static_cast<size_t>(i)] = base::Unexpected(c.error());
      } else {
        results[static_cast<size_t>(i)] = canvas::ReplayJson(*c);
      }
    });
  }
  for (std::thread& w : workers) w.join();
  // Slot 0 is checked for an error in the first round, which makes reading *results[0] valid in
  // that round and all later ones. With one thread the result is compared with itself.
  for (const auto& r : results) {
    if (!r) return base::Unexpected(r.error());
    if (*r != *results[0]) return base::Unexpected(base::Error("concurrent drawings of the page differ"));
  }
  out << *results[0] << "\n";
  return base::Ok();
}

FVDEV_OPERATION(render, pdf,
                "T OUT.pdf [--data RECORD.json] [--skip-forms] [--guides] [--strict] [--font-dir DIR]...: "
                "every page of T drawn and written as a PDF file (no later stage)") {
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs a, fvdev::ParseRenderArgs(args));
  if (a.rest.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(a.rest[0]));
  // The writer below takes its first page size from pages[0], so a template without pages has to
  // stop here.
  if (t.Pages.empty()) return base::Unexpected(base::Error("template has no pages"));
  std::vector<canvas::Canvas> pages;
  for (int i = 0; i < static_cast<int>(t.PageCount()); ++i) {
    // All pages are drawn before the writer exists, so a page that fails to draw ends the command
    // with no PDF begun.
    FV_ASSIGN_OR_RETURN(canvas::Canvas c, drawPage(a, t, i));
    pages.push_back(std::move(c));
  }
  canvas::pdfwriter::StringOutput mem;
  FV_TRY(base::Guard("PDF writing", [&]() -> base::Status {
    // The null pointer stands in the place of the options, so none are set here. The constructor
    // gets the first page's size, which is why NewPage starts with the second.
    canvas::pdfwriter::PDF doc(mem, nullptr, pages[0].W, pages[0].H);
    for (size_t i = 0; i < pages.size(); ++i) {
      if (i > 0) doc.NewPage(pages[i].W, pages[i].H);
      pages[i].RenderTo(doc);
    }
    return doc.Close();
  }));
  // Reached only when Close succeeded, so OUT is not replaced by a partial document.
  return base::WriteFileAtomic(a.rest[1], mem.Bytes());
}

FVDEV_OPERATION(render, png,
                "T PAGE DPI OUT.png [--data RECORD.json] [--skip-forms] [--guides] [--strict] "
                "[--font-dir DIR]... [--at X,Y]...: page PAGE rasterised at DPI; prints "
                "{\"width\",\"height\",\"at\":[[R,G,B,A]...]} (premultiplied pixels)") {
  // Collects everything except the --at pairs. These may be repeated, and their pixels are
  // reported in the order given.
  fvdev::Args plain;
  std::vector<std::pair<int, int>> at;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--at") {
      if (i + 1 >= args.size()) return fvdev::UsageError();
      FV_ASSIGN_OR_RETURN(auto p, pixelArg(args[++i]));
      at.push_back(p);
    } else {
      plain.push_back(args[i]);
    }
  }
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs a, fvdev::ParseRenderArgs(plain));
  if (a.rest.size() != 4) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(a.rest[0]));
  FV_ASSIGN_OR_RETURN(int page, intArg(a.rest[1], "PAGE"));
  FV_ASSIGN_OR_RETURN(double dpi, fvgeom::Number(a.rest[2]));
  // Written as a negated comparison so that NaN is refused too: NaN <= 0 would be false and let it
  // through. Exactly 2400 is accepted.
  if (!(dpi > 0) || dpi > 2400) return base::Unexpected(base::Error("DPI: want a number above 0, at most 2400"));
  FV_ASSIGN_OR_RETURN(canvas::Canvas c, drawPage(a, t, page));
  FV_ASSIGN_OR_RETURN(canvas::Image img, base::Guard("rasterising", [&] {
                        return canvas::raster::Draw(c, canvas::Resolution::DPI(dpi));
                      }));
  FV_ASSIGN_OR_RETURN(std::string png, platform::image::EncodePNG(img));
  // The file is written before the JSON is printed, so a printed line means the image was written.
  FV_TRY(base::WriteFileAtomic(a.rest[3], png));
  out << base::JsonCompact(fvdev::RasterJson(img, at)) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(render, color, "TEXT: the colour text read as [R,G,B,A] (not premultiplied)") {
  if (args.size() != 1) return fvdev::UsageError();
  // parseColor returns a plain colour and no status, so unreadable text cannot be reported as an
  // error here.
  const pdf::NRGBA c = pdf::parseColor(args[0]);
  out << base::JsonCompact(Json::array({c.R, c.G, c.B, c.A})) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(render, font_style, "WEIGHT STYLE: the drawing engine's font style number") {
  if (args.size() != 2) return fvdev::UsageError();
  // Only the weight and the style are set; the other fields keep their defaults.
  models::Style s;
  s.FontWeight = args[0];
  s.FontStyle = args[1];
  out << pdf::fontStyleFor(s).v << "\n";
  return base::Ok();
}

FVDEV_OPERATION(render, value, "JSON: the value text form of a JSON value (plain text)") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Json j, base::ParseJson(args[0], fvdev::kMaxRecordBytes));
  out << pdf::valueText(base::ValueFromJson(j)) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(render, field, "RECORD.json PATH: the record's value at a dotted path ({\"found\",\"text\"})") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(base::Record r, fvdev::ReadRecordFile(args[0]));
  // The raw lookup decides "found" and a second lookup gives the text, so a present field whose
  // text is empty can be told from a missing one.
  const bool found = pdf::getFieldValueRaw(&r, args[1]).has_value();
  out << base::JsonCompact(Json{{"found", found}, {"text", pdf::getFieldValue(&r, args[1])}}) << "\n";
  return base::Ok();
}

}  // namespace folivant
