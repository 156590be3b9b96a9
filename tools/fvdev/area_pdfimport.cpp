// fvdev pdfimport: the PDF import pipeline and the page helpers it uses
// (geometry, base fonts, optional content, form XObjects, bounded decoding).

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <iostream>
#include <string>

#include "base/bytes.h"
#include "base/context.h"
#include "base/files.h"
#include "base/json_value.h"
#include "document/json.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/content/optional_content.h"
#include "pdf/content/page_geometry.h"
#include "pdf/content/xobjects.h"
#include "pdf/import/page_setup.h"
#include "pdf/import/paint_masks.h"
#include "pdf/import/pipeline.h"
#include "platform/font/cff_reader.h"
#include "platform/font/otf_writer.h"
#include "platform/pdf/document.h"

namespace folivant {
namespace {

using platform::pdf::Document;

// Runs single steps of the PDF import from the command line and prints what they return, mostly as
// one line of JSON. In the first half, most operations open a PDF, fetch the attributes of one
// page and hand both to one pdf function, while parse and progress run the whole import. The
// second half needs no PDF: it passes font bytes or JSON parameters to the CFF reader and the
// OpenType table builders. Each operation checks its argument count before doing any work and
// hands errors back as its return status. No state is kept between operations.
base::Json matrixJson(const pdf::PDFMatrix& m) {
  base::Json a = base::Json::array();
  for (double v : m) a.push_back(v);
  return a;
}

}  // namespace

// The error is checked before the first byte goes to out, so a failed import prints no half-begun
// JSON object. The surrounding braces and keys are written by hand because the document is
// streamed and never exists as one JSON value.
FVDEV_OPERATION(pdfimport, parse, "FILE: {\"document\",\"report\"} of importing FILE") {
  if (args.size() != 1) return fvdev::UsageError();
  pdf::PDFImportResult r = pdf::ParsePDFWithContext(nullptr, args[0], nullptr);
  if (r.Err) return *r.Err;
  // Written as it is built, each page freed once written: the document
  // beside a JSON value of it takes several times the import's memory.
  out << "{\"document\":";
  // JSON has no way to write NaN or infinity, so such numbers come out as null. With release set,
  // r.Document is used up by the writing and must not be read after this call.
  FV_TRY(document::StreamJSON(*r.Document, [&out](std::string_view s) { out << s; },
                              {.release = true, .non_finite_as_null = true}));
  // ReportJSON returns text, so it is parsed and written again to give the compact form used for
  // the other results.
  out << ",\"report\":" << base::JsonCompact(base::Json::parse(pdf::ReportJSON(r.Report))) << "}\n";
  return base::Ok();
}

// The import runs with a cancellable context, and the callback both prints a report and counts it.
// Argument counts of 1 and 3 are the only ones accepted, and the third argument must follow
// --cancel-after.
FVDEV_OPERATION(pdfimport, progress, "FILE [--cancel-after K]: one line per stage report; the K-th cancels") {
  if (args.size() != 1 && !(args.size() == 3 && args[1] == "--cancel-after")) return fvdev::UsageError();
  // Zero means no cancellation: calls is raised before it is compared, so the first value tested
  // is 1 and neither 0 nor a negative K ever matches.
  int64_t cancelAfter = 0;
  if (args.size() == 3) {
    FV_ASSIGN_OR_RETURN(cancelAfter, fvdev::IntegerArg(args[2]));
  }
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  int64_t calls = 0;
  pdf::PDFImportResult r = pdf::ParsePDFWithContext(&ctx, args[0], [&](const pdf::ImportProgress& p) {
    out << pdf::ImportProgressJSON(p) << "\n";
    if (++calls == cancelAfter) cancel();
  });
  // The flush comes before the error is returned, so the lines already reported are out by the
  // time the caller deals with a cancelled or failed import.
  out.flush();
  if (r.Err) return *r.Err;
  return base::Ok();
}

// The figures come from importPageGeometry, which the annotations operation also uses for its
// height and base matrix, so the two can be compared directly.
FVDEV_OPERATION(pdfimport, geometry, "FILE PAGE: {\"width\",\"height\",\"base\",\"user_unit\"} as the import uses them") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, fvdev::OpenPDF(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t page, fvdev::IntegerArg(args[1]));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(static_cast<int>(page)));
  const pdf::PageGeometry g = pdf::importPageGeometry(doc, attrs);
  base::Json j = base::Json::object();
  j["width"] = g.Width;
  j["height"] = g.Height;
  j["base"] = matrixJson(g.Base);
  // The user unit is looked up separately from the page dictionary, as it is not read from the
  // geometry result.
  j["user_unit"] = pdf::pageUserUnit(&doc, &attrs.Dict);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, basefonts, "FILE PAGE: font resource name to BaseFont of the page") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, fvdev::OpenPDF(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t page, fvdev::IntegerArg(args[1]));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(static_cast<int>(page)));
  base::Json j = base::Json::object();
  // Resource names are unique keys in the JSON object. A page for which the map is empty prints
  // {}.
  for (const auto& [name, base] : pdf::extractBaseFonts(doc, &attrs)) j[name] = base;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, oc, "FILE PAGE: {\"hidden\",\"properties\",\"xobjects\"} of the page's optional content") {
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, fvdev::OpenPDF(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t page, fvdev::IntegerArg(args[1]));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(static_cast<int>(page)));
  // Both this result and the optional content below may be null. The three arrays are created
  // regardless, so the output has the same keys for a page without optional content, just with
  // empty lists.
  auto hidden = pdf::hiddenOCGs(doc);
  // Only a raw pointer is passed here, so hidden has to stay alive across the call. It is read
  // again below for the list of object numbers.
  auto oc = pdf::extractOptionalContent(doc, attrs.Resources, hidden.get());
  base::Json j = base::Json::object();
  j["hidden"] = base::Json::array();
  if (hidden) for (int n : *hidden) j["hidden"].push_back(n);
  j["properties"] = base::Json::array();
  j["xobjects"] = base::Json::array();
  if (oc) {
    for (const std::string& n : oc->properties) j["properties"].push_back(n);
    for (const std::string& n : oc->xobjects) j["xobjects"].push_back(n);
  }
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// Follows a path of nested forms. The arguments after PAGE are names, each looked up in the
// resources of the form found before it, and only the last form reached is printed. A name that is
// not found at any depth gives null and a normal return, not an error.
FVDEV_OPERATION(pdfimport, xobject,
                "FILE PAGE NAME...: the first NAME through the page's resolver, each next through the previous "
                "form's: {\"matrix\",\"bbox\",\"transparency_group\",\"resolver\",\"content\"} or null") {
  if (args.size() < 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, fvdev::OpenPDF(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t page, fvdev::IntegerArg(args[1]));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, doc.PageAttributesOf(static_cast<int>(page)));
  // The cache is shared through a shared_ptr, which lets resolvers hold on to it for as long as
  // they live.
  auto cache = std::make_shared<pdf::FormCache>(pdf::importPaintTableReaders());
  pdf::XObjectResolver resolver = pdf::makeXObjectResolver(doc, attrs.Resources, pdf::hiddenOCGs(doc), 0, cache);
  std::optional<pdf::XObjectInfo> info;
  // For the arguments FILE 1 Fm0 Fm1, i = 2 asks the page's resolver for Fm0, and i = 3 asks the
  // resolver found in Fm0 for Fm1. At least one round runs, because fewer than three arguments
  // were refused above.
  for (size_t i = 2; i < args.size(); ++i) {
    // A form may come without a resolver of its own. Testing it first turns a further name into
    // "not found" instead of a call through an empty resolver.
    info = resolver ? resolver(args[i]) : std::nullopt;
    if (!info) break;
    // The resolver is taken out of info before the next round overwrites info with the inner form.
    resolver = info->Resources.resolver;
  }
  if (!info) {
    out << "null\n";
    return base::Ok();
  }
  base::Json j = base::Json::object();
  j["matrix"] = matrixJson(info->Matrix);
  // A missing box is printed as null, which keeps it apart from a box whose four numbers are all
  // zero.
  if (info->BBox) {
    j["bbox"] = base::Json::array({(*info->BBox)[0], (*info->BBox)[1], (*info->BBox)[2], (*info->BBox)[3]});
  } else {
    j["bbox"] = nullptr;
  }
  j["transparency_group"] = info->TransparencyGroup;
  // True means that another NAME could be looked up below this form. The resolver itself has no
  // JSON form, so only its presence is shown.
  j["resolver"] = static_cast<bool>(info->Resources.resolver);
  j["content"] = *info->Content;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

FVDEV_OPERATION(pdfimport, stream, "FILE OBJ LIMIT: the decoded bytes of object OBJ, at most LIMIT") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(Document doc, fvdev::OpenPDF(args[0]));
  FV_ASSIGN_OR_RETURN(int64_t obj, fvdev::IntegerArg(args[1]));
  FV_ASSIGN_OR_RETURN(int64_t limit, fvdev::IntegerArg(args[2]));
  // Object number 0 is reserved in PDF for the free list, so numbering starts at 1. The upper
  // bound keeps the cast to int exact, and a negative limit would turn into a huge size_t: -1
  // would become the largest value there is.
  if (obj < 1 || obj > INT32_MAX || limit < 0) return fvdev::UsageError();
  // The reference always uses generation 0, so an object stored under another generation cannot be
  // named here.
  FV_ASSIGN_OR_RETURN(std::string data,
                      doc.DecodeStream(platform::pdf::Ref{static_cast<int>(obj), 0}, static_cast<size_t>(limit)));
  // The bytes go out as they are, with no newline added, so the output can be compared with the
  // expected data byte for byte.
  out << data;
  return base::Ok();
}

}  // namespace folivant

// ---- Embedded font programs: the CFF reader and the OpenType table builders.

namespace folivant {
namespace {

// Encodes first and raises the letters afterwards, so the bytes 0A FF give "0AFF". The cast to
// unsigned char is needed because toupper is undefined for negative char values.
std::string upperHex(std::string_view data) {
  std::string h = base::HexEncode(data);
  for (char& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return h;
}

// Parses the text with a limit of 64 << 20 (67,108,864) and accepts only an object, so callers can
// use contains, items and key lookup without checking the type again.
base::Result<base::Json> jsonObjectArg(const std::string& text) {
  FV_ASSIGN_OR_RETURN(base::Json j, base::ParseJson(text, 64 << 20));
  if (!j.is_object()) return base::Errorf("not a JSON object: %q", text);
  return j;
}

// The fallback is used only when the key is absent. A key that is present with another type, null
// included, is an error, so a mistyped parameter is not quietly replaced by its default. j must
// already be an object.
base::Result<double> numberField(const base::Json& j, const char* key, double fallback) {
  if (!j.contains(key)) return fallback;
  if (!j[key].is_number()) return base::Errorf("%s: not a number", key);
  return j[key].get<double>();
}

}  // namespace

FVDEV_OPERATION(pdfimport, cff,
                "FILE: {\"glyphs\",\"cid\",\"charset\",\"names\",\"encoding\",\"bbox\"} of a bare CFF program") {
  if (args.size() != 1) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(std::string data, base::ReadFileLimit(args[0], 64 << 20));
  FV_ASSIGN_OR_RETURN(platform::font::cffProgram p, platform::font::parseCFF(data));
  base::Json j = base::Json::object();
  j["glyphs"] = p.numGlyphs;
  j["cid"] = p.isCID;
  j["charset"] = p.charset;
  j["names"] = p.names;
  // A program without an encoding prints null, while one with an empty encoding prints {}.
  if (p.encoding) {
    base::Json e = base::Json::object();
    // JSON keys have to be text, so a code is written in decimal: code 65 becomes the key "65".
    for (const auto& [code, gid] : *p.encoding) e[std::to_string(code)] = gid;
    j["encoding"] = std::move(e);
  } else {
    j["encoding"] = nullptr;
  }
  j["bbox"] = p.fontBBox;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// White space is removed before decoding, so bytes may be given in groups or over several lines:
// "0A 1B" is read as "0A1B".
FVDEV_OPERATION(pdfimport, cff_dict, "HEX: operator key to operands of CFF DICT bytes") {
  if (args.size() != 1) return fvdev::UsageError();
  std::string hex;
  for (char c : args[0]) {
    if (!std::isspace(static_cast<unsigned char>(c))) hex += c;
  }
  FV_ASSIGN_OR_RETURN(std::string bytes, base::HexDecode(hex));
  FV_ASSIGN_OR_RETURN(platform::font::cffDict d, platform::font::parseCFFDict(bytes));
  base::Json j = base::Json::object();
  for (const auto& [key, operands] : d) j[std::to_string(key)] = operands;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// KIND selects the builder and the second argument holds its input as one JSON object, or "-" to
// read that object from the input stream. The object is parsed before KIND is looked at, so even
// cmap-minimal, which uses nothing from it, needs a valid one such as {}.
FVDEV_OPERATION(pdfimport, otf_table,
                "KIND JSON|-: a table as hex, or null; KIND cmap (code point -> glyph), name (id -> text), "
                "head or os2 (builder parameters by name), hhea or hmtx ({\"advances\"}), maxp ({\"glyphs\"}), "
                "post ({\"italicAngle\"}), cmap-minimal, sfnt (tag -> table hex: the whole file)") {
  namespace font = platform::font;
  if (args.size() != 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(base::Json j, jsonObjectArg(args[1] == "-" ? fvdev::ReadAll(in) : args[1]));
  // Stays empty when a builder returns no table, which is printed as null at the end.
  std::optional<std::string> table;
  const std::string& kind = args[0];
  if (kind == "cmap") {
    font::otfCharMap map;
    for (const auto& [key, v] : j.items()) {
      FV_ASSIGN_OR_RETURN(int64_t cp, fvdev::IntegerArg(key));
      // The map is keyed by int32_t, so the range is checked before the cast below. Negative code
      // points pass this test and reach the builder.
      if (cp < INT32_MIN || cp > INT32_MAX) return base::Errorf("code point %s is out of range", key);
      // Glyph numbers are 16 bits wide in the map. With the range checked here, the cast only
      // drops a fraction: 12.7 is stored as 12.
      if (!v.is_number() || v.get<double>() < 0 || v.get<double>() > 65535) {
        return base::Errorf("glyph of %s is not a number from 0 to 65535", key);
      }
      map[static_cast<int32_t>(cp)] = static_cast<uint16_t>(v.get<double>());
    }
    table = font::buildCmapTable(map);
  } else if (kind == "name") {
    std::map<int, std::string> names;
    for (const auto& [key, v] : j.items()) {
      FV_ASSIGN_OR_RETURN(int64_t id, fvdev::IntegerArg(key));
      // Name ids are 16-bit values in the OpenType name table, hence the upper bound of 0xFFFF.
      if (id < 0 || id > 0xFFFF || !v.is_string()) return base::Errorf("name %s: want an id and a text", key);
      names[static_cast<int>(id)] = v.get<std::string>();
    }
    table = font::buildNameTable(names);
  } else if (kind == "head") {
    // Each missing parameter takes the default given here, so {} builds a table for 1000 units per
    // em with a box from (0, -200) to (1000, 900).
    FV_ASSIGN_OR_RETURN(double upem, numberField(j, "unitsPerEm", 1000));
    FV_ASSIGN_OR_RETURN(double loca, numberField(j, "indexToLocFormat", 0));
    FV_ASSIGN_OR_RETURN(double mac, numberField(j, "macStyle", 0));
    FV_ASSIGN_OR_RETURN(double x0, numberField(j, "xMin", 0));
    FV_ASSIGN_OR_RETURN(double y0, numberField(j, "yMin", -200));
    FV_ASSIGN_OR_RETURN(double x1, numberField(j, "xMax", 1000));
    FV_ASSIGN_OR_RETURN(double y1, numberField(j, "yMax", 900));
    // The first three values are brought into the range of their 16-bit parameters here, while the
    // box corners are passed on as they were read.
    table = font::buildHeadTable(font::clampUint16(upem), font::clampInt16(loca), font::clampUint16(mac), x0, y0, x1,
                                 y1);
  } else if (kind == "os2") {
    font::os2Params p;
    // The defaults come from the newly made p, so a parameter left out keeps the builder's own
    // value. These five are read into locals first because they must be narrowed before they are
    // stored. The others go straight into p.
    FV_ASSIGN_OR_RETURN(double weight, numberField(j, "weightClass", p.weightClass));
    FV_ASSIGN_OR_RETURN(double fs_type, numberField(j, "fsType", p.fsType));
    FV_ASSIGN_OR_RETURN(double selection, numberField(j, "selection", p.selection));
    FV_ASSIGN_OR_RETURN(double first, numberField(j, "firstChar", p.firstChar));
    FV_ASSIGN_OR_RETURN(double last, numberField(j, "lastChar", p.lastChar));
    FV_ASSIGN_OR_RETURN(p.unitsPerEm, numberField(j, "unitsPerEm", p.unitsPerEm));
    FV_ASSIGN_OR_RETURN(p.ascender, numberField(j, "ascender", p.ascender));
    FV_ASSIGN_OR_RETURN(p.descender, numberField(j, "descender", p.descender));
    FV_ASSIGN_OR_RETURN(p.capHeight, numberField(j, "capHeight", p.capHeight));
    FV_ASSIGN_OR_RETURN(p.avgWidth, numberField(j, "avgWidth", p.avgWidth));
    if (j.contains("bold")) {
      if (!j["bold"].is_boolean()) return base::Errorf("bold: not a boolean");
      p.bold = j["bold"].get<bool>();
    }
    // Converting a double that does not fit into int is undefined, so the value is limited to a
    // million either way before the cast.
    p.weightClass = static_cast<int>(std::clamp(weight, -1e6, 1e6));
    p.fsType = font::clampUint16(fs_type);
    // Only the low byte is kept: 320 (0x140) becomes 64 (0x40).
    p.selection = static_cast<uint8_t>(font::clampUint16(selection) & 0xFF);
    p.firstChar = font::clampUint16(first);
    p.lastChar = font::clampUint16(last);
    table = font::buildOS2Table(p);
  } else if (kind == "hhea" || kind == "hmtx") {
    // Both tables are built from the same list of advances, so one input can serve for checking
    // hhea and hmtx against each other.
    std::vector<uint16_t> advances;
    if (!j.contains("advances") || !j["advances"].is_array()) return base::Errorf("want {\"advances\":[...]}");
    for (const auto& a : j["advances"]) {
      if (!a.is_number()) return base::Errorf("advances: not a number");
      advances.push_back(font::clampUint16(a.get<double>()));
    }
    table = kind == "hhea" ? font::buildHheaTable(advances) : font::buildHmtxTable(advances);
  } else if (kind == "maxp") {
    FV_ASSIGN_OR_RETURN(double n, numberField(j, "glyphs", 1));
    table = font::buildMaxpTable(font::clampUint16(n));
  } else if (kind == "post") {
    FV_ASSIGN_OR_RETURN(double angle, numberField(j, "italicAngle", 0));
    table = font::buildPostTable(angle);
  } else if (kind == "cmap-minimal") {
    table = font::buildMinimalCmapTable();
  } else if (kind == "sfnt") {
    font::otfTableSet set;
    for (const auto& [tag, v] : j.items()) {
      // A table tag in an SFNT directory takes exactly four bytes, so shorter names need their
      // padding: "cvt " with the space.
      if (tag.size() != 4 || !v.is_string()) return base::Errorf("table %q: want a 4-byte tag and hex", tag);
      FV_ASSIGN_OR_RETURN(set[tag], base::HexDecode(v.get<std::string>()));
    }
    table = font::writeSFNT(set);
  } else {
    return base::Errorf("unknown table kind %q (cmap, cmap-minimal, name, head, os2, hhea, hmtx, maxp, post, sfnt)",
                        kind);
  }
  // Hex digits need no escaping, so the quotes are added by hand. The null stays unquoted to be a
  // JSON null and not a text.
  out << (table ? "\"" + upperHex(*table) + "\"" : std::string("null")) << "\n";
  return base::Ok();
}

}  // namespace folivant
