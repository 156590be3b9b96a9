// fvdev pdfimport: embedded fonts: Type 2 charstrings, Type 1 and bare CFF
// programs to OpenType files, and the font walk of one page.

#include <charconv>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>

#include "base/bytes.h"
#include "base/files.h"
#include "base/json_value.h"
#include "fvdev.h"
#include "fvdev_args.h"
#include "pdf/import/embedded_fonts.h"
#include "platform/font/type1_cff.h"
#include "platform/pdf/document.h"

namespace folivant {
namespace {

// Builds OpenType font files from embedded font programs and shows the steps on the way. Text
// arguments are first turned into typed values: glyph outlines by parseSegments, and code maps and
// widths by parseEncodingArgs. type1 and cff_otf pass these with the program's bytes to the same
// converter, then writeOut stores the result and reports the glyph count read back from the
// finished file. fonts instead walks the fonts of one PDF page, collects them as assets of a new
// document and writes each asset to a directory.
constexpr std::size_t kArgJsonLimit = std::size_t{64} << 20;

// Accepts a plain decimal number that fills the whole text. "65" gives 65, while "", "-1", "65x"
// and 4294967296, which is one past the largest uint32_t, are refused.
base::Result<uint32_t> codeKey(const std::string& s) {
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return base::Errorf("not a character code: %q", s);
  return v;
}

// --encoding E (code -> text) and --widths W ({"default":d,"widths":{code:w}})
// after the fixed arguments.
struct encodingArgs {
  // Filled from --encoding. It stays as constructed when the option is absent or its object is
  // empty.
  pdf::fontEncoding encoding;
  // Filled from --widths, on top of the defaults that parseEncodingArgs sets.
  pdf::fontMetrics widths;
};

// Reads option and value pairs from index from to the end, in any order. An unknown option or one
// without a value is a usage error. A repeated option adds to the same map, and a later entry
// replaces an earlier one for the same code.
base::Result<encodingArgs> parseEncodingArgs(const fvdev::Args& args, size_t from) {
  encodingArgs r;
  // A code length of 0 marks that no widths were given. It becomes 1 once --widths is read.
  r.widths.codeLen = 0;
  r.widths.defaultWidth = 1000;
  for (size_t i = from; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return fvdev::UsageError();
    FV_ASSIGN_OR_RETURN(base::Json j, base::ParseJson(args[i + 1], kArgJsonLimit));
    if (args[i] == "--encoding") {
      if (!j.is_object()) return base::Errorf("--encoding: not an object");
      for (const auto& [k, v] : j.items()) {
        FV_ASSIGN_OR_RETURN(uint32_t code, codeKey(k));
        if (!v.is_string()) return base::Errorf("--encoding: %q is not a text", k);
        r.encoding.m[code] = v.get<std::string>();
      }
      // An empty object leaves codeLen as it was, so --encoding {} has the same effect as leaving
      // the option out.
      if (!r.encoding.m.empty()) r.encoding.codeLen = 1;
    } else if (args[i] == "--widths") {
      if (!j.is_object()) return base::Errorf("--widths: not an object");
      // A default that is missing or not a number leaves the 1000 set above in place. Single
      // widths are treated more strictly: one that is not a number ends the operation.
      if (j.contains("default") && j["default"].is_number()) r.widths.defaultWidth = j["default"].get<double>();
      if (j.contains("widths") && j["widths"].is_object()) {
        for (const auto& [k, v] : j["widths"].items()) {
          FV_ASSIGN_OR_RETURN(uint32_t code, codeKey(k));
          if (!v.is_number()) return base::Errorf("--widths: %q is not a number", k);
          r.widths.widths[code] = v.get<double>();
        }
      }
      // Set even when the object lists no widths, unlike the encoding above, so --widths {} still
      // counts as given.
      r.widths.codeLen = 1;
    } else {
      return fvdev::UsageError();
    }
  }
  return r;
}

// numGlyphs of the "maxp" table of an SFNT file; 0 when there is none.
int maxpGlyphs(std::string_view f) {
  // SFNT numbers are big-endian: the bytes 01 2C give 300. A read that would pass the end of the
  // file gives 0, and the casts to uint8_t keep bytes above 7F from being extended with their
  // sign.
  auto u16 = [&](size_t at) { return at + 2 <= f.size() ? (uint8_t(f[at]) << 8) | uint8_t(f[at + 1]) : 0; };
  auto u32 = [&](size_t at) { return (uint32_t(u16(at)) << 16) | uint32_t(u16(at + 2)); };
  // The number of tables stands at byte 4 of the file header, after the 4-byte version.
  const int n = u16(4);
  for (int i = 0; i < n; ++i) {
    // The header takes 12 bytes and each directory record 16, so the record with i = 2 starts at
    // byte 44.
    const size_t rec = 12 + 16 * static_cast<size_t>(i);
    // The table's offset is at byte 8 of its record, and numGlyphs follows the 4-byte version
    // inside maxp. Hence the two nested reads.
    if (f.substr(rec, 4) == "maxp") return u16(u32(rec + 8) + 4);
  }
  return 0;
}

// The file is written first, so the glyph count is printed only when the font is in place.
base::Status writeOut(const std::string& path, const std::string& data, std::ostream& out) {
  FV_TRY(base::WriteFileAtomic(path, data));
  base::Json j = base::Json::object();
  j["glyphs"] = maxpGlyphs(data);
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

// Turns [["M",x,y],["C",6 numbers],...] into segments in the same order. Each operation fixes its
// number of points, and a segment of any other length is refused. An empty outer array gives an
// empty list, not an error.
base::Result<std::vector<platform::font::Type1Segment>> parseSegments(const std::string& text) {
  using platform::font::Type1Segment;
  FV_ASSIGN_OR_RETURN(base::Json j, base::ParseJson(text, kArgJsonLimit));
  if (!j.is_array()) return base::Errorf("segments: not an array");
  std::vector<Type1Segment> segs;
  for (const auto& item : j) {
    if (!item.is_array() || item.empty() || !item[0].is_string()) return base::Errorf("segments: bad segment");
    const std::string op = item[0].get<std::string>();
    Type1Segment s;
    size_t points = 1;
    if (op == "M") {
      s.op = Type1Segment::Op::Move;
    } else if (op == "L") {
      s.op = Type1Segment::Op::Line;
    } else if (op == "Q") {
      s.op = Type1Segment::Op::Quad;
      points = 2;
    } else if (op == "C") {
      s.op = Type1Segment::Op::Cubic;
      points = 3;
    } else {
      return base::Errorf("segments: unknown operation %q", op);
    }
    // One item for the operation and two for each point: "M" and "L" need 3 items, "Q" needs 5 and
    // "C" needs 7.
    if (item.size() != 1 + 2 * points) return base::Errorf("segments: %q takes %d numbers", op, int64_t(2 * points));
    for (size_t i = 0; i < points; ++i) {
      if (!item[1 + 2 * i].is_number() || !item[2 + 2 * i].is_number()) return base::Errorf("segments: not a number");
      // Point i is held in items 1 + 2i and 2 + 2i, so the second point of a curve comes from
      // items 3 and 4. Coordinates are narrowed to float here.
      s.pts[i] = {item[1 + 2 * i].get<float>(), item[2 + 2 * i].get<float>()};
    }
    segs.push_back(s);
  }
  return segs;
}

}  // namespace

FVDEV_OPERATION(pdfimport, charstring,
                "NAME ADVANCE SEGMENTS: the Type 2 charstring (upper-case hex, a JSON string) of [[\"M\",x,y],[\"L\",x,y],[\"C\",6 numbers],...]") {
  if (args.size() != 3) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(double advance, fvdev::NumberArg(args[1]));
  FV_ASSIGN_OR_RETURN(auto segs, parseSegments(args[2]));
  // The advance is rounded to a whole number, with halves going away from zero: 499.5 becomes 500.
  FV_ASSIGN_OR_RETURN(std::string cs,
                      platform::font::encodeType2Glyph(args[0], static_cast<int64_t>(std::round(advance)), segs));
  std::string hex = base::HexEncode(cs);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  out << base::JsonCompact(base::Json(hex)) << "\n";
  return base::Ok();
}

// The options are parsed before the font is read, and OUT is written only after the conversion has
// succeeded, so a failure leaves an existing OUT alone.
FVDEV_OPERATION(pdfimport, type1,
                "FONT OUT [--encoding E] [--widths W]: Type 1 program FONT to OpenType OUT; {\"glyphs\"}") {
  if (args.size() < 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(encodingArgs e, parseEncodingArgs(args, 2));
  FV_ASSIGN_OR_RETURN(std::string program, base::ReadFile(args[0]));
  FV_ASSIGN_OR_RETURN(pdf::browserFontFile f, pdf::browserFontProgramForPDF(program, "Type1", e.encoding, e.widths));
  return writeOut(args[1], f.data, out);
}

FVDEV_OPERATION(pdfimport, cff_otf,
                "CFF OUT [--encoding E] [--widths W]: bare CFF program to OpenType OUT; {\"glyphs\"}") {
  if (args.size() < 2) return fvdev::UsageError();
  FV_ASSIGN_OR_RETURN(encodingArgs e, parseEncodingArgs(args, 2));
  FV_ASSIGN_OR_RETURN(std::string program, base::ReadFile(args[0]));
  // "Type1C" is the PDF subtype for a bare CFF font program. Apart from this label the steps are
  // the same as for type1.
  FV_ASSIGN_OR_RETURN(pdf::browserFontFile f, pdf::browserFontProgramForPDF(program, "Type1C", e.encoding, e.widths));
  return writeOut(args[1], f.data, out);
}

FVDEV_OPERATION(pdfimport, fonts,
                "PDF PAGE DIR: {\"map\",\"warnings\"} of the page's embedded fonts; files DIR/<asset id>.otf|.ttf") {
  if (args.size() != 3) return fvdev::UsageError();
  int page = 0;
  {
    // The number must fill the whole argument, so "3x" and an empty text are refused instead of
    // being read in part.
    auto [p, ec] = std::from_chars(args[1].data(), args[1].data() + args[1].size(), page);
    if (ec != std::errc() || p != args[1].data() + args[1].size()) return base::Errorf("not a page: %q", args[1]);
  }
  FV_ASSIGN_OR_RETURN(platform::pdf::Document pdfDoc, fvdev::OpenPDF(args[0]));
  FV_ASSIGN_OR_RETURN(platform::pdf::PageAttributes attrs, pdfDoc.PageAttributesOf(page));
  // The document serves only as a container: extractEmbeddedFonts puts the fonts into its assets
  // and its warnings into the report, and both are read below.
  document::Document doc = document::NewDocument("fonts");
  pdf::PDFImportReport report;
  const pdf::EmbeddedFontTable table =
      pdf::extractEmbeddedFonts(pdfDoc, &attrs, doc, report, page, std::make_shared<pdf::EmbeddedFontCache>());
  // Missing parent directories are created too, and a directory that already exists is no error.
  std::filesystem::create_directories(args[2]);
  for (const auto& [id, asset] : doc.assets) {
    // The suffix follows the media type of the asset: .ttf for font/ttf and .otf for anything
    // else.
    const char* ext = asset.mime_type == "font/ttf" ? ".ttf" : ".otf";
    FV_TRY(base::WriteFileAtomic(std::filesystem::path(args[2]) / (id + ext), asset.embedded));
  }
  base::Json j = base::Json::object();
  j["map"] = base::Json::object();
  // The map leads from a font resource name of the page to the family and style chosen for it. The
  // files are named by asset id instead, so the two lists do not share keys.
  for (const auto& [name, f] : table.Names()) j["map"][name] = {{"family", f.family}, {"style", f.style}};
  j["warnings"] = report.Warnings;
  out << base::JsonCompact(j) << "\n";
  return base::Ok();
}

}  // namespace folivant
