// fvdev render text-lines: the lines a text element draws (without its
// shadow).
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/float_parse.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/render/text_element.h"
#include "render_args.h"
#include "text_item_args.h"

namespace folivant {

using base::Json;

// Shows how a text element is laid out without drawing a page. The arguments lead to a template,
// then a page by index, then an element by ID, and each lookup that fails has its own error. The
// renderer is the service's base renderer adapted to the template, and the lines it lays out for
// the given record are printed as one JSON object.
FVDEV_OPERATION(render, text_lines,
                "T PAGE ELEMENT_ID [--data RECORD.json] [--font-dir DIR]...: the lines text element ELEMENT_ID "
                "of page PAGE draws, without its shadow, in its frame (baseline y upwards from the box's "
                "bottom) {\"path\":\"box\"|\"spaced\"|\"rich\",\"lines\":[{\"text\",\"x\",\"baseline\",\"justify\"}]}") {
  FV_ASSIGN_OR_RETURN(fvdev::RenderArgs a, fvdev::ParseRenderArgs(args));
  if (a.rest.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(tmpl::Template t, fvdev::ReadTemplateArg(a.rest[0]));
  auto page = base::ParseInt(a.rest[1]);
  if (!page) return base::Unexpected(base::Errorf("PAGE: want a whole number, got %q", a.rest[1]));
  // Pages count from 0: with three pages, 0 to 2 pass while 3 and -1 are refused. This must come
  // before the cast below, which would turn -1 into a huge index.
  if (*page < 0 || *page >= static_cast<int64_t>(t.Pages.size())) {
    return base::Unexpected(base::Errorf("page index out of range: %d", *page));
  }
  const models::Page& p = t.Pages[static_cast<size_t>(*page)];
  const models::Element* element = nullptr;
  for (const models::Element& e : p.Elements) {
    // The pointer refers into t, so t has to outlive it. The loop runs to the end, so the last
    // element with a matching ID is taken.
    if (e.ID == a.rest[2]) element = &e;
  }
  if (element == nullptr) return base::Unexpected(base::Errorf("element not found: %s", a.rest[2]));
  if (element->Type != models::kElementText) {
    return base::Unexpected(base::Errorf("element %q is not a text element: %s", element->ID, element->Type));
  }
  const pdf::Renderer r = a.service->BaseRenderer().forTemplate(t);
  FV_ASSIGN_OR_RETURN(pdf::TextElementLines lines, base::Guard("text lines", [&] {
                        return pdf::textElementLines(r, *element, a.Record());
                      }));
  Json list = Json::array();
  for (const pdf::DrawnTextLine& l : lines.lines) {
    list.push_back(Json{{"text", l.text}, {"x", l.x}, {"baseline", l.baseline}, {"justify", l.justify}});
  }
  out << base::JsonCompact(Json{{"path", lines.path}, {"lines", list}}) << "\n";
  return base::Ok();
}

}  // namespace folivant
