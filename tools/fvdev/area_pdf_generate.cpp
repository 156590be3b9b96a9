// fvdev pdf generate / preview / single-page / link-rect: the generation
// pipeline through the PDF service.
#include <filesystem>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/files.h"
#include "base/float_format.h"
#include "base/float_parse.h"
#include "base/quote.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "fvdev.h"
#include "pdf/service/generator.h"
#include "render_args.h"

namespace folivant {
namespace fs = std::filesystem;
namespace {

// A service over the chosen font folders whose generator is the pipeline,
// calling `observer` at each step.
std::unique_ptr<pdf::Service> pipelineService(fvdev::RenderArgs& ra, pdf::StageObserver observer = {}) {
  // The options hold the font index as a pointer taken from `ra`. The operations below declare
  // `ra` before the service, so it is destroyed after the service. With the default empty
  // observer, as in preview and single_page, no caller hears the steps.
  return pdf::NewService({.FontIndex = ra.fonts.index, .Generator = pdf::PipelineGeneratorFactory(std::move(observer))});
}

// The range is checked before the cast, so 2147483648 is refused instead of turning into a
// negative int. Text that is no number at all gets the same error, with the argument quoted.
base::Result<int> intArg(const std::string& s) {
  auto n = base::ParseInt(s);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return base::Unexpected(base::Errorf("invalid number %q", s));
  return static_cast<int>(*n);
}

// Only the syntax is checked here; sign and size are left to the caller, since positions and
// rotations may well be negative.
base::Result<double> numberArg(const std::string& s) {
  auto n = base::ParseFloat(s);
  if (!n) return base::Unexpected(base::Errorf("invalid number %q", s));
  return *n;
}

// Width and height of a PNG from its header (0, 0 when too short).
std::pair<uint32_t, uint32_t> pngSize(std::string_view png) {
  // A PNG starts with an 8-byte signature, then the IHDR chunk's length and type (8 bytes), then
  // width at 16 and height at 20. Reading up to byte 23 therefore needs 24 bytes.
  if (png.size() < 24) return {0, 0};
  // Reads four bytes, highest first: 00 00 03 20 gives 3 * 256 + 32 = 800. Each char goes through
  // uint8_t first, because a signed char of 0x80 or more would otherwise carry its sign into the
  // upper bits.
  auto be = [&](size_t at) {
    return (uint32_t{static_cast<uint8_t>(png[at])} << 24) | (uint32_t{static_cast<uint8_t>(png[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(png[at + 2])} << 8) | uint32_t{static_cast<uint8_t>(png[at + 3])};
  };
  return {be(16), be(20)};
}

}  // namespace

FVDEV_OPERATION(pdf, generate,
                "TEMPLATE OUT.pdf [--data R] [--memory] [--optimize] [--color-mode M] [--cancel-at STAGE] "
                "[--spoil-at STAGE] [--font-dir DIR]...: the export through the service (GeneratePDFFile; "
                "--memory: GeneratePDF's bytes) with the steps it announced (\"stages\") and its warnings "
                "(\"warnings\", when any); STAGE page-N, forms, optimize, cmyk or annotations cancels during "
                "that step; --spoil-at empties the staged document as that step starts, to try a step that "
                "fails") {
  // ParseRenderArgs takes the options shared with the other render operations and leaves
  // everything else in ra.rest, which the loop below sorts into paths and this operation's own
  // options.
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs ra, fvdev::ParseRenderArgs(args));
  std::vector<std::string> pos;
  bool memory = false;
  std::string cancelAt;
  std::string spoilAt;
  fs::path spoilDir;
  exportjob::RenderOptions options;
  for (size_t i = 0; i < ra.rest.size(); ++i) {
    const std::string& a = ra.rest[i];
    if (a == "--memory") {
      memory = true;
    } else if (a == "--optimize") {
      options.Optimize = true;
    } else if ((a == "--color-mode" || a == "--cancel-at") && i + 1 < ra.rest.size()) {
      (a == "--color-mode" ? options.ColorMode : cancelAt) = ra.rest[++i];
    } else if (a == "--spoil-at" && i + 1 < ra.rest.size()) {
      spoilAt = ra.rest[++i];
    } else if (a.starts_with("--")) {
      // An option that needs a value but stands last also ends here, because the branches above
      // require a following argument.
      return base::Unexpected(fvdev::UsageError());
    } else {
      pos.push_back(a);
    }
  }
  if (pos.size() != 2) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(pos[0]));
  // The observer below captures this context and the other locals by reference, so they are all
  // declared before the service that holds it.
  base::CancelableContext ctx = base::WithCancel(base::Context::Background());
  std::vector<std::string> stages;
  auto svc = pipelineService(ra, [&](std::string_view stage) {
    // Recorded before cancelling or spoiling, so the list already holds the step at which either
    // happens.
    stages.emplace_back(stage);
    if (!cancelAt.empty() && stage == cancelAt) ctx.cancel();
    if (!spoilAt.empty() && stage == spoilAt) {
      // Every staged document of the export lies beside the output.
      std::error_code ec;
      // spoilDir is read when the step starts, not when the lambda is made, which is why it can be
      // filled in after the service is built.
      for (const auto& e : fs::directory_iterator(spoilDir, ec)) {
        // The match is by name prefix alone, so every staged file in the output's folder is
        // emptied, whichever run it belongs to.
        if (e.path().filename().string().starts_with(".folivant-")) fs::resize_file(e.path(), 0, ec);
      }
    }
  });
  // Reads `stages` when called, so it must run after generation. Two steps give
  // ["page-1","forms"], and no step gives [].
  const auto stageList = [&] {
    std::string list = "[";
    for (size_t i = 0; i < stages.size(); ++i) list += (i > 0 ? "," : "") + base::Quote(stages[i]);
    return list + "]";
  };
  if (memory) {
    FV_ASSIGN_OR_RETURN(std::string bytes, svc->GeneratePDF(t, ra.Record(), options));
    // Reached only when generation succeeded; a failed run returns above and leaves the output
    // path untouched.
    FV_TRY(base::WriteFileAtomic(pos[1], bytes));
    out << "{\"path\":" << base::Quote(pos[1]) << ",\"bytes\":" << bytes.size() << ",\"stages\":" << stageList()
        << "}\n";
    return base::Ok();
  }
  // The path is made absolute first because a bare "out.pdf" has an empty parent path. It must be
  // set before the export starts, since the observer uses it during the call.
  spoilDir = fs::absolute(pos[1]).parent_path();
  // This call takes the context, so cancelling it in the observer can reach the running export. An
  // error returns here, before any part of the record is printed.
  FV_ASSIGN_OR_RETURN(exportjob::ExportOutcome outcome, svc->GeneratePDFFileContext(ctx.ctx, pos[1], t, ra.Record(), options));
  out << "{\"path\":" << base::Quote(pos[1]) << ",\"stages\":" << stageList();
  // The key is left out altogether when there are no warnings, so readers must not expect an empty
  // list.
  if (const std::vector<std::string> warnings = outcome.AllWarnings(); !warnings.empty()) {
    out << ",\"warnings\":[";
    for (size_t i = 0; i < warnings.size(); ++i) out << (i > 0 ? "," : "") << base::Quote(warnings[i]);
    out << "]";
  }
  out << "}\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, preview,
                "TEMPLATE PAGE W H OUT.png [--data R] [--font-dir DIR]...: the page preview "
                "({\"width\",\"height\",\"bytes\"})") {
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs ra, fvdev::ParseRenderArgs(args));
  if (ra.rest.size() != 5) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(ra.rest[0]));
  // All three numbers are checked before the service is built, so a bad one costs no rendering.
  FV_ASSIGN_OR_RETURN(int page, intArg(ra.rest[1]));
  FV_ASSIGN_OR_RETURN(int w, intArg(ra.rest[2]));
  FV_ASSIGN_OR_RETURN(int h, intArg(ra.rest[3]));
  auto svc = pipelineService(ra);
  FV_ASSIGN_OR_RETURN(std::string png, svc->GeneratePagePreview(t, ra.Record(), page, w, h));
  FV_TRY(base::WriteFileAtomic(ra.rest[4], png));
  // The size is read back from the image itself rather than repeated from W and H, so the record
  // shows what was really produced.
  const auto [pw, ph] = pngSize(png);
  out << "{\"width\":" << pw << ",\"height\":" << ph << ",\"bytes\":" << png.size() << "}\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, single_page,
                "TEMPLATE PAGE OUT.pdf [--data R] [--font-dir DIR]...: page PAGE (from 0) as a one-page PDF") {
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs ra, fvdev::ParseRenderArgs(args));
  if (ra.rest.size() != 3) return base::Unexpected(fvdev::UsageError());
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(ra.rest[0]));
  // Only the syntax and the int range are checked here; whether the template has such a page is
  // left to the service.
  FV_ASSIGN_OR_RETURN(int page, intArg(ra.rest[1]));
  auto svc = pipelineService(ra);
  FV_ASSIGN_OR_RETURN(std::string bytes, svc->GenerateSinglePage(t, page, ra.Record()));
  FV_TRY(base::WriteFileAtomic(ra.rest[2], bytes));
  out << "{\"path\":" << base::Quote(ra.rest[2]) << ",\"bytes\":" << bytes.size() << "}\n";
  return base::Ok();
}

FVDEV_OPERATION(pdf, link_rect,
                "X Y W H ROTATION PAGE_HEIGHT: an element's link rectangle [x0,y0,x1,y1] in mm") {
  if (args.size() != 6) return base::Unexpected(fvdev::UsageError());
  double v[6];
  for (size_t i = 0; i < 6; ++i) {
    // The macro returns from the whole operation at the first bad number, so the element below is
    // built from six good values.
    FV_ASSIGN_OR_RETURN(v[i], numberArg(args[i]));
  }
  models::Element e;
  // Only position, size and rotation are set; the element's other fields keep their defaults.
  e.Position = {v[0], v[1]};
  e.Size = {v[2], v[3]};
  e.Rotation = v[4];
  const std::array<double, 4> r = pdf::linkAnnotationRect(e, v[5]);
  out << "[";
  for (size_t i = 0; i < 4; ++i) {
    // Shown to nine decimals: the rotation's rounding noise is no part of the answer.
    const double shown = std::round(r[i] * 1e9) / 1e9;
    // A tiny negative value such as -1e-12 is scaled to -0.001, rounds to -0 and stays -0 after
    // the division. It compares equal to 0, so plain 0.0 is printed in its place.
    out << (i ? "," : "") << base::FormatFloatV(shown == 0 ? 0.0 : shown);
  }
  out << "]\n";
  return base::Ok();
}

}  // namespace folivant
