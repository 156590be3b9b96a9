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
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace folivant::platform::pdf {

// A font embedded for the texts the code page cannot hold: a Type0 font
// with the Identity-H encoding over one CIDFont whose glyph i is code i.
// Choosing, subsetting and measuring the face is the caller's; the builder
// only writes the objects.
struct FormFont {
  std::string BaseFont;  // PDF name without "/": only [A-Za-z0-9+._-] is kept
  std::string Program;   // the font program: TrueType (FontFile2) or OpenType CFF (FontFile3)
  bool CFF = false;
  std::string ToUnicode;         // the ToUnicode CMap stream's text
  std::vector<int64_t> Widths;   // advance of code i in 1/1000 em
  std::array<int64_t, 4> BBox{};  // 1/1000 em
  int64_t Ascent = 0, Descent = 0, CapHeight = 0;
  double ItalicAngle = 0;
  // UTF-8 text as its codes, two bytes each, high byte first.
  std::function<std::string(std::string_view)> Codes;
};

// What the builder needs from the layers above it.
struct FormHooks {
  // A "col" text as RGB in 0..1 (alpha is not used: fields draw opaque).
  std::function<std::array<double, 3>(std::string_view)> Color;
  // UTF-8 text as the bytes of the standard fonts' code page (Windows-1252);
  // characters it lacks become "?".
  std::function<std::string(std::string_view)> Encode;
  // Whether the code page holds every character of a UTF-8 text; without
  // the hook every text counts as held.
  std::function<bool(std::string_view)> InCodePage;
  // Asked once per form with every value and label that the code page does
  // not hold: the font to draw those texts with (all of them), or nothing,
  // and they are drawn in the code page as Encode makes them.
  std::function<std::optional<FormFont>(const std::vector<std::string>&)> UnicodeFont;
};

// The height of a date field, whose description carries only its width.
inline constexpr double kDateFieldHeight = 20;
// The resource name of Helvetica in /DR and in every appearance stream.
inline constexpr std::string_view kFormFontName = "Helv";
// The resource name of the embedded FormFont in /DR and in appearance streams.
inline constexpr std::string_view kFormUnicodeFontName = "FvUni";

}  // namespace folivant::platform::pdf
