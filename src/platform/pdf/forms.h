// Interactive forms on the qpdf layer: wrapping every page's content in a
// save/restore pair, and our own builder that turns a form description into
// AcroForm fields with widgets and appearance streams.
//
//   FV_ASSIGN_OR_RETURN(Document doc, Document::FromBytes(pdf));
//   FV_TRY(doc.BalancePageContent());
//   FV_TRY(doc.AddFormFields(descriptionJSON, hooks));
//   FV_ASSIGN_OR_RETURN(std::string out, doc.Write());
//
// The description is compact JSON:
//   {"fonts":{"input":{"name","size","col"},"label":{...}},"origin":"LowerLeft",
//    "pages":{"N":{"content":{KIND:[ENTRY...]}}}}
// with KIND one of "textfield", "datefield", "checkbox", "combobox",
// "radiobuttongroup"; every entry has "id", "tip" and "pos" ([x, y] of the
// lower-left corner in points) and the kind's keys (see forms.cpp).
//
// Injection safety: every text of the description (ids, tips, values,
// options, labels) reaches the document only as a PDF string object or, in
// an appearance or label stream, as an escaped literal string of code-page
// bytes. Colours reach streams only as numbers (the caller's colour reader
// turns each "col" into RGB), and numbers only as formatted numbers: no text
// of the description is ever spliced into /DA or a content stream. The
// documents get no actions and no scripts.
//
// Duplicate ids on one page: the later entry wins and the earlier one makes
// no field, so every field name in the document stands for exactly one
// entry (as in the form round-trip metadata, where the later element wins).
//
// Thread safety: as Document (one thread per document).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace folivant::platform::pdf {

// What the builder needs from the layers above it.
struct FormHooks {
  // A "col" text as RGB in 0..1 (alpha is not used: fields draw opaque).
  std::function<std::array<double, 3>(std::string_view)> Color;
  // UTF-8 text as the bytes of the standard fonts' code page (Windows-1252);
  // characters it lacks become "?".
  std::function<std::string(std::string_view)> Encode;
};

// The height of a date field, whose description carries only its width.
inline constexpr double kDateFieldHeight = 20;
// The resource name of Helvetica in /DR and in every appearance stream.
inline constexpr std::string_view kFormFontName = "Helv";

}  // namespace folivant::platform::pdf
