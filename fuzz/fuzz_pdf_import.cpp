// Outside PDF files through the import pipeline and the page helpers it
// shares with redaction: geometry, user unit, merged resources, base fonts,
// optional content and form XObjects (each resolved form's nested forms
// too, down to the depth limit). A fault reaching the import's guard is a
// bug; ordinary errors and warnings are fine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "pdf/content/optional_content.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/xobjects.h"
#include "pdf/import/paint_masks.h"
#include "pdf/import/pipeline.h"
#include "platform/pdf/document.h"

using namespace folivant;

namespace {

// Resolves every XObject name of `resources` and, through each form's own
// resolver, the names of that form's resources. Forms that borrow their
// drawer's resources fan out without end, so `budget` caps the resolutions
// of one input (as the page work budget caps the interpreter's).
void walkForms(const platform::pdf::Document& doc, const platform::pdf::Value& resources,
               const pdf::XObjectResolver& resolver, int depth, int& budget) {
  if (!resolver || depth > pdf::kMaxFormDepth + 1) return;
  const platform::pdf::Value xobjects = doc.Resolve(resources.Find("XObject") ? *resources.Find("XObject")
                                                                              : platform::pdf::Value());
  int n = 0;
  for (const auto& [name, value] : xobjects.Entries()) {
    if (++n > 16 || --budget < 0) break;
    auto info = resolver(name);
    if (!info) continue;
    if (info->BBox && !((*info->BBox)[0] < (*info->BBox)[2] && (*info->BBox)[1] < (*info->BBox)[3])) {
      fuzz::Fail("a form's bounding box is not normalised");
    }
    auto stream = doc.StreamOf(value);
    platform::pdf::Value own = stream ? doc.Resolve(stream->second.Find("Resources") ? *stream->second.Find("Resources")
                                                                                     : platform::pdf::Value())
                                      : platform::pdf::Value();
    walkForms(doc, own.kind() == platform::pdf::Value::Kind::Dictionary ? own : resources, info->Resources.resolver,
              depth + 1, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFile file;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string& path = file.Write(bytes);

  pdf::PDFImportResult r = pdf::ParsePDFWithContext(nullptr, path, nullptr);
  if (r.Err) {
    fuzz::NoPanic(*r.Err);
  } else if (!r.Document || !r.Document->pages || static_cast<int64_t>(r.Document->pages->size()) != r.Report.PagesImported) {
    fuzz::Fail("a successful import has one page per PDF page");
  } else {
    // Page nodes: content nodes numbered by position (the nodes of the
    // annotation step that follow them restart per kind), every frame's
    // story, style and asset present.
    const auto& d = *r.Document;
    for (const auto& page : *d.pages) {
      if (!page.nodes) continue;
      bool content = true;
      for (size_t i = 0; i < page.nodes->size(); ++i) {
        const auto& n = (*page.nodes)[i];
        content = content && !n.form_field && !(n.type == "shape" && !n.shape);
        if (content && n.z_index != static_cast<int64_t>(i)) fuzz::Fail("a page node's z index is not its position");
        if (n.text_frame) {
          auto story = d.stories.find(n.text_frame->story_ref);
          if (story == d.stories.end()) fuzz::Fail("a text frame's story is missing");
          const auto& runs = *(*story->second.paragraphs)[0].runs;
          if (!d.character_styles.contains(runs[0].style_ref)) fuzz::Fail("a text run's style is missing");
        }
        if (n.image_frame && !d.assets.contains(n.image_frame->asset_ref)) fuzz::Fail("an image frame's asset is missing");
      }
    }
  }

  auto doc = platform::pdf::Document::FromBytes(bytes);
  if (!doc || !doc->Validate()) return 0;
  auto count = doc->PageCount();
  if (!count) return 0;
  auto hidden = pdf::hiddenOCGs(*doc);
  for (int n = 1; n <= *count && n <= 8; ++n) {
    auto attrs = doc->PageAttributesOf(n);
    if (!attrs) continue;
    pdf::PageGeometry g = pdf::visiblePageGeometry(&*attrs);
    if (!(g.Width > 0 && g.Height > 0)) fuzz::Fail("a page without a positive size");
    const double u = pdf::pageUserUnit(&*doc, &attrs->Dict);
    if (!(u > 0 && u <= pdf::kMaxUserUnit)) fuzz::Fail("a user unit out of range");
    (void)pdf::extractBaseFonts(*doc, &*attrs);
    (void)pdf::extractOptionalContent(*doc, attrs->Resources, hidden.get());
    auto cache = std::make_shared<pdf::FormCache>(pdf::importPaintTableReaders());
    int budget = 256;
    walkForms(*doc, attrs->Resources, pdf::makeXObjectResolver(*doc, attrs->Resources, hidden, 0, cache), 0, budget);
  }
  return 0;
}
