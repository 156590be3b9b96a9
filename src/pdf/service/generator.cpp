// The export pipeline: the in-memory and the file path, page drawing into
// the document writer, destinations and links.
#include "pdf/service/generator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "applog/applog.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/record_notes.h"
#include "base/staging_files.h"
#include "canvas/canvas.h"
#include "canvas/context.h"
#include "canvas/pdfwriter/pdf.h"
#include "exportjob/export_outcome.h"
#include "exportjob/render_options.h"
#include "pdf/content/debug_log.h"
#include "pdf/output/cmyk.h"
#include "pdf/output/producer.h"
#include "pdf/service/acroform.h"
#include "pdf/service/form_metadata_writer.h"
#include "platform/pdf/annotations.h"
#include "template/template.h"

namespace folivant::pdf {
namespace {

// Turns a template and an optional record into a finished PDF file. GenerateStaged checks the
// template, draws its pages into a first staging file, then walks the stage table, where each
// stage that has work writes a new file from the current one and the old file is removed. The
// outcome gathers warnings and notes along the way and ends up naming the last file. Generate runs
// the same path in a temporary folder and returns the bytes. Stage order matters: encryption and
// the signature must follow every change to the content.
constexpr std::string_view kCreator = "Folivant";

// Form fields stay out of the page drawing because the forms stage adds them to the finished file
// as real fields.
PageRenderOptions exportOptions() { return {.SkipFormFields = true, .DrawGuides = false, .Strict = true}; }

// Holds an error once the context has ended and is empty before that.
std::optional<base::Error> canceled(const base::Context& ctx) { return ctx.Err(); }

// Ends a debug timing on every way out.
struct Timing {
  applog::DebugDone done;
  ~Timing() {
    if (done) done();
  }
  // Clearing done keeps the destructor from reporting the same timing a second time. An early
  // return that skips this call is still timed, by the destructor.
  void end() {
    if (done) done();
    done = nullptr;
  }
};

}  // namespace

namespace {

applog::Attrs generateAttrs(const tmpl::Template& t) {
  return {{"pages", applog::AttrValue(t.PageCount())}, {"elements", applog::AttrValue(templateElementCount(t))}};
}

// The CMYK converter's findings: in the debug log as ever, and to the user
// as warnings of the export.
void takeWarnings(const ColorConversionReport& report, std::vector<std::string>& warnings) {
  for (const std::string& w : report.Warnings) {
    DebugLog("[CMYK] %s", w);
    warnings.push_back(base::Sprintf("CMYK conversion: %s", w));
  }
}

}  // namespace

// ---- small pieces ---------------------------------------------------------------------

base::Result<const tmpl::Template*> preparedTemplate(const tmpl::Template* t) {
  // A missing template and one without pages get separate messages. On success the caller's own
  // pointer comes back, not a copy, so the template must outlive its use.
  if (t == nullptr) return base::Unexpected(base::Error("template is nil"));
  if (t->Pages.empty()) return base::Unexpected(base::Error("template has no pages"));
  return t;
}

std::array<double, 4> linkAnnotationRect(const models::Element& e, double pageHeight) {
  // Element positions count down from the page's top, PDF positions up from its bottom. On a 297
  // high page, an element at Y 20 with height 10 runs from 267 to 277.
  const double left = e.Position.X, right = e.Position.X + e.Size.Width;
  const double bottom = pageHeight - e.Position.Y - e.Size.Height, top = pageHeight - e.Position.Y;
  if (e.Rotation == 0) return {left, bottom, right, top};
  // The sign flips with the y axis: a clockwise turn in page coordinates is a negative angle when
  // y points up.
  const double theta = -e.Rotation * M_PI / 180;
  const double cx = (left + right) / 2, cy = (bottom + top) / 2;
  const double c = std::cos(theta), s = std::sin(theta);
  // The infinities let the first corner set all four limits. The result is the upright box around
  // the turned element: 40 by 10 turned by 90 degrees gives 10 by 40 about the same centre.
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
  // Millimetres to points, 72 to the inch of 25.4 mm. Annotations are added to a finished file and
  // need points, while links go to the page writer in millimetres.
  for (double& v : r) v = v * 72 / 25.4;
  return r;
}

std::vector<double> pdfAnnotationQuads(const models::Element& e, double pageHeight) {
  std::vector<double> out;
  for (const models::AnnotationQuad& q : e.AnnotationQuads) {
    // The eight numbers are four x, y pairs, kept in their stored order with y turned to count
    // from the bottom. The point (25.4, 0) on a 297 mm page becomes (72, 841.89). The element's
    // rotation is not applied here.
    for (size_t i = 0; i < 8; i += 2) {
      out.push_back(q.Points[i] * 72 / 25.4);
      out.push_back((pageHeight - q.Points[i + 1]) * 72 / 25.4);
    }
  }
  return out;
}

std::string elementTypeCardinality(const std::vector<models::Element>& elements) {
  // A sorted map gives the types in alphabetical order whatever the element order, as in
  // "shape:3,text:3".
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
  // Hidden elements count too.
  int64_t n = 0;
  for (const models::Page& p : t.Pages) n += static_cast<int64_t>(p.Elements.size());
  return n;
}

bool isFormElement(const models::Element& e) { return isFormFieldType(e.Type); }

bool hasFormElements(const tmpl::Template& t) {
  // Visibility is not looked at, so a template whose form elements are all hidden still has the
  // forms stage announced; the stage then finds no payload and leaves the document alone.
  for (const models::Page& p : t.Pages) {
    for (const models::Element& e : p.Elements) {
      if (isFormElement(e)) return true;
    }
  }
  return false;
}

bool pageUsesBlendModes(const models::Page& page) {
  for (const models::Element& e : page.Elements) {
    // An empty mode and "normal" both mean plain drawing. One other mode on any element, hidden
    // ones included, turns the whole page into a picture.
    if (!e.Style.BlendMode.empty() && e.Style.BlendMode != "normal") return true;
  }
  return false;
}

std::string compositedPagesWarning(const std::vector<int>& pages) {
  if (pages.size() == 1) {
    return base::Sprintf("page %d is composited as one picture for its blend modes; its text cannot be selected",
                         pages[0]);
  }
  std::string list;
  for (size_t i = 0; i < pages.size(); ++i) {
    // The last number is joined with "and", the ones before it with commas: 1, 3 and 5 give "1, 3
    // and 5". The caller asks for the warning only when the list has an entry.
    if (i > 0) list += i + 1 == pages.size() ? " and " : ", ";
    list += std::to_string(pages[i]);
  }
  return base::Sprintf("pages %s are composited as pictures for their blend modes; their text cannot be selected",
                       list);
}

// ---- pages into the writer ---------------------------------------------------------------

namespace {

// The page's "page-N" destination and the links of the elements drawing
// it collected, in drawing order.
void addPageLinks(canvas::pdfwriter::PDF& pdf, const std::vector<const models::Element*>& linked, int index,
                  double pageHeight) {
  pdf.AddAnchor(base::Sprintf("page-%d", index + 1), canvas::Rect{});
  for (const models::Element* e : linked) {
    // A view into the element's own string; trimming moves the ends of the view and leaves the
    // template untouched.
    std::string_view target = e->LinkTarget;
    while (!target.empty() && std::isspace(static_cast<unsigned char>(target.front()))) target.remove_prefix(1);
    while (!target.empty() && std::isspace(static_cast<unsigned char>(target.back()))) target.remove_suffix(1);
    // A bad link costs only itself: it is logged and the page keeps its other links.
    if (base::Status ok = models::ValidateLinkTarget(target); !ok) {
      DebugLog("[PDF Export] Ignoring invalid link on element %s: %v", e->ID, ok.error());
      continue;
    }
    const std::array<double, 4> box = linkAnnotationRect(*e, pageHeight);
    pdf.AddLink(target, canvas::Rect{box[0], box[1], box[2], box[3]});
  }
}

}  // namespace

// Draws every page into one document written to out, and adds to composited the numbers, counted
// from 1, of the pages that became pictures. Each page is drawn on a canvas first and replayed
// into the writer afterwards, so a page that fails or is cancelled while drawing never reaches it.
base::Status PipelineGenerator::renderCanvasPDFContext(const base::Context& ctx, canvas::pdfwriter::Output& out,
                                                       const tmpl::Template& t, const base::Record* record,
                                                       double width, double height, const StageObserver& tell,
                                                       std::vector<int>& composited) const {
  std::unique_ptr<canvas::pdfwriter::PDF> pdf = canvas::pdfwriter::New(out, nullptr, width, height);
  pdf->SetInfo("", "", "", "", kCreator);
  // The Producer and the form round-trip record go into the writer's own
  // information dictionary: nothing is read back or rewritten to add them.
  pdf->SetProducer(producerMetadata());
  // An error in building the record ends the export before a page is drawn.
  FV_ASSIGN_OR_RETURN(std::optional<std::string> layout, formRoundTripLayout(t));
  if (layout) pdf->SetInfoString(kFormLayoutKey, *layout);
  // One renderer for the whole export, every page drawn with it.
  const Renderer r = parts.BaseRenderer.forTemplate(t);
  const int count = static_cast<int>(t.PageCount());
  for (int i = 0; i < count; ++i) {
    // Cancellation is looked at before drawing, after drawing and after writing the page, so a
    // long export stops within about one step.
    if (auto err = canceled(ctx)) return base::Unexpected(*err);
    const models::Page& page = t.Pages[static_cast<size_t>(i)];
    tell(base::Sprintf("page-%d", i + 1));
    Timing timing{applog::StartDebug("pdf.render_page",
                                     {{"page", applog::AttrValue(i + 1)},
                                      {"elements", applog::AttrValue(page.Elements.size())},
                                      {"element_types", applog::AttrValue(elementTypeCardinality(page.Elements))}})};
    canvas::Canvas c(width, height);
    canvas::Context dc(c);
    // The drawing fills this list through the options with pointers into the template. It must
    // stay alive until addPageLinks has read it.
    std::vector<const models::Element*> linked;
    PageRenderOptions options = exportOptions();
    options.Linked = &linked;
    if (base::Status st = drawTemplatePage(r, dc, t, i, record, options); !st) {
      return base::Unexpected(base::Errorf(pageUsesBlendModes(page) ? "failed to composite page %d: %w"
                                                                    : "failed to render page %d: %w",
                                           i, st.error()));
    }
    if (pageUsesBlendModes(page)) composited.push_back(i + 1);
    if (auto err = canceled(ctx)) return base::Unexpected(*err);
    // The replay and the links must both come before NewPage, since the writer adds to the page it
    // is currently on.
    c.RenderTo(*pdf);
    addPageLinks(*pdf, linked, i, height);
    timing.end();
    if (auto err = canceled(ctx)) return base::Unexpected(*err);
    // The writer starts with its first page open, so a document of n pages needs n - 1 calls and
    // ends without a blank page.
    if (i + 1 < count) pdf->NewPage(width, height);
  }
  // Closing finishes the document, so its status is part of the result and must not be dropped.
  return pdf->Close();
}

base::Status drawTemplatePage(const Renderer& r, canvas::Context& ctx, const tmpl::Template& t, int pageIndex,
                              const base::Record* record, PageRenderOptions options) {
  // The index is not checked here: callers must keep it between 0 and the page count less one.
  const models::Page& page = t.Pages[static_cast<size_t>(pageIndex)];
  const int count = static_cast<int>(t.PageCount());
  if (pageUsesBlendModes(page)) {
    // Blend modes have no vector form here: the page becomes one picture,
    // composited with the same renderer, wherever it is drawn.
    auto composited = RenderPageWithBlendModes(r, page, t.Settings, pageIndex, count, t.Name, record, options);
    // The picture is placed at the page's origin with the resolution it was composited at, which
    // gives it its size on the page.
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
  // One height serves all pages, because the page size is a setting of the template.
  const double pageHeight = t.Settings.GetDimensions().second;
  const Renderer r = parts.BaseRenderer.forTemplate(t);
  for (size_t p = 0; p < t.Pages.size(); ++p) {
    for (const models::Element* e : orderedElements(t.Pages[p])) {
      // The same order, visibility and condition tests decide here, with the same record, so a
      // hidden or failed element leaves no annotation.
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
          // A highlight without quadrilaterals fails the export, unlike a bad link, which is only
          // skipped.
          return base::Unexpected(base::Errorf("highlight %s: %w", e->ID, base::Error("missing quadrilaterals")));
        }
        a.Kind = platform::pdf::AnnotationKind::Highlight;
        // Yellow, as red, green and blue between 0 and 1.
        a.Color = std::array<double, 3>{1, 1, 0};
        a.QuadPoints = pdfAnnotationQuads(*e, pageHeight);
      } else {
        return base::Unexpected(base::Errorf("annotation %s has invalid type %q", e->ID, e->AnnotationType));
      }
      // Keys count pages from 1. The entry comes into being only with its first annotation, so an
      // empty map means there is nothing to add.
      out[static_cast<int>(p) + 1].push_back(std::move(a));
    }
  }
  return out;
}

// ---- the stages after drawing -----------------------------------------------------------

// One stage of the export after drawing. Every way of exporting walks
// kExportStages in order, announces a stage only when it applies, and the
// stage moves the document from the current staging file into a new one of
// the export's StagingFiles only when it has work.
struct PipelineGenerator::Stage {
  std::string_view name;
  // Whether the stage runs for this export.
  bool (*applies)(const tmpl::Template& t, const exportjob::RenderOptions& options, const ExportRun& run);
  // The staging file the document moved to, or none when the stage left
  // `current` as it was.
  base::Result<std::optional<std::filesystem::path>> (*run)(const StageCall& call, base::StagingFiles& staging,
                                                            const std::filesystem::path& current);
};

// What every stage of one export sees.
struct PipelineGenerator::StageCall {
  // Everything here but the record pointer is a reference into GenerateStaged's locals and
  // arguments, so a StageCall must not be kept beyond that export. Warnings added through it land
  // directly in the outcome.
  const PipelineGenerator& generator;
  const tmpl::Template& t;
  const base::Record* record;
  const exportjob::RenderOptions& options;
  const ExportRun& run;
  std::vector<std::string>& warnings;
};

namespace {

exportjob::OutputIntent intentOf(const exportjob::RenderOptions& options) {
  return options.OutputIntent.value_or(DefaultOutputIntent());
}

}  // namespace

std::optional<std::filesystem::path> optimizedStage(base::StagingFiles& staging, const std::filesystem::path& current,
                                                    std::vector<std::string>& warnings) {
  auto next = staging.createClosed(kOptimizeStagingPattern);
  // A staging file that cannot be created is handled like a failed optimisation: both end in a
  // warning, and the caller carries on with current.
  base::Status optimized = next ? platform::pdf::OptimizeFile(current, *next) : base::Status(base::Unexpected(next.error()));
  if (optimized) return *next;
  // Drops the half-written file, so a failed attempt leaves only the current document behind.
  if (next) staging.remove(*next);
  warnings.push_back(base::Sprintf("%s: %v", kOptimizeFailedWarning, optimized.error()));
  return std::nullopt;
}

// The table's order is the order of work. The signature comes last because it covers the bytes of
// the file, and a later change would break it; encryption comes just before, once the content is
// settled. The array size must match the number of entries, since a slot left over would hold null
// functions that the export then calls.
const std::array<PipelineGenerator::Stage, 6> PipelineGenerator::kExportStages = {{
    // AcroForm fields for the template's form elements.
    {"forms", [](const tmpl::Template& t, const exportjob::RenderOptions&, const ExportRun&) { return hasFormElements(t); },
     [](const StageCall& c, base::StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       // Used only to learn whether there is a field to write, before a staging file is created.
       FV_ASSIGN_OR_RETURN(std::optional<std::string> payload, acroFormPayload(&c.t, c.record));
       if (!payload) return std::nullopt;  // no visible field: nothing to add
       auto next = staging.createClosed(kFormsStagingPattern);
       if (!next) return base::Unexpected(base::Errorf("create form file: %w", next.error()));
       FV_TRY(applyAcroFormFieldsFile(c.generator.parts.BaseRenderer, staging, current, *next, c.t, c.record));
       return *next;
     }},
    // Optimisation: a failure leaves the document as it was and is named
    // in the export's warnings.
    {"optimize", [](const tmpl::Template&, const exportjob::RenderOptions& o, const ExportRun&) { return o.Optimize; },
     [](const StageCall& c, base::StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       return optimizedStage(staging, current, c.warnings);
     }},
    // CMYK conversion; only exactly "cmyk" converts.
    {"cmyk", [](const tmpl::Template&, const exportjob::RenderOptions& o, const ExportRun&) { return o.ColorMode == "cmyk"; },
     [](const StageCall& c, base::StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       auto next = staging.createClosed(kCMYKStagingPattern);
       if (!next) return base::Unexpected(base::Errorf("create CMYK conversion file: %w", next.error()));
       ColorConversionReport report;
       base::Status converted = ConvertToCMYKInto(current, *next, intentOf(c.options), &report);
       if (!converted) return base::Unexpected(base::Errorf("cmyk conversion: %w", converted.error()));
       // Findings are passed on only after a successful conversion; a failure returns its error
       // alone and ends the export.
       takeWarnings(report, c.warnings);
       return *next;
     }},
    // Comments and highlights; links were written with the pages.
    {"annotations", [](const tmpl::Template&, const exportjob::RenderOptions&, const ExportRun&) { return true; },
     [](const StageCall& c, base::StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       // Built before the staging file, so an invalid annotation fails without creating one.
       FV_ASSIGN_OR_RETURN(platform::pdf::PageAnnotations annotations,
                           c.generator.annotationRenderers(c.t, c.record));
       if (annotations.empty()) return std::nullopt;
       auto next = staging.createClosed(kAnnotationsStagingPattern);
       if (!next) return base::Unexpected(base::Errorf("create annotation file: %w", next.error()));
       base::Status added = platform::pdf::AddAnnotationsFile(current, *next, annotations);
       if (!added) return base::Unexpected(base::Errorf("add PDF annotations: %w", added.error()));
       return *next;
     }},
    // Encryption with the export's passwords and permissions.
    {"encrypt", [](const tmpl::Template&, const exportjob::RenderOptions&, const ExportRun& r) { return r.Security.enabled(); },
     [](const StageCall& c, base::StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       auto next = staging.createClosed(kSecureStagingPattern);
       if (!next) return base::Unexpected(base::Errorf("create secure export staging file: %w", next.error()));
       FV_TRY(EncryptPDFInto(current, *next, c.run.Security));
       return *next;
     }},
    // The signature, with the certificate asked for only now.
    {"sign", [](const tmpl::Template&, const exportjob::RenderOptions&, const ExportRun& r) { return static_cast<bool>(r.Signature); },
     [](const StageCall& c, base::StagingFiles& staging,
        const std::filesystem::path& current) -> base::Result<std::optional<std::filesystem::path>> {
       // Asking for the certificate can fail, so it happens before a file is created, and an
       // export that stops earlier never asks at all.
       FV_ASSIGN_OR_RETURN(SignatureOptions signature, c.run.Signature());
       auto next = staging.createClosed(kSignedStagingPattern);
       if (!next) return base::Unexpected(base::Errorf("create signed export staging file: %w", next.error()));
       FV_TRY(SignPDFFile(current, *next, signature, c.generator.parts.Timestamp));
       return *next;
     }},
}};

std::vector<std::string_view> PipelineGenerator::ExportStageNames(const tmpl::Template& t, const exportjob::RenderOptions& options,
                                                                  const ExportRun& run) {
  std::vector<std::string_view> out;
  // Uses the same tests in the same order as the export, so the names match what it announces
  // after the pages. A name means the stage applies, not that it will change the file: with no
  // other option set the list is just "annotations".
  for (const Stage& stage : kExportStages) {
    if (stage.applies(t, options, run)) out.push_back(stage.name);
  }
  return out;
}

// ---- the export ---------------------------------------------------------------------------

base::Result<exportjob::ExportOutcome> PipelineGenerator::GenerateStaged(const base::Context& ctx, base::StagingFiles& staging,
                                                                         const tmpl::Template& tin, const base::Record* record,
                                                                         const exportjob::RenderOptions& options, const ExportRun& run) {
  if (auto err = canceled(ctx)) return base::Unexpected(*err);
  FV_ASSIGN_OR_RETURN(const tmpl::Template* t, preparedTemplate(&tin));
  // Fonts are checked before a file is created or a page drawn, so a font problem costs no drawing
  // time.
  FV_TRY(parts.Fonts.ValidateExportFonts(*t));
  Timing timing{applog::StartDebug("pdf.generate_file", generateAttrs(*t))};
  // Every stage name goes to the generator's own observer first, then to the one of this export if
  // it has one.
  const auto tell = [&](std::string_view stage) {
    notify(stage);
    if (run.Stages) run.Stages(stage);
  };

  // Drawing, straight into the first staging file. What the drawing notes
  // about the record's data is gathered here, for this export's outcome.
  exportjob::ExportOutcome outcome;
  std::filesystem::path current;
  std::vector<int> composited;
  {
    // Notes are gathered for as long as this object lives, so the block around it limits it to the
    // drawing; the stages get their own further down.
    base::RecordNotes notes(&outcome.Notes);
    auto f = staging.create(kRenderStagingPattern);
    if (!f) return base::Unexpected(base::Errorf("create PDF render file: %w", f.error()));
    const auto [width, height] = t->Settings.GetDimensions();
    canvas::pdfwriter::FdOutput sink(f->fd);
    base::Status rendered = renderCanvasPDFContext(ctx, sink, *t, record, width, height, tell, composited);
    // The file is closed before the drawing's result is looked at, so a failed drawing does not
    // leak the descriptor.
    const int closed = ::close(f->fd);
    // Saved at once, because a later call may overwrite errno before the message is built.
    const int closeErr = errno;
    // The drawing's error goes first: it is the cause, where a close failure may only follow from
    // it.
    if (!rendered) return base::Unexpected(rendered.error());
    if (closed != 0) {
      return base::Unexpected(base::Errorf("close PDF render file: %w", base::PathError("close", f->path, closeErr)));
    }
    current = f->path;
  }

  // Each stage with work moves the document to a staging file of its own
  // and gives up the one before; a cancellation is honoured before every
  // stage.
  if (!composited.empty()) outcome.Warnings.push_back(compositedPagesWarning(composited));
  // Keeps a reference to outcome.Warnings, so outcome must stay in place until the stages are
  // done.
  const StageCall call{*this, *t, record, options, run, outcome.Warnings};
  // The stages note into the same outcome (form field looks that leave
  // characters out), one note per key with the drawing's.
  base::RecordNotes stageNotes(&outcome.Notes);
  for (const Stage& stage : kExportStages) {
    if (!stage.applies(*t, options, run)) continue;
    if (auto err = canceled(ctx)) return base::Unexpected(*err);
    tell(stage.name);
    FV_ASSIGN_OR_RETURN(std::optional<std::filesystem::path> next, stage.run(call, staging, current));
    // No new file means the stage had nothing to do, and the next one reads the same document.
    if (!next) continue;
    // The previous file is removed only once its successor is complete.
    staging.remove(current);
    current = std::move(*next);
  }
  // Set after the last stage, because each stage that works writes a new file and a mode given
  // earlier would go with the old one.
  FV_TRY(SetExportFileMode(current, run.Security.enabled()));
  for (const std::string& w : outcome.Warnings) DebugLog("[PDF Export] %s", w);
  outcome.File = std::move(current);
  return outcome;
}

base::Status SetExportFileMode(const std::filesystem::path& file, bool encrypted) {
  // Encrypted documents get a file mode of their own.
  const mode_t mode = encrypted ? kEncryptedExportFileMode : kExportFileMode;
  if (::chmod(file.c_str(), mode) != 0) return base::Unexpected(base::PathError("chmod", file, errno));
  return base::Ok();
}

base::Result<std::string> PipelineGenerator::Generate(const tmpl::Template& t, const base::Record* record,
                                                      exportjob::RenderOptions options) {
  // The same stages as every export, in a private folder of the temporary
  // directory; the finished document is read back as the answer.
  FV_ASSIGN_OR_RETURN(std::filesystem::path dir,
                      base::MakeTempDir(std::filesystem::temp_directory_path(), "folivant-generate-*"));
  // Declared before staging and so destroyed after it, which leaves the folder in place until the
  // staging object is finished with it.
  struct RemoveDir {
    std::filesystem::path dir;
    ~RemoveDir() {
      // The error code form keeps remove_all from throwing out of a destructor; a folder that
      // cannot be removed is left behind silently.
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } removeDir{dir};
  base::StagingFiles staging(dir);
  FV_ASSIGN_OR_RETURN(exportjob::ExportOutcome finished,
                      GenerateStaged(base::Context::Background(), staging, t, record, options, {}));
  // The bytes are read before the locals are destroyed, so the folder is still there at this point
  // and gone when the caller has the result.
  return base::ReadFile(finished.File);
}

GeneratorFactory PipelineGeneratorFactory(StageObserver observer) {
  // The observer is copied into each generator, not moved, so the factory can be called again.
  return [observer = std::move(observer)](const GeneratorParts& parts) -> std::unique_ptr<Generator> {
    return std::make_unique<PipelineGenerator>(parts, observer);
  };
}

}  // namespace folivant::pdf
