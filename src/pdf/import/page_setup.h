// How the import sets a page up before it reads the page's content: the
// geometry the page is imported at and the resources its content stream is
// interpreted with. The import's page loop calls these, and so does every
// tool that reads one page as the import reads it, so that both see the
// same colours, shadings, patterns, graphics states, fonts and forms.
//
//   PageGeometry g = importPageGeometry(doc, attrs);
//   contentResources res = importPageResources(doc, &attrs, g, hiddenOCGs(doc),
//                                              std::make_shared<FormCache>(importPaintTableReaders()));
//   ContentRecords r = parseContentStreamCTM(content, nullptr, order, 0, res, g.Base);
//
// Thread safety: no state of its own; the resources hold `doc` and `forms`,
// and are used by the one thread that uses the document.
#pragma once

#include <memory>

#include "pdf/content/optional_content.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/xobjects.h"
#include "platform/pdf/document.h"

namespace folivant::pdf {

// The page's visible box (visiblePageGeometry) with its user unit applied
// to the size and to the base matrix. A caller reading many pages passes
// `userUnits`, so that the page tree's user units are read once.
PageGeometry importPageGeometry(const platform::pdf::Document& doc, const platform::pdf::PageAttributes& attrs,
                                UserUnitCache* userUnits = nullptr);

// The resources a page's content is interpreted with: a work budget of its
// own, shared by every form the page draws, and the page box as the default
// clip; with page attributes, the tables of the page's resource dictionary
// (fonts, metrics, optional content, graphics states, colour spaces,
// shadings, patterns), read through `forms`, and a resolver of its forms.
// `doc` and `forms` must outlive the resources.
contentResources importPageResources(const platform::pdf::Document& doc, const platform::pdf::PageAttributes* attrs,
                                     const PageGeometry& geometry, std::shared_ptr<const HiddenGroups> hidden,
                                     std::shared_ptr<FormCache> forms);

}  // namespace folivant::pdf
