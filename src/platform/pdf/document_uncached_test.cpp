// Objects read without the library keeping them answer what the library's
// own reading answers, object by object, for every kind of value and for
// the objects left to the library (streams, chains, damage).
#include <gtest/gtest.h>

#include <string>

#include "platform/pdf/document.h"
#include "platform/pdf/value_identical_p.h"
#include "platform/pdf/pdf_test_file.h"

namespace folivant::platform::pdf {
namespace {

// Each object of `objects` read both ways, the uncached first (so that the
// library has not read it yet).
void expectSameReading(const std::map<int, std::string>& objects) {
  const std::string bytes = test_util::NumberedPDF(objects);
  auto doc = Document::FromBytes(bytes);
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  for (int num = 1; num <= objects.rbegin()->first + 1; ++num) {
    auto uncached = doc->ObjectUncached({num, 0});
    auto cached = doc->Object({num, 0});
    ASSERT_EQ(uncached.has_value(), cached.has_value()) << "object " << num;
    if (!cached) continue;
    EXPECT_TRUE(IdenticalValues(*uncached, *cached))
        << "object " << num << ": " << ValueText(*uncached) << " against " << ValueText(*cached);
  }
}

TEST(DocumentUncached, ReadsAsTheLibraryReads) {
  expectSameReading({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
      // Numbers: signs, bare points, exponents-like words left alone.
      {3, "[1 -2 +3 0.5 -.25 4. +.5 007 -0 123456789012 3.14159265358979323846]"},
      // Names with escapes, strings of every form.
      {4, "<< /A#20B /x#2Fy /Str (a\\(b\\)c\\n\\101\\\r\nd) /Hex <48 656c6C6f> /Bin <00ff> /Odd <414> "
          "/Nested (a (b) c) /Empty () >>"},
      // Entries that are or lead to null left out; arrays keep theirs.
      {5, "<< /N null /ToNull 6 0 R /ToMissing 99 0 R /ToFree 8 0 R /Keep 7 0 R /Arr [null 6 0 R 99 0 R] >>"},
      {6, "null"},
      {7, "<< /Deep [[[<< /K [1 2 3] >>]]] /T true /F false >>"},
      // A stream, and an object that is a reference: the library's.
      {9, "<< /Length 3 >>\nstream\nabc\nendstream"},
      {10, "7 0 R"},
      {11, "<< /Chain 10 0 R /Stream 9 0 R >>"},
      // Damage: a repeated key, a dictionary of odd length, an unknown word,
      // an integer past 64 bits.
      {12, "<< /K 1 /K 2 >>"},
      {13, "<< /K >>"},
      {14, "[1 2 foo]"},
      {15, "99999999999999999999999"},
      {16, "<< /Ref 0 0 R /R2 1 -1 R >>"},
      {17, "(unterminated"},
  });
}

TEST(DocumentUncached, AnObjectAskedAboutAsAnEntryThenReadIsTheLibrarysReading) {
  // A dictionary entry's object is parsed to see whether it is null and
  // kept for the read that follows: a plain action (read next), one holding
  // a reference (read again: its entry leading to null is left out), an
  // array, and one with a repeated key (only checked; the library then
  // reads it).
  expectSameReading({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
      {3, "<< /Subtype /Link /A 4 0 R >>"},
      {4, "<< /S /URI /URI (http://example.com/) /Next [5 0 R] /N null >>"},
      {5, "<< /A 6 0 R >>"},
      {6, "<< /S /GoTo /D 7 0 R /Inner << /Gone 10 0 R >> >>"},
      {7, "[2 0 R /Fit]"},
      {8, "<< /A 9 0 R >>"},
      {9, "<< /K 1 /K 2 >>"},
      {10, "null"},
  });
}

TEST(DocumentUncached, TokensAtTheEdgesOfThePlainFormsReadAsTheLibraryReads) {
  // Tokens run together, white space of every kind, comments, and forms
  // near the plain ones (left to the library, which must then agree).
  expectSameReading({
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<</Type/Pages/Kids[]/Count 0>>"},
      {3, "<</A/B/C[1(a)2/D<</E 4 0 R>>]/F 5 0 R/G(x)>>"},
      {4, "[1\f2\r\n3\t4]"},
      {5, "<< /A 1 % a comment\n/B 2 >>"},
      {6, "<< /A (line\r\nend) /B (caf\xe9) /C (tab\there) >>"},
      {7, "<< /N\xe9 1 >>"},
      {8, "[123456789012345678 1234567890123456789 -.5 5.]"},
      {9, "<< /A 1 >>% trailing comment"},
      {10, "[(a)(b)()<41>]"},
      {11, "<< /A 1 >>endobj"},
      // Damage last: once the library warns, it reads every object.
      {12, "[1.2.3]"},
      {13, "[--1]"},
      {14, "[+.]"},
      {15, "[truex]"},
      {16, "[nul true false null]"},
      {17, "[1 0 R/X 2 0 obj]"},
      {18, "[1 0 Rx]"},
      {19, "[1{2}]"},
  });
}

TEST(DocumentUncached, AnUpdatedObjectIsReadWhereTheTableNowPlacesIt) {
  // An updated object: the table's latest offset is read.
  std::string bytes = test_util::NumberedPDF({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                              {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                              {3, "<< /Old true >>"}});
  const size_t prev = bytes.rfind("startxref\n") + 10;
  const std::string prevXref = bytes.substr(prev, bytes.find('\n', prev) - prev);
  const size_t at = bytes.size();
  bytes += "3 0 obj\n<< /New 1 /A 2 0 R >>\nendobj\n";
  const size_t xref = bytes.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", at);
  bytes += std::string("xref\n3 1\n") + entry + "trailer\n<< /Size 4 /Root 1 0 R /Prev " + prevXref +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto doc = Document::FromBytes(bytes);
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  auto v = doc->ObjectUncached({3, 0});
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(ValueText(*v), "<</A 2 0 R/New 1>>");
  // A reference with another generation is none of the file's objects.
  auto other = doc->ObjectUncached({3, 1});
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->IsNull());
}

TEST(DocumentUncached, AHeaderAfterADamagedOneMovesEveryOffsetAsTheLibraryMovesThem) {
  // The library takes the second header and counts offsets from it; read
  // from the first byte, object 1 would be the junk before it.
  const std::string file = test_util::NumberedPDF({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                   {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                                   {3, "<< /Real true >>"}});
  // The junk copy of object 1 stands where the table places the real one
  // when offsets are counted from the first byte.
  const size_t at = file.find("1 0 obj");
  ASSERT_GE(at, 9u);
  for (const std::string head : {"%PDF-1.-", "%PDF-", "%PDF-x.7"}) {
    const std::string prefix = head + std::string(at - head.size() - 1, ' ') + "\n1 0 obj\n<< /Junk 1 >>\nendobj\n";
    const std::string bytes = prefix + file;
    auto doc = Document::FromBytes(bytes);
    ASSERT_TRUE(doc.has_value()) << doc.error().Message();
    for (int num = 1; num <= 3; ++num) {
      auto uncached = doc->ObjectUncached({num, 0});
      auto cached = doc->Object({num, 0});
      ASSERT_TRUE(uncached.has_value() && cached.has_value()) << prefix << " object " << num;
      EXPECT_TRUE(IdenticalValues(*uncached, *cached))
          << prefix << " object " << num << ": " << ValueText(*uncached) << " against " << ValueText(*cached);
    }
  }
}

}  // namespace
}  // namespace folivant::platform::pdf

namespace folivant::platform::pdf {
namespace {

// The walked count answers what the library's page list answers, for plain
// trees and for those it leaves to the library (which then repairs, copies
// or fails as it does).
TEST(DocumentUncached, PageCountWalkedAnswersAsPageCount) {
  const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
  struct Case {
    std::string name;
    std::map<int, std::string> objects;
    int pages;  // -1: no count, an error; -2: whatever the library's repair makes of it
  } cases[] = {
      {"empty", {{1, catalog}, {2, "<< /Type /Pages /Kids [] /Count 0 >>"}}, 0},
      {"flat, /Count wrong",
       {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 7 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"},
        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}},
       2},
      {"nested, a leaf without /Type",
       {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 3 /MediaBox [0 0 10 10] >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>"},
        {4, "<< /Type /Page /Parent 3 0 R >>"}, {5, "<< /Parent 3 0 R >>"},
        {6, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 >>"},
        {7, "<< /Type /Page /Parent 6 0 R >>"}},
       3},
      {"an empty branch",
       {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 /MediaBox [0 0 10 10] >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>"}, {4, "<< /Type /Page /Parent 2 0 R >>"}},
       1},
      {"a page listed twice",
       {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 /MediaBox [0 0 10 10] >>"},
        {3, "<< /Type /Page /Parent 2 0 R >>"}},
       2},
      {"a kid that is no dictionary",
       {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 10 10] >>"},
        {3, "<< /Type /Page /Parent 2 0 R >>"}, {4, "42"}},
       -2},
      {"pages with streams, a /Kids naming a missing object",
       {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 10 10] >>"},
        {3, "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>"},
        {4, "<< /Length 2 >>\nstream\nBT\nendstream"}, {5, "<< /Type /Page /Parent 2 0 R /Kids 9 0 R >>"}},
       -2},
      {"a root with a parent",
       {{1, catalog}, {2, "<< /Type /Pages /Parent 3 0 R /Kids [4 0 R] /Count 1 /MediaBox [0 0 10 10] >>"},
        {3, "<< /Type /Pages /Kids [2 0 R] /Count 1 >>"}, {4, "<< /Type /Page /Parent 2 0 R >>"}},
       -2},
      {"a loop",
       {{1, catalog}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>"},
        {3, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R 4 0 R] /Count 1 >>"},
        {4, "<< /Type /Page /Parent 3 0 R >>"}},
       -1},
  };
  for (const Case& c : cases) {
    const std::string bytes = test_util::NumberedPDF(c.objects);
    // Each count on a document of its own: the library's page list may
    // repair the tree it walks.
    auto walkedDoc = Document::FromBytes(bytes);
    auto listedDoc = Document::FromBytes(bytes);
    ASSERT_TRUE(walkedDoc && listedDoc) << c.name;
    auto walked = walkedDoc->PageCountWalked();
    auto listed = listedDoc->PageCount();
    ASSERT_EQ(walked.has_value(), listed.has_value()) << c.name;
    if (c.pages == -1) {
      EXPECT_FALSE(walked.has_value()) << c.name;
      continue;
    }
    EXPECT_EQ(*walked, *listed) << c.name;
    if (c.pages >= 0) EXPECT_EQ(*walked, c.pages) << c.name;
  }
}

}  // namespace
}  // namespace folivant::platform::pdf
