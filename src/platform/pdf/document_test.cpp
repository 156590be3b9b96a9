/*
 * Exercises Document on fixture files and on PDFs assembled as strings: trailer facts, repaired
 * files, refusals, page edits, merging, encryption and reading through a descriptor. Edits are
 * judged by a round trip: a document is changed and written, and the bytes are parsed into a
 * second Document, so the checks see the output and not the state in memory. The merge test also
 * runs the qpdf command line tool on its result, so that tool has to be on the path.
 */
#include "platform/pdf/document.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/pdf/testing_fixtures.h"

namespace folivant::platform::pdf {
namespace {

using testing::FixtureBytes;

// Uses EXPECT because gtest's ASSERT macros return void and cannot stand in a function that
// returns a value; the fixture's name goes into the failure message.
Document read(const std::string& name, const ReadOptions& o = {}) {
  auto d = Document::FromBytes(FixtureBytes(name), o);
  EXPECT_TRUE(d.has_value()) << name << ": " << (d ? "" : d.error().Message());
  return std::move(*d);
}

TEST(Document, TrailerFacts) {
  Document info = read("info.pdf");
  ASSERT_TRUE(info.RootRef());
  EXPECT_EQ(*info.RootRef(), (Ref{1, 0}));
  ASSERT_TRUE(info.InfoEntry());
  // The entry comes back as the unresolved reference 5 0, and the dictionary itself is fetched by
  // a separate Object call.
  EXPECT_EQ(info.InfoEntry()->AsRef(), (Ref{5, 0}));
  auto dict = info.Object({5, 0});
  ASSERT_TRUE(dict);
  // With the C++ escapes undone the text is /Author(A\(x\)), so the author is A(x) and ValueText
  // puts a backslash before each parenthesis.
  EXPECT_EQ(ValueText(*dict), "<</Author(A\\(x\\))/Title(T)>>");
  EXPECT_FALSE(info.Encrypted());
  EXPECT_FALSE(info.ID());
  EXPECT_EQ(info.TrailerSize(), 7);

  Document eleven = read("noinfo11.pdf");
  EXPECT_FALSE(eleven.InfoEntry());
  EXPECT_EQ(eleven.HighestObjectNumber(), 11);

  // This fixture opens without a password and must still report that it is encrypted.
  Document enc = read("encrypted.pdf");
  EXPECT_TRUE(enc.Encrypted());
  EXPECT_TRUE(enc.EncryptRef());
  ASSERT_TRUE(enc.ID());
  EXPECT_EQ(enc.ID()->Items().size(), 2u);

  Document noroot = read("noroot.pdf");
  EXPECT_FALSE(noroot.RootRef());
}

TEST(Document, HighestObjectNumberAfterANegativeReferenceWasFollowed) {
  // Followed, "-4 0 R" leaves a negative number among the library's objects;
  // when it is the only one (the catalog sits in the trailer), the library's
  // own count fails. The answer must still be the highest number the file
  // defines.
  for (const std::string objects : {"", "3 0 obj\n<< /Producer (x) >>\nendobj\n"}) {
    // The first round has no objects at all, so the highest number is 0; the second defines only
    // object 3, so it is 3. In neither may -4 show through.
    const std::string bytes = "%PDF-1.4\n" + objects +
                              "trailer\n<< /Root << /Type /Catalog /Pages -4 0 R >> >>\n%%EOF\n";
    auto doc = Document::FromBytes(bytes);
    ASSERT_TRUE(doc) << doc.error().Message();
    // Called before the count because the page tree has to be followed to -4 0 R first; nothing is
    // defined there, so validation fails.
    EXPECT_FALSE(doc->Validate());
    EXPECT_EQ(doc->HighestObjectNumber(), objects.empty() ? 0 : 3) << bytes;
  }
}

TEST(Document, WriteGivesARepairedFileItsTrailerSize) {
  // No cross-reference table and a trailer without /Size: the library
  // repairs the file on reading, and the copy it writes must not need the
  // same repair (a stream holding "N 0 obj" text can defeat it).
  for (const std::string trailer : {"<< /Root 1 0 R >>", "<< /S=ze 3 /Root 1 0 R >>", "<< /Size (x) /Root 1 0 R >>"}) {
    // Objects 1 and 2 are the only ones, so a correct /Size is the highest number plus one, 3. The
    // three trailers lack the key, misspell it, and give it a string for a value.
    const std::string damaged =
        "%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\ntrailer\n" + trailer + "\n%%EOF\n";
    auto doc = Document::FromBytes(damaged);
    ASSERT_TRUE(doc) << trailer << ": " << doc.error().Message();
    auto out = doc->Write();
    ASSERT_TRUE(out) << trailer << ": " << out.error().Message();
    // The space after the 3 keeps a longer number such as 30 from matching.
    EXPECT_NE(out->find("/Size 3 "), std::string::npos) << trailer << ": " << out->substr(out->rfind("trailer"));
    auto again = Document::FromBytes(*out);
    ASSERT_TRUE(again) << trailer;
    EXPECT_EQ(again->TrailerSize(), 3) << trailer;
  }
}

TEST(Document, RefusesWhatIsNoPDF) {
  EXPECT_FALSE(Document::FromBytes(FixtureBytes("notpdf.txt")));
  auto user = Document::FromBytes(FixtureBytes("encrypted-user.pdf"));
  ASSERT_FALSE(user);
  EXPECT_NE(user.error().Message().find("password"), std::string::npos) << user.error().Message();
  // The file refused above opens once its user password is given, so the refusal was about the
  // password and not about damage.
  EXPECT_TRUE(Document::FromBytes(FixtureBytes("encrypted-user.pdf"), {.Password = "u"}));
  EXPECT_FALSE(read("noroot.pdf").Validate());
}

TEST(Document, InheritedBoxesAndRotation) {
  auto pages = read("inherited.pdf").Pages();
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 2u);
  const PageBoxes& a = (*pages)[0];
  ASSERT_TRUE(a.MediaBox && a.CropBox);
  EXPECT_DOUBLE_EQ(a.MediaBox->X1, 595.28);
  EXPECT_DOUBLE_EQ(a.CropBox->Y1, 800);
  EXPECT_EQ(a.Rotation, 90);
  const PageBoxes& b = (*pages)[1];
  EXPECT_DOUBLE_EQ(b.MediaBox->X1, 612);
  EXPECT_EQ(b.Rotation, 0);
}

TEST(Document, PageEditsSurviveAWrite) {
  Document d = read("three.pdf");
  ASSERT_TRUE(d.RotatePages({1, 3}, 270));
  ASSERT_TRUE(d.SetCropBox({2}, {10, 20, 300.5, 400.25}));
  // Picks pages by their old numbers, in the order given and with repeats: the result is old 3,
  // old 1, old 1. Old page 2 is dropped along with its crop box, so the first page must show
  // rotation 270 and no CropBox.
  ASSERT_TRUE(d.CollectPages({3, 1, 1}));
  auto bytes = d.Write();
  ASSERT_TRUE(bytes);
  Document back = std::move(*Document::FromBytes(*bytes));
  ASSERT_TRUE(back.Validate());
  auto pages = back.Pages();
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 3u);
  EXPECT_EQ((*pages)[0].Rotation, 270);
  EXPECT_FALSE((*pages)[0].CropBox);

  Document cropped = read("three.pdf");
  ASSERT_TRUE(cropped.SetCropBox({2}, {10, 20, 300.5, 400.25}));
  // A page listed twice is removed once: three pages become two, and old page 2 moves to the front
  // with its crop box.
  ASSERT_TRUE(cropped.RemovePages({1, 1}));
  auto c = Document::FromBytes(*cropped.Write());
  auto cp = c->Pages();
  ASSERT_EQ(cp->size(), 2u);
  ASSERT_TRUE((*cp)[0].CropBox);
  EXPECT_DOUBLE_EQ((*cp)[0].CropBox->X1, 300.5);

  EXPECT_EQ(read("three.pdf").RotatePages({4}, 90).error().Message(), "page 4 is out of range 1..3");
}

TEST(Document, MergeKeepsFieldsAndAddsOutline) {
  auto merged = Document::Empty();
  ASSERT_TRUE(merged);
  // The same form is loaded twice so that both copies bring a field called "name" and the merge
  // has to resolve the clash.
  Document f1 = read("form.pdf");
  Document f2 = read("form.pdf");
  Document b = read("b.pdf");
  ASSERT_TRUE(merged->AppendPages(f1, "form.pdf"));
  ASSERT_TRUE(merged->AppendPages(b, "b.pdf"));
  ASSERT_TRUE(merged->AppendPages(f2, std::string("f\xc3\xbcr.pdf")));
  auto bytes = merged->Write({.Optimize = true, .Encrypt = std::nullopt});
  ASSERT_TRUE(bytes) << bytes.error().Message();
  auto back = Document::FromBytes(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->PageCount(), 4);
  const std::string path = testing::FixtureDir() / "merged-fields.pdf";
  {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before qpdf opens it.
    std::ofstream(path, std::ios::binary) << *bytes;
  }
  // qpdf --check exits with 0 only when it finds neither errors nor warnings.
  int status = 0;
  testing::Run("qpdf --check '" + path + "' >/dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  const std::string json = testing::Run("qpdf --json --json-key=outlines --json-key=acroform '" + path + "'");
  EXPECT_NE(json.find("\"title\": \"form.pdf\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"title\": \"b.pdf\""), std::string::npos);
  EXPECT_NE(json.find("\"title\": \"f\xc3\xbcr.pdf\""), std::string::npos);
  // Both copies of the field survive, under different names.
  EXPECT_NE(json.find("\"fullname\": \"name\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"fullname\": \"name+1\""), std::string::npos) << json;
}

TEST(Document, EncryptedWriteNeedsThePassword) {
  Document d = read("a.pdf");
  auto bytes = d.Write({.Optimize = false, .Encrypt = Encryption{"u", "o", true, false, false}});
  ASSERT_TRUE(bytes);
  EXPECT_FALSE(Document::FromBytes(*bytes));
  auto opened = Document::FromBytes(*bytes, {.Password = "u"});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->Encrypted());
}

// Each side reads and writes on its own, so a time stamp or a random identifier in the output
// would make the two differ.
TEST(Document, PlainWritesAreReproducible) {
  auto a = read("three.pdf").Write();
  auto b = read("three.pdf").Write();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
}

// A file read from its descriptor reads as the same bytes in memory do,
// also where the library has to find every object by scanning lines (a
// wrong startxref) through a file several read windows long, with lines
// ended by CR, LF and CR LF and a stream longer than a window.
TEST(Document, FileReadsAsItsBytesAcrossReadWindows) {
  std::string pdf = "%PDF-1.7\r\n1 0 obj\r<< /Type /Catalog /Pages 2 0 R >>\rendobj\n";
  std::string kids;
  const int pages = 400;
  for (int i = 0; i < pages; ++i) {
    // Page n, counted from 1, is object 1 + 2n and its content stream is the next one: page 400 is
    // object 801 with content 802, which leaves 803 for the big stream.
    const int page = 3 + 2 * i;
    // The padding runs from 0 to 240 bytes, so the objects differ in length and window edges fall
    // at varied places in them.
    const std::string data = "BT /F1 12 Tf 72 700 Td (page " + std::to_string(i + 1) + " " +
                             std::string(static_cast<size_t>(i % 7) * 40, 'x') + ") Tj ET";
    pdf += std::to_string(page) + " 0 obj\r\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
           std::to_string(page + 1) + " 0 R >>\r\nendobj\r\n";
    pdf += std::to_string(page + 1) + " 0 obj\n<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream\nendobj\n";
    kids += std::to_string(page) + " 0 R ";
  }
  // A window is 65536 bytes, so this stream spans more than two of them wherever it starts.
  const std::string big(150000, 'A');
  const int bigNum = 3 + 2 * pages;
  pdf += std::to_string(bigNum) + " 0 obj\n<< /Length " + std::to_string(big.size()) + " >>\nstream\n" + big +
         "\nendstream\nendobj\n";
  pdf += "2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>\nendobj\n";
  // The offset lies past the end of the file and no cross-reference table is written, which leaves
  // scanning as the way to find objects.
  pdf += "trailer\n<< /Size " + std::to_string(bigNum + 1) + " /Root 1 0 R >>\nstartxref\n999999\n%%EOF\n";
  ASSERT_GT(pdf.size(), std::size_t{4} << 16);

  const std::string path = ::testing::TempDir() + "/windows.pdf";
  {
    std::ofstream out(path, std::ios::binary);
    out << pdf;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  const int fd = fileno(f);
  // Offset 7 is inside the "%PDF-1.7" header, so a reader that started from the descriptor's
  // current position would miss the header's beginning.
  ASSERT_EQ(std::fseek(f, 7, SEEK_SET), 0);
  auto fromFile = Document::FromFile(fd, "windows.pdf");
  auto fromBytes = Document::FromBytes(pdf);
  ASSERT_TRUE(fromFile.has_value()) << fromFile.error().Message();
  ASSERT_TRUE(fromBytes.has_value()) << fromBytes.error().Message();
  // The descriptor's position is left where the caller had it.
  EXPECT_EQ(std::ftell(f), 7);
  EXPECT_EQ(*fromFile->PageCount(), pages);
  EXPECT_EQ(*fromBytes->PageCount(), pages);
  for (int n : {1, 2, 199, 400}) {
    EXPECT_EQ(*fromFile->PageContent(n, 1 << 20), *fromBytes->PageContent(n, 1 << 20)) << "page " << n;
    EXPECT_EQ(ValueText(*fromFile->Object(Ref{1 + 2 * n, 0})), ValueText(*fromBytes->Object(Ref{1 + 2 * n, 0})));
  }
  // The limit of 1 << 20 bytes is well above the stream's 150000, so the whole of it must come
  // back.
  auto data = fromFile->DecodeStream(Ref{bigNum, 0}, 1 << 20);
  ASSERT_TRUE(data.has_value()) << data.error().Message();
  EXPECT_EQ(*data, big);
  std::fclose(f);
}

}  // namespace
}  // namespace folivant::platform::pdf
