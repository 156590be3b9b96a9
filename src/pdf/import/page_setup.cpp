// The import's page set-up (see page_setup.h).
#include "pdf/import/page_setup.h"

namespace folivant::pdf {

// The box comes from the attributes alone, the user unit from the document and the page
// dictionary, so the two are joined here.
PageGeometry importPageGeometry(const platform::pdf::Document& doc, const platform::pdf::PageAttributes& attrs,
                                UserUnitCache* userUnits) {
  PageGeometry geometry = visiblePageGeometry(&attrs);
  const double u = pageUserUnit(&doc, &attrs.Dict, userUnits);
  if (u != 1) {
    // Size and base matrix take the same factor, so content and page box grow together: with u =
    // 2, a 612 by 792 page becomes 1224 by 1584.
    geometry.Base = multiplyMatrix(geometry.Base, {u, 0, 0, u, 0, 0});
    geometry.Width *= u;
    geometry.Height *= u;
  }
  return geometry;
}

contentResources importPageResources(const platform::pdf::Document& doc, const platform::pdf::PageAttributes* attrs,
                                     const PageGeometry& geometry, std::shared_ptr<const HiddenGroups> hidden,
                                     std::shared_ptr<FormCache> forms) {
  contentResources resources;
  resources.budget = std::make_shared<PageWorkBudget>();
  // The size already carries the user unit, which puts the box in the same scaled space as
  // geometry.Base.
  resources.defaultClip = resources.pageBox = PDFBox{0, 0, geometry.Width, geometry.Height};
  // Without attributes the result still has a budget and a page box, but no tables and no
  // resolver.
  if (attrs == nullptr) return resources;
  auto tables = readResourceTables(doc, std::make_shared<const platform::pdf::Value>(attrs->Resources), hidden.get(),
                                   forms.get());
  resources.fonts = tables->fonts;
  resources.metrics = tables->metrics;
  resources.oc = tables->oc;
  resources.extGStates = tables->extGStates;
  resources.colorSpaces = tables->colorSpaces;
  resources.shadings = tables->shadings;
  resources.patterns = tables->patterns;
  // `hidden` and `forms` are moved from here, so this must stay after readResourceTables, which
  // borrows both by raw pointer.
  resources.resolver =
      makeXObjectResolver(doc, attrs->Resources, std::move(hidden), 0, std::move(forms), resources.budget, tables);
  return resources;
}

}  // namespace folivant::pdf
