/*
 * Builds small XLSX archives with libzip in a temporary directory and checks what Workbook makes
 * of them. The helpers write the XML parts, basicParts joins them into a complete package, and
 * makeZip puts that on disk for Workbook::Open. The tests read sheets whole through Rows or row by
 * row through OpenRows, and compare texts, stored values, error texts and sentinels. Errors in the
 * workbook part or the shared strings show at Open; errors in a sheet show when that sheet is
 * read, so those tests expect Open to succeed first.
 */
#include "platform/xlsx/workbook.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace folivant::platform::xlsx {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The Types element declares no part, so every workbook the tests open shows that Open does not
// depend on declared content types.
const char* kContentTypes =
    R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>)";
const char* kRootRels =
    R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

// Sheet i gets the relationship id rId(i+1), the numbering relsXml uses, so the first name leads
// to rId1 and from there to sheet1.xml. Names go into the attribute unescaped: one with a quote,
// an ampersand or an angle bracket would break the XML.
std::string workbookXml(const std::vector<std::string>& sheets, bool date1904 = false) {
  std::string s = R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
  if (date1904) s += R"(<workbookPr date1904="1"/>)";
  s += "<sheets>";
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    s += "<sheet name=\"" + sheets[i] + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"rId" +
         std::to_string(i + 1) + "\"/>";
  }
  return s + "</sheets></workbook>";
}

// Targets are relative to the folder of the workbook part, so "worksheets/sheet1.xml" is the part
// basicParts stores as xl/worksheets/sheet1.xml. Only worksheets are listed: shared strings and
// styles have no relationship here, and the tests still expect their content to be used.
std::string relsXml(std::size_t n) {
  std::string s = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  for (std::size_t i = 1; i <= n; ++i) {
    s += "<Relationship Id=\"rId" + std::to_string(i) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet" + std::to_string(i) + ".xml\"/>";
  }
  return s + "</Relationships>";
}

// The rows are inserted as raw XML, which lets a test pass malformed references or plain spaces.
// An empty string gives a well-formed sheet without rows.
std::string sheetXml(const std::string& rows) {
  return R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         rows + "</sheetData></worksheet>";
}

class WorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/xlsx-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string makeZip(const std::string& name, const std::map<std::string, std::string>& parts) {
    std::string path = dir_ + "/" + name;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    EXPECT_NE(z, nullptr);
    for (const auto& [n, data] : parts) {
      // The final 0 leaves the bytes with the caller. libzip reads them only in zip_close, so
      // `data` must refer into `parts`, which outlives that call; a copy local to the loop would
      // be gone by then.
      zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
      EXPECT_GE(zip_file_add(z, n.c_str(), src, ZIP_FL_OVERWRITE), 0);
    }
    // The archive is written here and not before, so a failure to read a buffer or create the file
    // shows up in this result.
    EXPECT_EQ(zip_close(z), 0);
    return path;
  }

  // `sheetNames` and `sheets` need the same length, since the names produce the sheet list and the
  // contents produce the relationships and parts. Shared string 0 is "Name"; string 1 is "Rich",
  // joined from two runs with the phonetic text left out. A cell's s attribute counts the entries
  // of cellXfs: 1 is the date format and 2 the built-in percent format 0.00%. The xf in
  // cellStyleXfs comes earlier in the file as a trap: if it were counted, s="1" would fall on the
  // general format and 45292 would not show as a date.
  std::map<std::string, std::string> basicParts(std::vector<std::string> sheetNames,
                                                std::vector<std::string> sheets, bool date1904 = false) {
    std::map<std::string, std::string> p = {
        {"[Content_Types].xml", kContentTypes},
        {"_rels/.rels", kRootRels},
        {"xl/workbook.xml", workbookXml(sheetNames, date1904)},
        {"xl/_rels/workbook.xml.rels", relsXml(sheets.size())},
        {"xl/sharedStrings.xml",
         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>Name</t></si>)"
         R"(<si><r><t>Ri</t></r><r><t>ch</t></r><rPh><t>ignored</t></rPh></si></sst>)"},
        {"xl/styles.xml",
         R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/></numFmts>)"
         R"(<cellStyleXfs><xf numFmtId="99"/></cellStyleXfs><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/><xf numFmtId="10"/></cellXfs></styleSheet>)"},
    };
    for (std::size_t i = 0; i < sheets.size(); ++i) {
      p["xl/worksheets/sheet" + std::to_string(i + 1) + ".xml"] = sheets[i];
    }
    return p;
  }

  std::string dir_;
};

TEST_F(WorkbookTest, CellsAsDisplayed) {
  // Row 2 is absent and must come back empty. In row 3 the absent F3 is filled with an empty text
  // so that G3 keeps its column, while the empty H3 at the end is dropped, which leaves seven
  // cells. Serial 45292 is 2024-01-01 in the 1900 date system.
  std::string rows =
      R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="inlineStr"><is><t>In</t></is></c></row>)"
      R"(<row r="3"><c r="A3"><v>42</v></c><c r="B3" s="1"><v>45292</v></c><c r="C3" s="2"><v>0.125</v></c>)"
      R"(<c r="D3" t="b"><v>1</v></c><c r="E3" t="e"><v>#DIV/0!</v></c><c r="G3" t="str"><v>f</v></c><c r="H3"/></row>)";
  auto wb = Workbook::Open(makeZip("a.xlsx", basicParts({"Data", "Other"}, {sheetXml(rows), sheetXml("")})));
  ASSERT_TRUE(wb.has_value()) << wb.error().Message();
  EXPECT_EQ((*wb)->SheetNames(), (std::vector<std::string>{"Data", "Other"}));
  auto got = (*wb)->Rows("Data");
  ASSERT_TRUE(got.has_value()) << got.error().Message();
  EXPECT_EQ(*got, (Rows{{"Name", "Rich", "In"}, {}, {"42", "2024-01-01", "12.50%", "TRUE", "#DIV/0!", "", "f"}}));
  auto empty = (*wb)->Rows("Other");
  ASSERT_TRUE(empty.has_value());
  // A sheet without rows is a success with an empty result, unlike the unknown sheet below, which
  // is an error.
  EXPECT_TRUE(empty->empty());
  auto missing = (*wb)->Rows("Nope");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(base::Is(missing.error(), ErrSheetNotFound));
  // The message carries the requested name although the sentinel's own text does not, so callers
  // have to recognise the case with Is and not by comparing texts.
  EXPECT_EQ(missing.error().Message(), "sheet Nope does not exist");
}

// Cells by what they store: a number is its stored value whatever its
// format shows; the format only tells a date, read by its serial.
TEST_F(WorkbookTest, CellsByStoredValue) {
  auto parts = basicParts({"S"}, {sheetXml(
      R"(<row r="1"><c r="A1"><v>12.345</v></c><c r="B1" s="1"><v>1234</v></c><c r="C1" s="1"><v>1234.56</v></c>)"
      R"(<c r="D1" s="2"><v>1234.5</v></c><c r="E1" s="3"><v>45356</v></c><c r="F1" s="4"><v>45356.5</v></c>)"
      R"(<c r="G1"><v>1.5E-3</v></c><c r="H1" t="s"><v>0</v></c><c r="I1" t="b"><v>0</v></c>)"
      R"(<c r="J1" t="d"><v>2024-03-05</v></c><c r="K1" t="e"><v>#N/A</v></c></row>)")});
  // Replaces the fixture's styles before the archive is written. Here s="1" and s="2" select the
  // built-in formats #,##0 and #,##0.00, and s="3" and s="4" the two custom date formats.
  parts["xl/styles.xml"] =
      R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts>)"
      R"(<numFmt numFmtId="165" formatCode="dd/mm/yyyy"/><numFmt numFmtId="166" formatCode="m/d/yyyy h:mm"/></numFmts>)"
      R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="3"/><xf numFmtId="4"/><xf numFmtId="165"/><xf numFmtId="166"/></cellXfs></styleSheet>)";
  auto wb = Workbook::Open(makeZip("v.xlsx", parts));
  ASSERT_TRUE(wb.has_value()) << wb.error().Message();
  auto rows = (*wb)->OpenRows("S");
  ASSERT_TRUE(rows.has_value());
  std::vector<Cell> cells;
  ASSERT_TRUE((*rows)->NextCells(cells).value());
  using K = Cell::Kind;
  // 1234.56 under #,##0 shows as 1,235 while its value keeps the decimals. Dates come out year
  // first whatever order their format has, and the half day in 45356.5 becomes 12:00:00. An ISO
  // date cell (t="d") gives the same result as serial 45356. The percent flag is left at its
  // default and is not compared in this test.
  const std::vector<Cell> want = {
      {K::kNumber, "12.345", "12.345"},
      {K::kNumber, "1,234", "1234"},
      {K::kNumber, "1,235", "1234.56"},
      {K::kNumber, "1,234.50", "1234.5"},
      {K::kDate, "2024-03-05", ""},
      {K::kDate, "2024-03-05 12:00:00", ""},
      {K::kNumber, "0.0015", "0.0015"},
      {K::kText, "Name", ""},
      {K::kBool, "FALSE", ""},
      {K::kDate, "2024-03-05", ""},
      {K::kText, "#N/A", ""},
  };
  // This has to stop the test on a mismatch, because the loop indexes `cells` by the length of
  // `want`.
  ASSERT_EQ(cells.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int>(cells[i].kind), static_cast<int>(want[i].kind));
    EXPECT_EQ(cells[i].text, want[i].text);
    EXPECT_EQ(cells[i].value, want[i].value);
  }
  // The sheet has one row, so the second call reports the end as a false value and not as an
  // error.
  EXPECT_FALSE((*rows)->NextCells(cells).value());
}

// Doubles stored at 17 significant digits read at the 15 a spreadsheet
// shows; a percentage says so; a formula without a stored result is told
// apart from an empty cell.
TEST_F(WorkbookTest, CellsAsTheSheetShowsThem) {
  // D1, E1 and G1 have a formula but no v element, and E1 is declared a string as well; all three
  // must be kFormula. F1 has both a formula and a stored 2, so it reads as an ordinary number. G1
  // is last in the row and must still be returned, which makes seven cells.
  auto parts = basicParts({"S"}, {sheetXml(
      R"(<row r="1"><c r="A1"><v>87.364999999999995</v></c><c r="B1" s="2"><v>0.19</v></c>)"
      R"(<c r="C1"><v>0.33300000000000002</v></c><c r="D1"><f>SUM(A1:C1)</f></c>)"
      R"(<c r="E1" t="str"><f>A1&amp;"x"</f></c><c r="F1"><f>1+1</f><v>2</v></c><c r="G1"><f>A1</f></c></row>)")});
  auto wb = Workbook::Open(makeZip("s.xlsx", parts));
  ASSERT_TRUE(wb.has_value()) << wb.error().Message();
  auto rows = (*wb)->OpenRows("S");
  ASSERT_TRUE(rows.has_value());
  std::vector<Cell> cells;
  ASSERT_TRUE((*rows)->NextCells(cells).value());
  using K = Cell::Kind;
  // Unlike the list in CellsByStoredValue, this one includes the percent flag: 0.19 under 0.00%
  // shows as 19.00%, keeps the value 0.19 and sets the flag.
  struct Want {
    K kind;
    const char* text;
    const char* value;
    bool percent;
  } want[] = {
      {K::kNumber, "87.365", "87.365", false},
      {K::kNumber, "19.00%", "0.19", true},
      {K::kNumber, "0.333", "0.333", false},
      {K::kFormula, "", "", false},
      {K::kFormula, "", "", false},
      {K::kNumber, "2", "2", false},
      {K::kFormula, "", "", false},
  };
  ASSERT_EQ(cells.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int>(cells[i].kind), static_cast<int>(want[i].kind));
    EXPECT_EQ(cells[i].text, want[i].text);
    EXPECT_EQ(cells[i].value, want[i].value);
    EXPECT_EQ(cells[i].percent, want[i].percent);
  }
}

TEST_F(WorkbookTest, Date1904AndCellsWithoutReferences) {
  // Neither rows nor cells carry an r attribute, so their positions follow from their order.
  // Serial 0 is 1904-01-01 in the 1904 date system, which the last argument of basicParts turns
  // on.
  std::string rows = R"(<row><c s="1"><v>0</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>)";
  auto wb = Workbook::Open(makeZip("b.xlsx", basicParts({"S"}, {sheetXml(rows)}, true)));
  ASSERT_TRUE(wb.has_value()) << wb.error().Message();
  EXPECT_EQ((*wb)->Rows("S").value(), (Rows{{"1904-01-01", "2"}, {"3"}}));
}

TEST_F(WorkbookTest, RefusesDoctypeAndBadInput) {
  auto parts = basicParts({"S"}, {sheetXml("")});
  // The entity is declared but never used: the declaration alone must make Open fail.
  parts["xl/workbook.xml"] = R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaa">]><workbook/>)";
  auto wb = Workbook::Open(makeZip("c.xlsx", parts));
  ASSERT_FALSE(wb.has_value());
  EXPECT_EQ(wb.error().Message(), "xlsx: a document type declaration is not allowed");

  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Open reads it.
  std::ofstream(dir_ + "/plain.xlsx") << "not a zip";
  auto notZip = Workbook::Open(dir_ + "/plain.xlsx");
  ASSERT_FALSE(notZip.has_value());
  EXPECT_EQ(notZip.error().Message(), "zip: not a valid zip file");

  // Row numbers start at 1, so r="0" is invalid. Open still succeeds, because the sheet is parsed
  // only when its rows are read.
  auto bad = Workbook::Open(makeZip("d.xlsx", basicParts({"S"}, {sheetXml(R"(<row r="0"/>)")})));
  ASSERT_TRUE(bad.has_value());
  EXPECT_FALSE((*bad)->Rows("S").has_value());
}

// Rows read one at a time come as Rows gives them, and the rows before a
// broken one arrive although the whole sheet fails. Rows out of order are
// refused (a row cannot be read back once handed out).
TEST_F(WorkbookTest, RowsReadOneAtATime) {
  // In S, row 2 is present but empty, row 3 is missing, and row 5 holds a reference with its digit
  // before its letter. Back numbers its rows in descending order.
  auto path = makeZip("s.xlsx", basicParts({"S", "Back"},
                                           {sheetXml(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"/>)"
                                                     R"(<row r="4"><c r="B4" t="s"><v>0</v></c></row>)"
                                                     R"(<row r="5"><c r="5A"><v>5</v></c></row>)"),
                                            sheetXml(R"(<row r="2"><c><v>2</v></c></row><row r="1"><c><v>1</v></c></row>)")}));
  auto wb = Workbook::Open(path);
  ASSERT_TRUE(wb.has_value()) << wb.error().Message();
  auto whole = (*wb)->Rows("S");
  ASSERT_FALSE(whole.has_value());
  EXPECT_EQ(whole.error().Message(), "xlsx: invalid cell reference \"5A\"");

  auto rows = (*wb)->OpenRows("S");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  std::vector<std::vector<std::string>> got;
  std::vector<std::string> row;
  // Declared outside the loop so that the result that ended it, an error or the end of the sheet,
  // can be examined afterwards.
  base::Result<bool> more = true;
  while (true) {
    more = (*rows)->Next(row);
    // The error test comes first, since the bool may be read only from a result that holds one.
    if (!more || !*more) break;
    got.push_back(row);
  }
  // The present row 2 and the missing row 3 look alike to the caller. B4 is in the second column,
  // so an empty text precedes it.
  EXPECT_EQ(got, (Rows{{"1"}, {}, {}, {"", "Name"}}));
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error().Message(), "xlsx: invalid cell reference \"5A\"");

  // The failed readings of S must not affect the workbook: another sheet is still read and fails
  // for its own reason.
  auto back = (*wb)->Rows("Back");
  ASSERT_FALSE(back.has_value());
  EXPECT_EQ(back.error().Message(), "xlsx: row 1 comes after row 2");
  EXPECT_TRUE(base::Is((*wb)->OpenRows("Nope").error(), ErrSheetNotFound));
}

TEST_F(WorkbookTest, InflationLimits) {
  std::string sheet = sheetXml(std::string(5000, ' '));
  auto path = makeZip("e.xlsx", basicParts({"S"}, {sheet}));
  Limits limits;
  limits.maxInflateRatio = 0;  // the fixed limit alone
  // The limit is inclusive: a part of exactly this many bytes passes, and the case below, one byte
  // less, fails.
  limits.maxPartBytes = sheet.size();  // exactly at the limit: fine
  auto wb = Workbook::Open(path, limits);
  ASSERT_TRUE(wb.has_value()) << wb.error().Message();
  EXPECT_TRUE((*wb)->Rows("S").has_value());
  limits.maxPartBytes = sheet.size() - 1;
  // Limits are handed over at Open, so each changed value needs a newly opened workbook. Open
  // succeeds here because the sheet, the one part over the limit, is inflated only by Rows.
  wb = Workbook::Open(path, limits);
  ASSERT_TRUE(wb.has_value());
  auto over = (*wb)->Rows("S");
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(base::Is(over.error(), ErrInflateLimit)) << over.error().Message();
  // The limit scales with the part's deflated size: 5,000 spaces deflate to
  // a few dozen bytes, within 200 times of the sheet but not 10 times.
  limits.maxInflateRatio = kMaxInflateRatio;
  // maxPartBytes is still one byte short of the sheet, so only the ratio can let it through.
  wb = Workbook::Open(path, limits);
  ASSERT_TRUE(wb.has_value());
  EXPECT_TRUE((*wb)->Rows("S").has_value());
  limits.maxInflateRatio = 10;
  wb = Workbook::Open(path, limits);
  ASSERT_TRUE(wb.has_value());
  over = (*wb)->Rows("S");
  ASSERT_FALSE(over.has_value());
  EXPECT_TRUE(base::Is(over.error(), ErrInflateLimit)) << over.error().Message();

  Limits strings;
  strings.maxSharedStrings = 1;  // the fixture has two
  // Shared strings are read during Open, so this limit fails there and not in Rows. Too many
  // strings are reported with the same sentinel as too many bytes.
  auto tooMany = Workbook::Open(path, strings);
  ASSERT_FALSE(tooMany.has_value());
  EXPECT_TRUE(base::Is(tooMany.error(), ErrInflateLimit));

  // The cells kept for one sheet are bounded too.
  std::string dense;
  // 200 cells of five digits are 1,000 bytes of text, half the limit set below. The sheet is
  // refused only because the fixed cost per cell and per row is counted too.
  for (int i = 0; i < 200; ++i) dense += "<row><c><v>12345</v></c></row>";
  auto densePath = makeZip("f.xlsx", basicParts({"S"}, {sheetXml(dense)}));
  Limits cells;
  cells.maxSheetCellBytes = 2000;
  auto wbCells = Workbook::Open(densePath, cells);
  ASSERT_TRUE(wbCells.has_value());
  auto overCells = (*wbCells)->Rows("S");
  ASSERT_FALSE(overCells.has_value());
  EXPECT_TRUE(base::Is(overCells.error(), ErrInflateLimit));
  // The same archive under the default limits gives all its rows, so the refusal above comes from
  // the lowered limit alone.
  EXPECT_EQ((*Workbook::Open(densePath))->Rows("S")->size(), 200u);

  Limits total;
  // The sheet is far below the default limit for one part, so what fails here is the sum over the
  // parts, and it fails only once Rows adds the sheet to what Open has read.
  total.maxTotalBytes = 4000;  // the small parts fit, the sheet does not
  auto wbTotal = Workbook::Open(path, total);
  ASSERT_TRUE(wbTotal.has_value()) << wbTotal.error().Message();
  EXPECT_TRUE(base::Is((*wbTotal)->Rows("S").error(), ErrInflateLimit));
}

}  // namespace
}  // namespace folivant::platform::xlsx
