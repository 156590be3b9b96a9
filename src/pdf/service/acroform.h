// The AcroForm stage: the template's visible form elements become
// interactive fields of a document the page renderer has written (without
// those elements). The stage describes every field in a JSON form
// description, wraps every page's content in a save/restore pair, and lets
// the field builder of the qpdf layer (platform/pdf/forms.h) create the
// fields, widgets, appearances and the AcroForm from the description.
//
//   FV_ASSIGN_OR_RETURN(std::optional<std::string> d, acroFormPayload(&tmpl, &record));
//   FV_ASSIGN_OR_RETURN(std::string out, applyAcroFormFields(renderer, config, pdf, tmpl, &record));
//
// Field ids are "p<page from 1>_<name>" (fieldIDForElement); the form
// round-trip metadata (form_metadata.h) stores the elements under them.
// Geometry: millimetres from the top left become points from the bottom
// left with the factor 2.83465. Every walk over a page's elements uses the
// renderer's ordered view (ascending z-index, stable), never the template.
//
// Thread safety: no state; the template and the record are only read.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/staging_files.h"
#include "base/value.h"
#include "models/element.h"
#include "pdf/output/config.h"
#include "platform/pdf/document.h"
#include "platform/pdf/forms.h"

namespace folivant::canvas {
class Font;
}

namespace folivant::tmpl {
struct Template;
}

namespace folivant::pdf {

class Renderer;

// Millimetres to points for form geometry.
inline constexpr double kMMToPtAcro = 2.83465;
// Staging files of the file stage, in the output's folder.
inline constexpr std::string_view kFormContentStagingPattern = ".folivant-form-content-*.pdf";
inline constexpr std::string_view kFormPayloadStagingPattern = ".folivant-form-payload-*.json";

// The form description (compact JSON, sorted keys), or none when there is
// no template, no page or no field. Error: "failed to marshal acroform
// payload: %w".
[[nodiscard]] base::Result<std::optional<std::string>> acroFormPayload(const tmpl::Template* t,
                                                                       const base::Record* record);

// "p<i+1>_<name>": the trimmed FieldName (else the trimmed ID) with every
// space as "_"; empty when both are empty.
std::string fieldIDForElement(int pageIndex, const models::Element& e);
// The element's value: the bound record value as text (the binding's
// Fallback when the field is not found), else DefaultValue, else Placeholder.
std::string resolveFormElementValue(const base::Record* record, const models::Element& e);
// The value at a dotted path; none for no record or an empty path.
std::optional<base::Value> getFieldValueRawAcro(const base::Record* record, std::string_view path);
// Options trimmed, empty ones dropped, order kept.
std::vector<std::string> cleanOptions(const std::vector<std::string>& options);
// Exactly 10 bytes "DDDD-DD-DD" (digits unchecked for range).
bool looksLikeDate(std::string_view s);
// The radio-group label font (compact JSON object text, sorted keys).
std::string formLabelFont(const models::Element& e);

// The builder's hooks: colours through parseColor, text as Windows-1252;
// with a renderer and the template, texts beyond Windows-1252 in the font
// formFontFor chooses (form_font.h), which `chosen` (when given) is set to.
platform::pdf::FormHooks formHooks(const Renderer* r = nullptr, const tmpl::Template* t = nullptr,
                                   std::shared_ptr<const canvas::Font>* chosen = nullptr);

// Tells the record being rendered (key "glyph-missing/<element id>", once
// per field) which characters of each field's look were left out: those the
// embedded font (`embedded`, null when the fields had none) lacks in a text
// beyond Windows-1252, or, without it, those Windows-1252 lacks.
void noteFormMissingCharacters(const tmpl::Template& t, const base::Record* record, const canvas::Font* embedded);

// The template's fields added to a rendered document, as bytes or from file
// to file (the export's stage; the file form stages two files of its own in
// `staging`, both gone when it returns; an output `staging` holds already,
// the export's own staging file, is written in place so that a give-up
// leaves nothing of the stage behind). A template without fields: the
// document unchanged (a plain copy). `renderer` is the one bound to the
// export (its fonts draw values beyond Windows-1252, formHooks); `config`
// reads the bytes. The stage is handed what it uses and knows nothing of the
// generator that runs it.
[[nodiscard]] base::Result<std::string> applyAcroFormFields(const Renderer& renderer, const PDFConfig& config,
                                                            std::string_view pdf, const tmpl::Template& t,
                                                            const base::Record* record);
[[nodiscard]] base::Status applyAcroFormFieldsFile(const Renderer& renderer, base::StagingFiles& staging,
                                                   const std::filesystem::path& input,
                                                   const std::filesystem::path& output, const tmpl::Template& t,
                                                   const base::Record* record);

// Content balancing on an opened document, on bytes and from file to file.
[[nodiscard]] base::Status balancePageContentContext(platform::pdf::Document& doc);
[[nodiscard]] base::Result<std::string> balancePageContent(std::string_view pdf, const PDFConfig& config);
[[nodiscard]] base::Status balancePageContentFile(const std::filesystem::path& input,
                                                  const std::filesystem::path& output, const PDFConfig& config);

}  // namespace folivant::pdf
