// The export pipeline: the in-memory and the file path, page drawing into
// the document writer, destinations and links.
#include "pdf/service/generator.h"

#include <optional>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "applog/applog.h"
#include "base/files.h"
#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/pdfwriter/pdf.h"
#include "pdf/content/debug_log.h"
#include "pdf/output/cmyk.h"
#include "pdf/service/acroform.h"
#include "pdf/service/form_metadata_writer.h"
#include "platform/pdf/annotations.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

constexpr std::string_view kCreator = "Folivant";

PageRenderOptions exportOptions() { return {.SkipFormFields = true, .DrawGuides = false, .Strict = true}; }

std::optional<base::Error> canceled(const base::Context& ctx) { return ctx.Err(); }

// Ends a debug timing on every way out.
struct Timing {
  applog::DebugDone done;
  ~Timing() {
    if (done) done();
  }
  void end() {
    if (done) done();
    done = nullptr;
  }
};

}  // namespace

// The staging files of one call: each made exclusively with a random name
// in the target's folder, all removed when the call returns.
class StagingFiles {
 public:
  explicit StagingFiles(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~StagingFiles() {
    for (const auto& p : made_) ::unlink(p.c_str());
  }
  StagingFiles(const StagingFiles&) = delete;
  StagingFiles& operator=(const StagingFiles&) = delete;

  // A new staging file, still open.
  base::Result<base::CreatedFile> create(std::string_view pattern) {
    FV_ASSIGN_OR_RETURN(base::CreatedFile f, base::CreateExclusive(dir_, pattern));
    made_.push_back(f.path);
    return f;
  }
  // A new staging file, created and closed at once; a failure to close
  // removes it again and answers closeContext wrapped around the cause.
  base::Result<std::filesystem::path> createClosed(std::string_view pattern, std::string_view createContext,
                                                   std::string_view closeContext) {
    auto f = create(pattern);
    if (!f) return base::Unexpected(base::Errorf("%s: %w", createContext, f.error()));
    if (::close(f->fd) != 0) {
      const int err = errno;
      remove(f->path);
      return base::Unexpected(base::Errorf("%s: %w", closeContext, base::PathError("close", f->path, err)));
    }
    return f->path;
  }
  void remove(const std::filesystem::path& p) {
    ::unlink(p.c_str());
    forget(p);
  }
  // The file is no longer ours to remove (it was renamed into place).
  void forget(const std::filesystem::path& p) { std::erase(made_, p); }

 private:
  std::filesystem::path dir_;
  std::vector<std::filesystem::path> made_;
};

namespace {

applog::Attrs generateAttrs(const tmpl::Template& t) {
  return {{"pages", applog::AttrValue(t.PageCount())}, {"elements", applog::AttrValue(templateElementCount(t))}};
}

void logWarnings(const ColorConversionReport& report) {
  for (const std::string& w : report.Warnings) DebugLog("[CMYK] %s", w);
}

}  // namespace

// ---- small pieces ---------------------------------------------------------------------

base::Result<const tmpl::Template*> preparedTemplate(const tmpl::Template* t) {
  if (t == nullptr) return base::Unexpected(base::Error("template is nil"));
  if (t->Pages.empty()) return base::Unexpected(base::Error("template has no pages"));
  return t;
}

std::array<double, 4> linkAnnotationRect(const models::Element& e, double pageHeight) {
  const double left = e.Position.X, right = e.Position.X + e.Size.Width;
  const double bottom = pageHeight - e.Position.Y - e.Size.Height, top = pageHeight - e.Position.Y;
  if (e.Rotation == 0) return {left, bottom, right, top};
  const double theta = -e.Rotation * M_PI / 180;
  const double cx = (left + right) / 2, cy = (bottom + top) / 2;
  const double c = std::cos(theta), s = std::sin(theta);
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (auto [x, y] : {std::pair{left, bottom}, {left, top}, {right, bottom}, {right, top}}) {
    const double xr = (x - cx) * c - (y - cy) * s + cx;
    const double yr = (x - cx) * s + (y - cy) * c + cy;
    x0 = std::min(x0, xr), x1 = std::max(x1, xr), y0 = std::min(y0, yr), y1 = std::max(y1, yr);
  }
  return {x0, y0, x1, y1};
}

std::array<double, 4> pdfAnnotationRect(const models::Element& e, double pageHeight) {
  std::array<double, 4> r = linkAnnotationRect(e, pageHeight);
  for (double& v : r) v = v * 72 / 25.4;
  return r;
}

std::vector<double> pdfAnnotationQuads(const models::Element& e, double pageHeight) {
  std::vector<double> out;
  for (const models::AnnotationQuad& q : e.AnnotationQuads) {
    for (size_t i = 0; i < 8; i += 2) {
      out.push_back(q.Points[i] * 72 / 25.4);
      out.push_back((pageHeight - q.Points[i + 1]) * 72 / 25.4);
    }
  }
  return out;
}

std::string elementTypeCardinality(const std::vector<models::Element>& elements) {
  std::map<std::string, int> counts;
  for (const models::Element& e : elements) ++counts[e.Type];
  std::string out;
  for (const auto& [type, n] : counts) {
    if (!out.empty()) out += ",";
    out += base::Sprintf("%s:%d", type, n);
  }
  return out;
}

int64_t templateElementCount(const tmpl::Template& t) {
  int64_t n = 0;
  for (const models::Page& p : t.Pages) n += static_cast<int64_t>(p.Elements.size());
  return n;
}

bool isFormElement(const models::Element& e) { return isFormFieldType(e.Type); }

bool hasFormElements(const tmpl::Template& t) {
  for (const models::Page& p : t.Pages) {
    for (const models::Element& e : p.Elements) {
      if (isFormElement(e)) return true;
    }
  }
  return false;
}

bool pageUsesBlendModes(const models::Page& page) {
  for (const models::Element& e : page.Elements) {
    if (!e.Style.BlendMode.empty() && e.Style.BlendMode != "normal") return true;
  }
  return false;
}

// ---- pages into the writer ---------------------------------------------------------------

namespace {

// The page's "page-N" destination and the links of the elements drawing
// it collected, in drawing order.
void addPageLinks(canvas::pdfwriter::PDF& pdf, const std::vector<const models::Element*>& linked, int index,
                  double pageHeight) {
  pdf.AddAnchor(base::Sprintf("page-%d", index + 1), canvas::Rect{});
  for (const models::Element* e : linked) {
    std::string_view target = e->LinkTarget;
    while (!target.empty() && std::isspace(static_cast<unsigned char>(target.front()))) target.remove_prefix(1);
    while (!target.empty() && std::isspace(static_cast<unsigned char>(target.back()))) target.remove_suffix(1);
    if (base::Status ok = models::ValidateLinkTarget(target); !ok) {
      DebugLog("[PDF Export] Ignoring invalid link on element %s: %v", e->ID, ok.error());
      continue;
    }
    const std::array<double, 4> box = linkAnnotationRect(*e, pageHeight);
    pdf.AddLink(target, canvas::Rect{box[0], box[1], box[2], box[3]});
  }
}

}  // namespace

base::Status PipelineGenerator::renderCanvasPDFContext(const base::Context& ctx, canvas::pdfwriter::Output& out,
                                                       const tmpl::Template& t, const base::Record* record,
                                                       double width, double height) const {
  std::unique_ptr<canvas::pdfwriter::PDF> pdf = canvas::pdfwriter::New(out, nullptr, width, height);
  pdf->SetInfo("", "", "", "", kCreator);
  // One renderer for the whole export, every page drawn with it.
  const Renderer r = parts.BaseRenderer.forTemplate(t);
  const int count = static_cast<int>(t.PageCount());
  for (int i = 0; i < count; ++i) {
    if (auto err = canceled(ctx)) return base::Unexpected(*err);
    const models::Page& page = t.Pages[static_cast<size_t>(i)];
    notify(base::Sprintf("page-%d", i + 1));
    Timing timing{applog::StartDebug("pdf.render_page",
                                     {{"page", applog::AttrValue(i + 1)},
                                      {"elements", applog::AttrValue(page.Elements.size())},
                                      {"element_types", applog::AttrValue(elementTypeCardinality(page.Elements))}})};
    canvas::Canvas c(width, height);
    canvas::Context dc(c);
    std::vector<const models::Element*> linked;
    PageRenderOptions options = exportOptions();
    options.Linked = &linked;
    if (base::Status st = drawTemplatePage(r, dc, t, i, record, options); !st) {
      return base::Unexpected(base::Errorf(pageUsesBlendModes(page) ? "failed to composite page %d: %w"
                                                                    : "failed to render page %d: %w",
                                           i, st.error()));
    }
    if (auto err = canceled(ctx)) return base::Unexpected(*err);
    c.RenderTo(*pdf);
    addPageLinks(*pdf, linked, i, height);
    timing.end();
    if (auto err = canceled(ctx)) return base::Unexpected(*err);
    if (i + 1 < count) pdf->NewPage(width, height);
  }
  return pdf->Close();
}

base::Status drawTemplatePage(const Renderer& r, canvas::Context& ctx, const tmpl::Template& t, int pageIndex,
                              const base::Record* record, PageRenderOptions options) {
  const models::Page& page = t.Pages[static_cast<size_t>(pageIndex)];
  const int count = static_cast<int>(t.PageCount());
  if (pageUsesBlendModes(page)) {
    // Blend modes have no vector form here: the page becomes one picture,
    // composited with the same renderer, wherever it is drawn.
    auto composited = RenderPageWithBlendModes(r, page, t.Settings, pageIndex, count, t.Name, record, options);
    if (!composited) return base::Unexpected(composited.error());
    ctx.DrawImage(0, 0, composited->image, composited->resolution);
    return base::Ok();
  }
  return recoverPanic(kLabelPageRendering, [&]() -> base::Status {
    return r.RenderPage(ctx, page, t.Settings, pageIndex, count, t.Name, record, &options);
  });
}

// ---- annotations -------------------------------------------------------------------------

base::Result<platform::pdf::PageAnnotations> PipelineGenerator::annotationRenderers(
    const tmpl::Template& t, const base::Record* record) const {
  platform::pdf::PageAnnotations out;
  const double pageHeight = t.Settings.GetDimensions().second;
  const Renderer r = parts.BaseRenderer.forTemplate(t);
  for (size_t p = 0; p < t.Pages.size(); ++p) {
    for (const models::Element* e : orderedElements(t.Pages[p])) {
      if (!e->Visible || e->AnnotationType.empty() || !r.elementPasses(*e, record)) continue;
      platform::pdf::Annotation a;
      a.Rect = pdfAnnotationRect(*e, pageHeight);
      a.Contents = e->AnnotationContents;
      a.Title = e->AnnotationAuthor;
      a.Name = "folivant-" + e->ID;
      if (e->AnnotationType == "comment") {
        a.Kind = platform::pdf::AnnotationKind::Text;
        a.Icon = "Comment";
      } else if (e->AnnotationType == "highlight") {
        if (e->AnnotationQuads.empty()) {
          return base::Unexpected(base::Errorf("highlight %s: %w", e->ID, base::Error("missing quadrilaterals")));
        }
        a.Kind = platform::pdf::AnnotationKind::Highlight;
        a.Color = std::array<double, 3>{1, 1, 0};
        a.QuadPoints = pdfAnnotationQuads(*e, pageHeight);
      } else {
        return base::Unexpected(base::Errorf("annotation %s has invalid type %q", e->ID, e->AnnotationType));
      }
      out[static_cast<int>(p) + 1].push_back(std::move(a));
    }
  }
  return out;
}

// ---- the post-processing stages --------------------------------------------------------

// One post-processing stage of the export, in both forms: on the document's
// bytes (the in-memory export) and from the current staging file into a new
// one (the file export). Both exports walk kExportStages in order, announce
// a stage only when it applies and run the same work in either form.
struct PipelineGenerator::Stage {
  std::string_view name;
  // Whether the stage runs for this template and these options.
  bool (*applies)(const tmpl::Template& t, const RenderOptions& options);
  // The bytes form: the document after the stage.
  base::Result<std::string> (*bytes)(const StageCall& call, std::string data);
  // The file form: the staging file the document moved to, or none when the
  // stage left `current` as it was.
  base::Result<std::optional<std::filesystem::path>> (*file)(const StageCall& call, StagingFiles& staging,
                                                             const std::filesystem::path& current);
};

// What every stage of one export sees.
struct PipelineGenerator::StageCall {
  const PipelineGenerator& generator;
  const tmpl::Template& t;
  const base::Record* record;
  const RenderOptions& options;
};

namespace {

bool always(const tmpl::Template&, const RenderOptions&) { return true; }

OutputIntent intentOf(const RenderOptions& options) {
  return options.OutputIntent.value_or(DefaultOutputIntent());
}

}  // namespace

const std::array<PipelineGenerator::Stage, 5> PipelineGenerator::kExportStages = {{
    // AcroForm fields for the template's form elements.
    {"forms", [](const tmpl::Template& t, const RenderOptions&) { return hasFormElements(t); },
     [](const StageCall& c, std::string data) -> base::Result<std::string> {
       return applyAcroFormFields(c.generator.parts, data, c.t, c.record);
     },
     [](const StageCall& c, StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       FV_ASSIGN_OR_RETURN(std::filesystem::path next,
                           staging.createClosed(kFormsStagingPattern, "create form file", "close form file"));
       FV_TRY(applyAcroFormFieldsFile(c.generator.parts, current, next, c.t, c.record));
       return next;
     }},
    // Optimisation: any failure leaves the document as it was, unreported.
    {"optimize", [](const tmpl::Template&, const RenderOptions& o) { return o.Optimize; },
     [](const StageCall&, std::string data) -> base::Result<std::string> {
       if (auto optimised = platform::pdf::Optimize(data)) return std::move(*optimised);
       return data;
     },
     [](const StageCall&, StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       auto next = staging.createClosed(kOptimizeStagingPattern, "create", "close");
       if (!next) return std::nullopt;
       if (platform::pdf::OptimizeFile(current, *next)) return *next;
       staging.remove(*next);
       return std::nullopt;
     }},
    // CMYK conversion; only exactly "cmyk" converts.
    {"cmyk", [](const tmpl::Template&, const RenderOptions& o) { return o.ColorMode == "cmyk"; },
     [](const StageCall& c, std::string data) -> base::Result<std::string> {
       ColorConversionReport report;
       auto converted = ConvertToCMYK(data, intentOf(c.options), &report);
       if (!converted) return base::Unexpected(base::Errorf("cmyk conversion: %w", converted.error()));
       logWarnings(report);
       return converted;
     },
     [](const StageCall& c, StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       FV_ASSIGN_OR_RETURN(std::filesystem::path next,
                           staging.createClosed(kCMYKStagingPattern, "create CMYK conversion file",
                                                "close CMYK conversion file"));
       ColorConversionReport report;
       base::Status converted = ConvertToCMYKFile(current, next, intentOf(c.options), &report);
       if (!converted) return base::Unexpected(base::Errorf("cmyk conversion: %w", converted.error()));
       logWarnings(report);
       return next;
     }},
    // Comments and highlights; links were written with the pages.
    {"annotations", always,
     [](const StageCall& c, std::string data) -> base::Result<std::string> {
       FV_ASSIGN_OR_RETURN(platform::pdf::PageAnnotations annotations,
                           c.generator.annotationRenderers(c.t, c.record));
       if (annotations.empty()) return data;
       auto annotated = platform::pdf::AddAnnotations(data, annotations);
       if (!annotated) return base::Unexpected(base::Errorf("add PDF annotations: %w", annotated.error()));
       return annotated;
     },
     [](const StageCall& c, StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       FV_ASSIGN_OR_RETURN(platform::pdf::PageAnnotations annotations,
                           c.generator.annotationRenderers(c.t, c.record));
       if (annotations.empty()) return std::nullopt;
       FV_ASSIGN_OR_RETURN(std::filesystem::path next,
                           staging.createClosed(kAnnotationsStagingPattern, "create annotation file",
                                                "close annotation file"));
       base::Status added = platform::pdf::AddAnnotationsFile(current, next, annotations);
       if (!added) return base::Unexpected(base::Errorf("add PDF annotations: %w", added.error()));
       return next;
     }},
    // Last: the form round-trip metadata with the Producer entry. The file
    // form writes a staging file of its own, which the export renames over
    // the target only when it is complete.
    {"metadata", always,
     [](const StageCall& c, std::string data) -> base::Result<std::string> {
       return withFormRoundTripMetadata(c.generator.parts, data, c.t, c.record);
     },
     [](const StageCall& c, StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       FV_ASSIGN_OR_RETURN(std::filesystem::path next, staging.createClosed(kRenderStagingPattern,
                                                                            "create PDF render file",
                                                                            "close PDF render file"));
       FV_TRY(withFormRoundTripMetadataFile(c.generator.parts, current, next, c.t, c.record));
       return next;
     }},
}};

std::vector<std::string_view> PipelineGenerator::ExportStageNames(const tmpl::Template& t,
                                                                  const RenderOptions& options) {
  std::vector<std::string_view> out;
  for (const Stage& stage : kExportStages) {
    if (stage.applies(t, options)) out.push_back(stage.name);
  }
  return out;
}

// ---- the in-memory export ------------------------------------------------------------------

base::Result<std::string> PipelineGenerator::Generate(const tmpl::Template& tin, const base::Record* record,
                                                      RenderOptions options) {
  FV_ASSIGN_OR_RETURN(const tmpl::Template* t, preparedTemplate(&tin));
  FV_TRY(parts.Fonts.ValidateExportFonts(*t));
  Timing timing{applog::StartDebug("pdf.generate", generateAttrs(*t))};
  const auto [width, height] = t->Settings.GetDimensions();
  canvas::pdfwriter::StringOutput sink;
  FV_TRY(renderCanvasPDFContext(base::Context::Background(), sink, *t, record, width, height));
  std::string data = sink.Take();

  const StageCall call{*this, *t, record, options};
  for (const Stage& stage : kExportStages) {
    if (!stage.applies(*t, options)) continue;
    notify(stage.name);
    FV_ASSIGN_OR_RETURN(data, stage.bytes(call, std::move(data)));
  }
  return data;
}

// ---- the file export ------------------------------------------------------------------------

base::Status PipelineGenerator::GenerateFile(const std::filesystem::path& outputPath, const tmpl::Template& t,
                                             const base::Record* record, RenderOptions options) {
  return GenerateFileContext(base::Context::Background(), outputPath, t, record, std::move(options));
}

base::Status PipelineGenerator::GenerateFileContext(const base::Context& ctx, const std::filesystem::path& outputPath,
                                                    const tmpl::Template& tin, const base::Record* record,
                                                    RenderOptions options) {
  if (auto err = canceled(ctx)) return base::Unexpected(*err);
  FV_ASSIGN_OR_RETURN(const tmpl::Template* t, preparedTemplate(&tin));
  FV_TRY(parts.Fonts.ValidateExportFonts(*t));
  Timing timing{applog::StartDebug("pdf.generate_file", generateAttrs(*t))};

  std::filesystem::path dir = outputPath.parent_path();
  if (dir.empty()) dir = ".";
  StagingFiles staging(dir);

  // Render.
  std::filesystem::path current;
  {
    auto f = staging.create(kRenderStagingPattern);
    if (!f) return base::Unexpected(base::Errorf("create PDF render file: %w", f.error()));
    const auto [width, height] = t->Settings.GetDimensions();
    canvas::pdfwriter::FdOutput sink(f->fd);
    base::Status rendered = renderCanvasPDFContext(ctx, sink, *t, record, width, height);
    const int closed = ::close(f->fd);
    const int closeErr = errno;
    if (!rendered) return rendered;
    if (closed != 0) {
      return base::Unexpected(base::Errorf("close PDF render file: %w", base::PathError("close", f->path, closeErr)));
    }
    current = f->path;
  }

  // Each stage moves the document to a staging file of its own; a
  // cancellation is honoured before every stage.
  const StageCall call{*this, *t, record, options};
  for (const Stage& stage : kExportStages) {
    if (!stage.applies(*t, options)) continue;
    if (auto err = canceled(ctx)) return base::Unexpected(*err);
    notify(stage.name);
    FV_ASSIGN_OR_RETURN(std::optional<std::filesystem::path> next, stage.file(call, staging, current));
    if (next) current = std::move(*next);
  }

  // The last stage wrote a staging file of its own: renamed over the target
  // only now that it is complete, the target never holds a partial file.
  if (::chmod(current.c_str(), 0644) != 0) return base::Unexpected(base::PathError("chmod", current, errno));
  if (::rename(current.c_str(), outputPath.c_str()) != 0) {
    return base::Unexpected(base::PathError("rename", outputPath, errno));
  }
  staging.forget(current);  // it is the target now
  return base::Ok();
}

GeneratorFactory PipelineGeneratorFactory(StageObserver observer) {
  return [observer = std::move(observer)](const GeneratorParts& parts) -> std::unique_ptr<Generator> {
    return std::make_unique<PipelineGenerator>(parts, observer);
  };
}

}  // namespace folivant::pdf
