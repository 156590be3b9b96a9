// Form round-trip metadata, the writing half: the record of the template
// elements an export's form fields were made from (the record's form and
// its reader: pdf/import/form_metadata.h), written with the Producer entry
// as the export's last stage.
//
//   FV_ASSIGN_OR_RETURN(std::string out, withFormRoundTripMetadata(svc.Parts(), pdf, tmpl, nullptr));
//
// Selection walks each page's elements in the renderer's ordered view
// (ascending z-index, stable): of two elements with one field id the later
// one wins.
//
// Thread safety: no state; any number of calls may run at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/value.h"
#include "pdf/import/form_metadata.h"

namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

struct GeneratorParts;

// The visible form elements with a field id, per page; none without a
// template or when no page holds one.
std::optional<FormRoundTripMetadata> formRoundTripMetadataFor(const tmpl::Template* t);

// The last stage: form round-trip metadata and the Producer entry. The file
// form writes `output` (a staging file the generator then renames).
[[nodiscard]] base::Result<std::string> withFormRoundTripMetadata(const GeneratorParts& parts, std::string_view pdf,
                                                                  const tmpl::Template& t,
                                                                  const base::Record* record);
[[nodiscard]] base::Status withFormRoundTripMetadataFile(const GeneratorParts& parts, const std::filesystem::path& input,
                                                         const std::filesystem::path& output,
                                                         const tmpl::Template& t, const base::Record* record);

}  // namespace folivant::pdf
