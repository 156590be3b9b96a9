/*
 * Builds small PDFs in memory, runs the embedded font walk over them and checks the three things
 * it leaves behind: the table of qualified resource names, the font assets with their references
 * in the document, and the warnings. A test lists PDF objects in a vector, where the position
 * decides the object number, so the order of the push_back calls must match the "n 0 R" references
 * in the dictionaries. The vector is then written as a file, parsed again and walked as page 1.
 * The later tests skip the walk and call the encoding, width and CFF helpers directly, some of
 * them on a hand-made CFF program whose tables disagree on purpose, so that the order of
 * precedence shows.
 */
#include "pdf/import/embedded_fonts.h"

#include <gtest/gtest.h>

#include "base/files.h"

#include "pdf/content/document_reader.h"
#include "fontpkg/face.h"
#include "platform/font/cff_reader.h"
#include "platform/font/sfnt_font.h"
#include "platform/font/sfnt_reader.h"
#include "platform/font/sfnt_writer.h"
#include "platform/font/otf_writer.h"
#include "platform/pdf/pdf_test_file.h"

namespace folivant::pdf {
namespace {

using platform::pdf::Document;

// A PDF of the given objects (object n is objects[n - 1]); an object given
// with stream data becomes a stream with its /Length.
struct pdfObject {
  std::string dict;
  // An empty string is still a stream, with /Length 0; only nullopt leaves the object a plain
  // dictionary. The forms without drawing content and the empty font program depend on this
  // difference.
  std::optional<std::string> data;
  // Both this overload and the std::string one are needed: an element of a braced list may go
  // through one user-defined conversion only, so a literal could not become a std::string and then
  // a pdfObject.
  pdfObject(const char* d) : dict(d) {}  // NOLINT: lets tables list plain dictionaries
  pdfObject(std::string d) : dict(std::move(d)) {}  // NOLINT
  pdfObject(std::string d, std::string s) : dict(std::move(d)), data(std::move(s)) {}
};

std::string pdfOf(const std::vector<pdfObject>& objects) {
  std::vector<std::string> bodies;
  for (const pdfObject& o : objects) {
    // For a stream the last two characters of the dictionary are cut off and written again after
    // /Length, so the text must end in ">>" with nothing behind it. "<< >>" with "fine" becomes
    // "<<  /Length 4 >>", then the data between the stream keywords.
    bodies.push_back(o.data ? o.dict.substr(0, o.dict.size() - 2) + " /Length " + std::to_string(o.data->size()) +
                                  " >>\nstream\n" + *o.data + "\nendstream"
                            : o.dict);
  }
  return platform::pdf::test_util::ClassicPDF(bodies);
}

// Catalog, pages and one page with `resources` (object 3); the caller's
// objects start at number 4.
std::vector<pdfObject> onePage(const std::string& resources) {
  // `resources` is pasted in as PDF text, so it may be an inline dictionary or a reference. With
  // three objects here, the caller's first push_back lands at index 3 and is object 4.
  return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources + " >>"};
}

// `table` is a flat copy of the names, so it stays valid after the cache behind the walk is gone.
// The document and the report start fresh with each walk, which lets the tests compare whole lists
// of warnings and counts of assets.
struct walked {
  std::map<std::string, importedEmbeddedFont> table;
  document::Document doc = document::NewDocument("t");
  PDFImportReport report;
};

// Each call makes its own cache, so nothing is remembered from one walk to the next. Failures are
// reported with ADD_FAILURE because the ASSERT macros return without a value and cannot be used in
// a function that returns one; the test is marked failed even if its checks on the empty result
// then pass.
walked walk(const std::vector<pdfObject>& objects) {
  walked w;
  auto pdf = Document::FromBytes(pdfOf(objects));
  if (!pdf) {
    ADD_FAILURE() << pdf.error().Message();
    return w;
  }
  auto attrs = pdf->PageAttributesOf(1);
  if (!attrs) {
    ADD_FAILURE() << attrs.error().Message();
    return w;
  }
  w.table = extractEmbeddedFonts(*pdf, &*attrs, w.doc, w.report, 1, std::make_shared<EmbeddedFontCache>()).Names();
  return w;
}

// A font with a descriptor holding `programs` (" /FontFile2 6 0 R" ...).
std::string fontDict(const std::string& baseFont, int descriptor) {
  // `baseFont` is raw dictionary text with its leading space, such as " /BaseFont /Y"; an empty
  // string leaves the key out altogether.
  return "<< /Type /Font /Subtype /TrueType" + baseFont + " /FontDescriptor " + std::to_string(descriptor) +
         " 0 R >>";
}

// A TrueType program with everything a font needs, so the import keeps it
// byte for byte.
const std::string& wholeTrueType() {
  // Read once and shared by reference. If the file cannot be read the program is empty, which the
  // import treats as a failed decode, so the tests that expect an asset then fail instead of
  // passing by accident.
  static const std::string data = [] {
    auto d = base::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    return d ? *d : std::string();
  }();
  return data;
}

// The silence matters as much as the empty table: a font that does have a descriptor, but no
// program in it, gets a warning in MissingOrEmptyPrograms.
TEST(EmbeddedFonts, StandardFontWithoutDescriptorGivesNothing) {
  auto objs = onePage("<< /Font << /F1 4 0 R >> >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  walked w = walk(objs);
  EXPECT_TRUE(w.table.empty());
  EXPECT_TRUE(w.report.Warnings.empty());
  EXPECT_TRUE(w.doc.assets.empty());
}

TEST(EmbeddedFonts, ProgramsKeptAsTheyAre) {
  struct Case {
    std::string label, key, streamDict, mime;
  } cases[] = {
      {"TrueType", "FontFile2", "<< >>", "font/ttf"},
      {"OpenType", "FontFile3", "<< /Subtype /OpenType >>", "font/otf"},
      {"no subtype", "FontFile3", "<< >>", "font/otf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto objs = onePage("<< /Font << /F1 4 0 R >> >>");
    objs.push_back(fontDict(" /BaseFont /ABCDEF+Serif-BoldItalic", 5));
    objs.push_back("<< /Type /FontDescriptor /FontName /X /" + c.key + " 6 0 R >>");
    // A FontFile2 program is parsed and must be a real font, or it is refused. The FontFile3 cases
    // use bytes that are no font, which shows that those are stored unread; the two control bytes
    // check that binary data survives the stream.
    const std::string program = c.key == "FontFile2" ? wholeTrueType() : "program bytes\x01\x02";
    objs.push_back({c.streamDict, program});
    walked w = walk(objs);
    ASSERT_EQ(w.doc.assets.size(), 1u);
    const document::Asset& a = w.doc.assets.begin()->second;
    EXPECT_EQ(a.embedded, program);
    EXPECT_EQ(a.mime_type, c.mime);
    EXPECT_EQ(a.type, "font");
    // "font-" + 32 digits of the digest; the family takes the first 16.
    ASSERT_EQ(a.id.size(), 37u);
    EXPECT_EQ(a.name, "FolivantPDF-" + a.id.substr(5, 16));
    ASSERT_EQ(w.doc.fonts.size(), 1u);
    const document::FontRef& ref = w.doc.fonts.at(a.name);
    // The name comes from the font's BaseFont with the subset prefix kept, not from the
    // descriptor's FontName X. The descriptor says nothing about weight or slant, so "bold_italic"
    // can only come from the name as well.
    EXPECT_EQ(ref.postscript_name, "ABCDEF+Serif-BoldItalic");
    EXPECT_EQ(ref.style, "bold_italic");
    EXPECT_EQ(ref.asset_ref, a.id);
    ASSERT_EQ(w.table.size(), 1u);
    EXPECT_EQ(w.table.at("F1").family, a.name);
    EXPECT_EQ(w.table.at("F1").style, "bold_italic");
    EXPECT_TRUE(w.report.Warnings.empty());
  }
}

TEST(EmbeddedFonts, FirstProgramKeyWinsEvenWhenBroken) {
  auto objs = onePage("<< /Font << /F1 4 0 R >> >>");
  objs.push_back(fontDict(" /BaseFont /Y", 5));
  // Object 7 would be stored as it is if it were tried, as the OpenType case above shows. The
  // empty asset list therefore proves that a failed decode of the first key does not fall back to
  // the next one.
  objs.push_back("<< /Type /FontDescriptor /FontName /Y /FontFile 6 0 R /FontFile3 7 0 R >>");
  objs.push_back({"<< /Filter /FlateDecode >>", "not deflate"});
  objs.push_back({"<< /Subtype /OpenType >>", "fine"});
  walked w = walk(objs);
  EXPECT_EQ(w.report.Warnings, std::vector<std::string>{"page 1: embedded font F1 could not be decoded"});
  EXPECT_TRUE(w.doc.assets.empty());
  EXPECT_TRUE(w.table.empty());
}

// A null FontFile2 counts as no program, like a missing key, while an empty stream counts as a
// program that failed to decode. F1 and F2 have different base names and so get a warning each;
// the cache groups substitutes by kind and family, and fonts sharing both would be counted under
// the first one's warning.
TEST(EmbeddedFonts, MissingOrEmptyPrograms) {
  auto objs = onePage("<< /Font << /F1 4 0 R /F2 6 0 R /F3 8 0 R >> >>");
  objs.push_back(fontDict(" /BaseFont /A", 5));
  objs.push_back("<< /Type /FontDescriptor /FontName /A >>");
  objs.push_back(fontDict(" /BaseFont /B", 7));
  objs.push_back("<< /Type /FontDescriptor /FontName /B /FontFile2 null >>");
  objs.push_back(fontDict(" /BaseFont /C", 9));
  objs.push_back("<< /Type /FontDescriptor /FontName /C /FontFile2 10 0 R >>");
  objs.push_back({"<< >>", ""});
  walked w = walk(objs);
  EXPECT_EQ(w.report.Warnings, (std::vector<std::string>{
                                   "page 1: font F1 has no usable embedded program and will use a substitute",
                                   "page 1: font F2 has no usable embedded program and will use a substitute",
                                   "page 1: embedded font F3 could not be decoded",
                               }));
}

TEST(EmbeddedFonts, OneAssetPerFileTheLastReferenceKept) {
  auto objs = onePage("<< /Font << /F1 4 0 R /F2 5 0 R /F3 8 0 R >> >>");
  objs.push_back(fontDict(" /BaseFont /Alpha-Bold", 6));
  objs.push_back(fontDict(" /BaseFont /Beta-Italic", 6));
  objs.push_back("<< /Type /FontDescriptor /FontName /Z /FontFile2 7 0 R >>");
  objs.push_back({"<< >>", wholeTrueType()});
  objs.push_back(fontDict("", 6));  // no BaseFont: the resource name stands in
  walked w = walk(objs);
  ASSERT_EQ(w.doc.assets.size(), 1u);
  ASSERT_EQ(w.doc.fonts.size(), 1u);
  // The three fonts lead to the same bytes, hence the same digest, family and `FontRef` key, and
  // each one writes that entry again. F3 comes last, so its name and its plain style remain.
  EXPECT_EQ(w.doc.fonts.begin()->second.postscript_name, "F3");
  EXPECT_EQ(w.doc.fonts.begin()->second.style, "normal");
  // The style in the table belongs to the resource name, not to the shared reference, so F1 and F2
  // keep their own although F3 overwrote the reference.
  EXPECT_EQ(w.table.at("F1").style, "bold");
  EXPECT_EQ(w.table.at("F2").style, "italic");
  EXPECT_EQ(w.table.at("F1").family, w.table.at("F2").family);
}

TEST(EmbeddedFonts, BaseFontLosesOneLeadingSlash) {
  auto objs = onePage("<< /Font << /F1 4 0 R >> >>");
  // "#2F" is the PDF escape for a slash inside a name, so the parsed BaseFont is "/Slashed-Bold",
  // and the import drops that slash.
  objs.push_back(fontDict(" /BaseFont /#2FSlashed-Bold", 5));
  objs.push_back("<< /Type /FontDescriptor /FontName /Z /FontFile2 6 0 R >>");
  objs.push_back({"<< >>", wholeTrueType()});
  walked w = walk(objs);
  ASSERT_EQ(w.doc.fonts.size(), 1u);
  EXPECT_EQ(w.doc.fonts.begin()->second.postscript_name, "Slashed-Bold");
}

TEST(EmbeddedFonts, CompositeFontTakesTheDescendantsDescriptor) {
  auto objs = onePage("<< /Font << /F1 4 0 R >> >>");
  // The Type0 font has no descriptor of its own; the program is found through object 5. Name and
  // style still come from the top font, so "Descendant-Bold" must not make the result bold.
  objs.push_back("<< /Type /Font /Subtype /Type0 /BaseFont /Top-Italic /Encoding /Identity-H"
                 " /DescendantFonts [5 0 R] >>");
  objs.push_back("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Descendant-Bold /FontDescriptor 6 0 R >>");
  objs.push_back("<< /Type /FontDescriptor /FontName /D /FontFile2 7 0 R >>");
  objs.push_back({"<< >>", wholeTrueType()});
  walked w = walk(objs);
  ASSERT_EQ(w.doc.fonts.size(), 1u);
  EXPECT_EQ(w.doc.fonts.begin()->second.postscript_name, "Top-Italic");
  EXPECT_EQ(w.table.at("F1").style, "italic");
}

TEST(EmbeddedFonts, FormsAreKeyedByTheirChain) {
  // Page: F1 and form Fm0 (own resources: F1 and form Fm1 with F1) and form
  // Fm2 without resources.
  auto objs = onePage("<< /Font << /F1 4 0 R >> /XObject << /Fm0 7 0 R /Fm2 9 0 R >> >>");
  objs.push_back(fontDict(" /BaseFont /P", 5));
  objs.push_back("<< /Type /FontDescriptor /FontName /P /FontFile2 6 0 R >>");
  objs.push_back({"<< >>", wholeTrueType()});
  objs.push_back({"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 4 0 R >>"
                  " /XObject << /Fm1 8 0 R >> >> >>",
                  ""});
  objs.push_back({"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 4 0 R >> >> >>", ""});
  // Without /Resources this form uses the fonts of the page that draws it, which is why the table
  // has "Fm2.F1" although the form names no font.
  objs.push_back({"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>", ""});
  walked w = walk(objs);
  std::vector<std::string> keys;
  for (const auto& [k, v] : w.table) keys.push_back(k);
  // The table is a sorted map, so this is string order and not the order of the walk.
  EXPECT_EQ(keys, (std::vector<std::string>{"F1", "Fm0.F1", "Fm0.Fm1.F1", "Fm2.F1"}));
  EXPECT_EQ(w.doc.assets.size(), 1u);
}

TEST(EmbeddedFonts, FormsBelowEightLevelsContributeNothing) {
  // Forms Fm1 .. Fm10, each drawing the next, each with font F1.
  const int levels = 10;
  auto objs = onePage("<< /XObject << /Fm1 7 0 R >> >>");
  objs.push_back(fontDict(" /BaseFont /P", 5));
  objs.push_back("<< /Type /FontDescriptor /FontName /P /FontFile2 6 0 R >>");
  objs.push_back({"<< >>", wholeTrueType()});
  for (int i = 1; i <= levels; ++i) {
    // Form i is object 6 + i, so form 1 points to Fm2 at object 8, and so on up to form 10, which
    // ends the chain.
    std::string next = i < levels ? " /XObject << /Fm" + std::to_string(i + 1) + " " + std::to_string(7 + i) + " 0 R >>"
                                  : "";
    objs.push_back({"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /Font << /F1 4 0 R >>" + next +
                        " >> >>",
                    ""});
  }
  walked w = walk(objs);
  std::string deepest;
  for (const auto& [k, v] : w.table) {
    if (k.size() > deepest.size()) deepest = k;
  }
  // The page is depth 0 and has no font itself, so the eight names are F1 at depths 1 to 8. Fm9
  // and Fm10 lie below kMaxEmbeddedFontFormDepth and add none.
  EXPECT_EQ(w.table.size(), 8u);
  EXPECT_EQ(deepest, "Fm1.Fm2.Fm3.Fm4.Fm5.Fm6.Fm7.Fm8.F1");
}

TEST(EmbeddedFonts, SharedResourcesAreWalkedOncePerImport) {
  // Five forms whose resources (object 4) are the page's own and list all
  // five forms again, with one usable font F1 and one broken font F2: the
  // walk must not follow every path, nor warn more than once, also on a
  // second page.
  std::string forms;
  // The forms are objects 9 to 13 and the second page is object 14. As each form lists all five
  // again, there are 5^8 = 390625 paths at depth 8 alone, so a walk that followed paths instead of
  // dictionaries would do that work for every page.
  for (int i = 0; i < 5; ++i) forms += " /Fm" + std::to_string(i) + " " + std::to_string(9 + i) + " 0 R";
  std::vector<pdfObject> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 14 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R >>",
      "<< /Font << /F1 5 0 R /F2 7 0 R >> /XObject <<" + forms + " >> >>",
      fontDict(" /BaseFont /P", 6),
      "<< /Type /FontDescriptor /FontName /P /FontFile2 8 0 R >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /Q /FontDescriptor << /FontName /Q >> >>",
      {"<< >>", wholeTrueType()},
  };
  for (int i = 0; i < 5; ++i) objs.push_back({"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 4 0 R >>", ""});
  objs.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R >>");
  auto pdf = Document::FromBytes(pdfOf(objs));
  ASSERT_TRUE(pdf.has_value()) << pdf.error().Message();
  // One cache serves both pages, as it does in a real import. A new one per page would decode F1
  // again and repeat the warning for F2.
  auto cache = std::make_shared<EmbeddedFontCache>();
  document::Document doc = document::NewDocument("t");
  PDFImportReport report;
  for (int page = 1; page <= 2; ++page) {
    auto attrs = pdf->PageAttributesOf(page);
    ASSERT_TRUE(attrs.has_value());
    EmbeddedFontTable table = extractEmbeddedFonts(*pdf, &*attrs, doc, report, page, cache);
    ASSERT_NE(table.Find("F1"), nullptr);
    // Eight forms deep, the last depth allowed. Find is used here because Names lists a dictionary
    // by its shallowest path only and would not contain this name.
    const importedEmbeddedFont* deep = table.Find("Fm0.Fm3.Fm1.Fm4.Fm2.Fm0.Fm1.Fm2.F1");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->family, table.Find("F1")->family);
    EXPECT_EQ(table.Find("Fm0.Fm0.Fm0.Fm0.Fm0.Fm0.Fm0.Fm0.Fm0.F1"), nullptr);  // nine forms deep
    // A font that failed is found by nobody, the same answer as for the unknown form Fm9 below, so
    // its text stays on the substitute.
    EXPECT_EQ(table.Find("Fm0.F2"), nullptr);
    EXPECT_EQ(table.Find("Fm9.F1"), nullptr);
  }
  // The failure of F2 is remembered by its object number, so the second page adds nothing and the
  // text keeps naming page 1.
  EXPECT_EQ(report.Warnings,
            std::vector<std::string>{"page 1: font F2 has no usable embedded program and will use a substitute"});
  EXPECT_EQ(cache->scopes.size(), 3u);  // each page's merged resources, and object 4 once
  EXPECT_EQ(doc.assets.size(), 1u);
}

TEST(EmbeddedFonts, TrueTypeSubsetsAreCompletedFromTheFontDictionary) {
  // The program without "OS/2", "name" and "post", and with a character map
  // of its own codes only (code 1 draws the glyph of "A", code 2 that of
  // the Greek alpha), as subsetting producers write them.
  auto face = platform::font::SfntCollection::Parse(wholeTrueType());
  ASSERT_TRUE(face.has_value());
  auto f = face->OpenFace(0);
  ASSERT_TRUE(f.has_value());
  auto full = platform::font::SfntFont::FromSfnt(wholeTrueType());
  ASSERT_TRUE(full.has_value());
  const uint16_t gA = (*full)->GlyphIndex(U'A'), gAlpha = (*full)->GlyphIndex(U'\u03B1');
  platform::font::SfntTables t;
  for (const auto& [tag, rec] : f->Tables()) {
    // The glyph tables are copied unchanged, so the glyph numbers of the full font stay valid in
    // the subset and can serve as the expected values below.
    if (tag != "OS/2" && tag != "name" && tag != "post" && tag != "cmap") t.tables[tag] = std::string(*f->Table(tag));
  }
  // A (3,0) format 6 subtable at 0xF001: codes 1 and 2.
  std::string sub;
  auto u16 = [&](uint16_t v) { sub += static_cast<char>(v >> 8), sub += static_cast<char>(v & 0xFF); };
  // Seven 16-bit fields make the length of 14 bytes: format, length, language, first code, number
  // of codes, then the two glyphs. 0xF001 and 0xF002 stand for codes 1 and 2 in a symbol character
  // map.
  u16(6), u16(14), u16(0), u16(0xF001), u16(2), u16(gA), u16(gAlpha);
  // The length 12 is given because the literal is full of zero bytes, and a string built from the
  // pointer alone would be empty. The last four bytes are the offset 12, right behind this header.
  t.tables["cmap"] = std::string("\0\0\0\1\0\3\0\0\0\0\0\x0C", 12) + sub;
  const std::string subset = platform::font::WriteSfnt(t);

  auto objs = onePage("<< /Font << /F1 4 0 R >> >>");
  objs.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+DejaVuSans-Bold /FirstChar 1 /LastChar 2"
                 " /Widths [684 600] /ToUnicode 7 0 R /FontDescriptor 5 0 R >>");
  objs.push_back("<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans-Bold /Flags 4 /FontWeight 700"
                 " /ItalicAngle 0 /Ascent 760 /Descent -240 /CapHeight 730 /FontFile2 6 0 R >>");
  objs.push_back({"<< >>", subset});
  // This map is the only link from the subset's codes to text: code 1 is U+0041 and the font's own
  // map takes code 1 to `gA`, so the finished file must take U+0041 to `gA`. Code 2 does the same
  // for the alpha.
  objs.push_back({"<< >>", "1 beginbfchar <01> <0041> <02> <03B1> endbfchar"});
  walked w = walk(objs);
  EXPECT_TRUE(w.report.Warnings.empty()) << w.report.Warnings.front();
  ASSERT_EQ(w.doc.assets.size(), 1u);
  const std::string& file = w.doc.assets.begin()->second.embedded;
  auto info = fontpkg::Inspect(file);
  ASSERT_TRUE(info.has_value()) << info.error().Message();
  // The subset has no "name" or "OS/2" table, so the family and weight read here were written by
  // the import. The subset prefix is gone from the family, unlike in the postscript_name of a
  // `FontRef`.
  EXPECT_EQ(info->Faces[0].Family, "DejaVuSans-Bold");
  EXPECT_EQ(info->Faces[0].Weight, 700);
  auto back = platform::font::SfntFont::FromSfnt(file);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE((*back)->IsCFF());
  EXPECT_EQ((*back)->GlyphIndex(U'A'), gA);
  EXPECT_EQ((*back)->GlyphIndex(U'\u03B1'), gAlpha);
  EXPECT_EQ((*back)->NumGlyphs(), (*full)->NumGlyphs());

  // Bytes that are no font at all are refused with a warning.
  objs[5] = pdfObject("<< >>", "not a font");
  walked bad = walk(objs);
  EXPECT_TRUE(bad.doc.assets.empty());
  ASSERT_EQ(bad.report.Warnings.size(), 1u);
  // Only the start is compared, since the rest is the converter's own error text.
  EXPECT_TRUE(bad.report.Warnings[0].starts_with("page 1: embedded font F1 (TrueType) could not be converted: "))
      << bad.report.Warnings[0];
}

// ---- encoding, widths and the CFF maps ----

TEST(EmbeddedFonts, EncodingAndMetricsHandedToTheConverters) {
  auto objs = onePage("<< >>");
  // A number in Differences sets the code for the name after it and the following names count up,
  // so B is 65 and C is 66. Fonts 4 to 6 are read directly; the page does not list them.
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /Differences [65 /B /C] >> >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /X /Encoding << /Differences [65 /zzz] >> >>");
  objs.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /X /FirstChar 65 /Widths [500 600] >>");
  auto pdf = Document::FromBytes(pdfOf(objs));
  ASSERT_TRUE(pdf.has_value());
  const DocumentObjectReader reader(*pdf);
  auto font = [&](int n) { return pdf->Resolve(platform::pdf::Value::Reference({n, 0})); };

  fontEncoding named = fontEncodingForPDF(reader, font(4));
  EXPECT_EQ(named.codeLen, 1);
  EXPECT_EQ(named.m.at(65), "B");
  EXPECT_EQ(named.names.at(66), "C");
  // A name that gives no text leaves no map, but the glyph name counts.
  fontEncoding nameOnly = fontEncodingForPDF(reader, font(5));
  EXPECT_TRUE(nameOnly.m.empty());
  EXPECT_EQ(nameOnly.codeLen, 1);
  EXPECT_EQ(nameOnly.names.at(65), "zzz");

  fontMetrics none = metricsForPDF(reader, font(4));
  EXPECT_EQ(none.codeLen, 0);
  EXPECT_TRUE(none.widths.empty());
  EXPECT_EQ(none.defaultWidth, 1000);
  fontMetrics widths = metricsForPDF(reader, font(6));
  // Widths are counted from FirstChar: 66 - 65 = 1, the second entry.
  EXPECT_EQ(widths.widths.at(66), 600);
}

TEST(EmbeddedFonts, SortedCodesAreUnsigned) {
  fontEncoding enc;
  // Compared as signed 32-bit numbers, the two large codes would be negative and sort before 1.
  enc.m = {{0xFFFFFFFFu, "a"}, {1, "b"}, {0x80000000u, "c"}};
  EXPECT_EQ(sortedEncodingCodes(enc), (std::vector<uint32_t>{1, 0x80000000u, 0xFFFFFFFFu}));
}

// Glyphs 1 and 4 are both named "A", to test duplicates. The program's own encoding sends code 66
// to glyph 3, named "a", and not to "B", so a test can tell which source gave the answer.
platform::font::cffProgram nameKeyed() {
  platform::font::cffProgram p;
  p.numGlyphs = 5;
  p.charset = {0, 34, 35, 66, 34};
  p.names = {".notdef", "A", "B", "a", "A"};
  p.encoding = std::map<uint32_t, uint16_t>{{66, 3}, {200, 2}};
  return p;
}

TEST(EmbeddedFonts, CodeToGlyphOfANameKeyedProgram) {
  fontEncoding enc;
  enc.m = {{65, "A"}, {66, "B"}, {67, "C"}, {97, "a"}, {200, "x"}, {300, "A"}};
  // Code 65 has the text "A" (glyph 1) but the name "B" (glyph 2), and the name wins. Code 67 has
  // a name no glyph bears, no entry in the program's encoding and no glyph called "C", so it is
  // left out instead of being sent to glyph 0.
  enc.names = {{65, "B"}, {67, "nothing"}};
  const auto m = cffCodeToGlyph(nameKeyed(), enc);
  EXPECT_EQ(m, (std::map<uint32_t, uint16_t>{
                   {65, 2},   // the Differences name first
                   {66, 3},   // then the program's encoding
                   {97, 3},   // then the glyph named by the code's character
                   {200, 2},  // the program's encoding
               }));
  // Code 300's character is not "A"; a name that stands twice keeps the
  // lower glyph.
  fontEncoding a;
  a.m = {{65, "A"}};
  EXPECT_EQ(cffCodeToGlyph(nameKeyed(), a).at(65), 1);
}

TEST(EmbeddedFonts, CodeToGlyphOfACIDProgram) {
  platform::font::cffProgram p;
  p.numGlyphs = 4;
  p.isCID = true;
  p.charset = {0, 20220, 37860, 20220};
  fontEncoding enc;
  // CID 20220 stands at glyphs 1 and 3, and the lower one is taken. Code 5 is no CID of this
  // program. 0x10000 + 20220 would become 20220 if cut to 16 bits, so its absence from the result
  // shows that codes are compared in full.
  enc.m = {{20220, "\u65e5"}, {37860, "\u8a9e"}, {5, "x"}, {0x10000 + 20220, "y"}};
  EXPECT_EQ(cffCodeToGlyph(p, enc), (std::map<uint32_t, uint16_t>{{20220, 1}, {37860, 2}}));
  EXPECT_EQ(cffUnicodeToGlyph(p, enc), (std::map<int32_t, uint16_t>{{0x65e5, 1}, {0x8a9e, 2}}));
}

TEST(EmbeddedFonts, UnicodeToGlyphTakesTheLowestCode) {
  fontEncoding enc;
  enc.m = {{66, "B"}, {98, "B"}, {65, "AB"}, {97, "a"}};
  platform::font::cffProgram p = nameKeyed();
  // Replaces the encoding of nameKeyed, which would send code 66 to glyph 3. Now 66 reaches glyph
  // 2 by name and 98 reaches glyph 1, both with the text "B", so the result 2 shows that code 66
  // won. Code 65 is passed over because "AB" is two code points.
  p.encoding = std::map<uint32_t, uint16_t>{{98, 1}};
  EXPECT_EQ(cffUnicodeToGlyph(p, enc), (std::map<int32_t, uint16_t>{{'B', 2}, {'a', 3}}));
}

// The hmtx advances of a completed table set.
std::vector<uint16_t> advancesOf(const std::map<std::string, std::string>& t) {
  std::vector<uint16_t> out;
  const std::string& h = t.at("hmtx");
  // Each record is a big-endian advance followed by a two-byte side bearing, which is skipped. The
  // casts keep bytes above 127 from being sign-extended. This reads correctly only while every
  // glyph has a full record; a shortened table ending in bare bearings would give wrong values.
  for (size_t i = 0; i + 4 <= h.size(); i += 4) out.push_back(uint16_t((uint8_t(h[i]) << 8) | uint8_t(h[i + 1])));
  return out;
}

TEST(EmbeddedFonts, CompletedCFFWidths) {
  fontEncoding enc;
  enc.m = {{65, "A"}, {66, "B"}, {98, "B"}, {97, "a"}};
  fontMetrics w;
  w.widths = {{65, 600.5}, {66, 700}, {98, 710}, {97, -5}};
  // Unlike the 1000 that unreached glyphs keep, 333 must not appear in the result: the default
  // width is not spread over glyphs that no code leads to.
  w.defaultWidth = 333;
  // The "CFF " content is a dummy, since the other tables are made from the program structure and
  // not from these bytes. The same map goes through the call without a program first, so its size
  // of 1 shows that call left it alone.
  std::map<std::string, std::string> tables{{"CFF ", "x"}};
  completeEmbeddedCFF(tables, nullptr, enc, w);
  EXPECT_EQ(tables.size(), 1u);  // nothing without a program
  platform::font::cffProgram p = nameKeyed();
  p.encoding = std::map<uint32_t, uint16_t>{{98, 2}};
  completeEmbeddedCFF(tables, &p, enc, w);
  // .notdef and the second "A" keep 1000; B is reached by 66 and 98 (the
  // higher code's width stays); a is clamped to 0; A rounds half away.
  EXPECT_EQ(advancesOf(tables), (std::vector<uint16_t>{1000, 601, 710, 0, 1000}));
  for (const char* tag : {"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"}) {
    EXPECT_TRUE(tables.contains(tag)) << tag;
  }
  EXPECT_EQ(tables.at("cmap"), platform::font::buildCmapTable({{'A', 1}, {'B', 2}, {'a', 3}}).value());

  // No code reaches a single code point: the smallest valid cmap still.
  fontEncoding lig;
  // `p` still encodes code 98, but only codes listed in the encoding are followed, so nothing is
  // left to put in the character map.
  lig.m = {{65, "AB"}};
  std::map<std::string, std::string> t2{{"CFF ", "x"}};
  completeEmbeddedCFF(t2, &p, lig, w);
  EXPECT_EQ(t2.at("cmap"), platform::font::buildMinimalCmapTable());
}

}  // namespace
}  // namespace folivant::pdf
