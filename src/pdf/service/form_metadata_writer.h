// Form round-trip metadata, the writing half: the record of the template
// elements an export's form fields were made from (the record's form and
// its reader: pdf/import/form_metadata.h), which the export hands the
// document writer for its information dictionary, beside the Producer
// entry.
//
//   FV_ASSIGN_OR_RETURN(std::optional<std::string> layout, formRoundTripLayout(tmpl));
//   if (layout) pdf.SetInfoString(kFormLayoutKey, *layout);
//
// Selection walks each page's elements in the renderer's ordered view
// (ascending z-index, stable): of two elements with one field id the later
// one wins.
//
// Thread safety: no state; any number of calls may run at once.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "pdf/import/form_metadata.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

// The visible form elements with a field id, per page; none without a
// template or when no page holds one.
std::optional<FormRoundTripMetadata> formRoundTripMetadataFor(const tmpl::Template* t);

// The record's JSON text (formRoundTripJSON) for the template; none when
// no page holds such an element. Error: "marshal form round-trip metadata:
// %w".
[[nodiscard]] base::Result<std::optional<std::string>> formRoundTripLayout(const tmpl::Template& t);

}  // namespace folivant::pdf
