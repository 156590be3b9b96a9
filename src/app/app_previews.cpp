// Page previews and the export preflight. Previews render stored templates
// as PNG data URLs through the PDF service; at most two render at once (the
// App's preview slots), and every way out of a preview gives its slot back.
// The preflight reports fonts that would be substituted or are missing and
// images without print resolution; those are findings, never failures.
#include <cmath>

#include "app/app.h"
#include "app/internal/background_tasks.h"
#include "app/template_ops.h"
#include "base/bytes.h"
#include "base/json_value.h"
#include "pdf/service/service.h"
#include "template/package_fonts.h"
#include "template/repository.h"

namespace folivant::app {

// Each successful take needs exactly one releasePreviewSlot. generatePreview leaves that to
// PreviewSlotGuard instead of calling it on each return path.
base::Status TemplatesTopic::takePreviewSlot(const base::Context& ctx) { return app_.background_->takePreviewSlot(ctx); }

void TemplatesTopic::releasePreviewSlot() { app_.background_->releasePreviewSlot(); }

// Scales the page so that its longer edge gets longSide pixels and the other keeps the proportion.
// For 210 x 297 mm and 1000 the divisor is 297: the width is 210 * 1000 / 297 = 707.07, rounded to
// 707, giving {707, 1000}. A landscape page gives {1000, 707}.
std::pair<int, int> previewBox(int longSide, double widthMM, double heightMM) {
  if (longSide < 1) longSide = kPreviewLongSide;
  const double side = static_cast<double>(longSide);
  // std::round rounds halves away from zero.
  if (!(widthMM > 0) || !(heightMM > 0) || !std::isfinite(widthMM) || !std::isfinite(heightMM)) {
    // Without usable dimensions the box is upright with sides of 1 to the square root of 2, so
    // 1000 gives {707, 1000}. The negated comparisons above also send NaN here, as every
    // comparison with NaN is false.
    return {static_cast<int>(std::round(side / 1.4142135623730951)), longSide};
  }
  const double m = std::max(widthMM, heightMM);
  // The lower bound of 1 keeps a very narrow page from losing a side: 1 x 5000 mm at 1000 gives
  // 0.2, which would round to 0 pixels.
  auto scaled = [&](double v) { return std::max(1, static_cast<int>(std::round(v * side / m))); };
  return {scaled(widthMM), scaled(heightMM)};
}

// Looks for a dot in the last path element alone, so "v1.2/report" has no extension. Any dot there
// counts, even a leading or final one, and a path ending in a separator gives false.
bool hasFileExtension(std::string_view path) {
  const auto sep = path.find_last_of("/\\");
  const std::string_view last = sep == std::string_view::npos ? path : path.substr(sep + 1);
  return last.find('.') != std::string_view::npos;
}

base::Json TemplatePreflightReportToJson(const TemplatePreflightReport& r) {
  base::Json out = base::Json::object();
  out["fonts"] = pdf::FontSubstitutionsToJson(r.Fonts);
  out["images"] = pdf::ImageResolutionWarningsToJson(r.Images);
  return out;
}

// ---- previews -------------------------------------------------------------------------

namespace {

// Shared by all four preview calls. With catalogue set, data is ignored and the template is shown
// with sample data or with none.
base::Result<std::string> generatePreview(App& app, std::string_view templateID, const base::Record* data,
                                          int pageIndex, int longSide, bool catalogue) {
  // The repository and the service are checked before a slot is taken, so a call that cannot
  // succeed does not hold up other previews.
  FV_TRY(app.core().requireTemplateRepo());
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, app.core().requirePDFService());
  if (auto st = app.templates().takePreviewSlot(app.ctx()); !st) {
    return base::Unexpected(app.core().boundary("generate_preview", st.error()));
  }
  // Created after the take has succeeded, so a refused take gives nothing back. It lives to the
  // end of the function and so covers loading, rendering and encoding.
  PreviewSlotGuard slot(app.templates());
  // The steps sit in a lambda so that their early returns all meet at one place, where boundary is
  // applied once.
  auto run = [&]() -> base::Result<std::string> {
    FV_ASSIGN_OR_RETURN(tmpl::Template t, app.templates().loadTemplateForPDF(templateID));
    // Declared outside the branch because record may point to it until the page is rendered.
    base::Record sample;
    const base::Record* record = data;
    if (catalogue) {
      // A template that is not built in keeps the null record; a built-in one gets sample data in
      // its own locale.
      record = nullptr;
      if (t.Builtin) {
        FV_ASSIGN_OR_RETURN(sample, tmpl::BuiltinPreviewData(t.Locale));
        record = &sample;
      }
    }
    const auto [widthMM, heightMM] = t.Settings.GetDimensions();
    const auto [w, h] = previewBox(longSide, widthMM, heightMM);
    FV_ASSIGN_OR_RETURN(std::string png, svc->GeneratePagePreview(t, record, pageIndex, w, h));
    return std::string(kPNGDataURLPrefix) + base::Base64Encode(png);
  };
  auto r = run();
  if (!r) return base::Unexpected(app.core().boundary("generate_preview", r.error()));
  return r;
}

}  // namespace

base::Result<std::string> TemplatesTopic::GeneratePreview(std::string_view templateID, const base::Record& data) {
  return generatePreview(app_, templateID, &data, 0, kPreviewLongSide, false);
}

base::Result<std::string> TemplatesTopic::GeneratePagePreview(std::string_view templateID, const base::Record& data,
                                                   int pageIndex) {
  return generatePreview(app_, templateID, &data, pageIndex, kPreviewLongSide, false);
}

base::Result<std::string> TemplatesTopic::GenerateCatalogPagePreview(std::string_view templateID, int pageIndex) {
  return generatePreview(app_, templateID, nullptr, pageIndex, kCatalogPreviewLongSide, true);
}

// Differs from GenerateCatalogPagePreview in two values: the page is fixed at index 0 and the long
// side is kThumbnailLongSide.
base::Result<std::string> TemplatesTopic::GenerateThumbnail(std::string_view templateID) {
  return generatePreview(app_, templateID, nullptr, 0, kThumbnailLongSide, true);
}

// ---- preflight --------------------------------------------------------------------------

base::Result<std::vector<pdf::ImageResolutionWarning>> TemplatesTopic::CheckTemplateImages(std::string_view templateID,
                                                                               double minDPI) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  auto t = repo->Load(templateID);
  if (!t) return base::Unexpected(app_.boundary("check_template_images", t.error()));
  // Works from the template alone, so this check does not ask for the PDF service.
  return pdf::CheckImageResolution(&*t, minDPI);
}

base::Result<std::vector<pdf::FontSubstitution>> TemplatesTopic::CheckTemplateFonts(std::string_view templateID) {
  FV_TRY(app_.requireTemplateRepo());
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, app_.requirePDFService());
  // Loaded the same way as for a preview, so the check judges the template as the renderer gets
  // it.
  auto t = loadTemplateForPDF(templateID);
  if (!t) return base::Unexpected(app_.boundary("check_template_fonts", t.error()));
  return svc->CheckTemplateFonts(&*t);
}

// Changes the caller's template: the font bundle, the referenced fonts and the imported fonts are
// attached to t itself and stay there after the call.
base::Result<TemplatePreflightReport> TemplatesTopic::CheckTemplateForExport(tmpl::Template* t, double minDPI, bool portable) {
  FV_ASSIGN_OR_RETURN(tmpl::Repository * repo, app_.requireTemplateRepo());
  FV_ASSIGN_OR_RETURN(pdf::Service * svc, app_.requirePDFService());
  auto run = [&]() -> base::Result<TemplatePreflightReport> {
    if (t == nullptr) return base::Unexpected(errInvalidInput("template is required"));
    // The record from the interface carries no font bundle; the stored copy
    // lends it one. A template never saved goes on without.
    if (auto stored = repo->Load(t->ID)) {
      t->SetFontBundle(stored->FontBundle());
    } else if (!base::Is(stored.error(), tmpl::ErrTemplateNotFound)) {
      // Only "not found" may pass. Any other load error ends the check, since the report could
      // otherwise blame fonts that the stored copy does have.
      return base::Unexpected(stored.error());
    }
    // A font the package lacks is a finding of the font check below.
    if (auto st = repo->AttachReferencedFonts(t); !st && !base::Is(st.error(), tmpl::ErrPackageFontMissing)) {
      return base::Unexpected(st.error());
    }
    // Has to run before the font check, which would otherwise judge the template without these
    // fonts.
    FV_TRY(bindImportedFonts(t));
    TemplatePreflightReport report;
    report.Fonts = portable ? svc->CheckPortableTemplateFonts(t) : svc->CheckTemplateFonts(t);
    report.Images = pdf::CheckImageResolution(t, minDPI);
    return report;
  };
  auto r = run();
  if (!r) return base::Unexpected(app_.boundary("check_template_for_export", r.error()));
  return r;
}

}  // namespace folivant::app
