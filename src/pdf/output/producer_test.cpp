/*
 * Runs the Producer update over fixture documents and compares the results as exact bytes, exact
 * error texts or file modes. Many results are also saved and handed to qpdf, pdfinfo, mutool and
 * ghostscript, so a file that only this program's own parser accepts would fail. The version is
 * process-wide and stays set from one test to the next, so tests that check the Producer text set
 * it first. Saved files share the fixture directory, where a repeated name overwrites the earlier
 * file.
 */
#include "pdf/output/producer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "base/fault.h"
#include "base/files.h"
#include "base/fmt.h"
#include "base/version.h"
#include "pdf/output/cmyk.h"
#include "pdf/output/redact.h"
#include "platform/pdf/testing_fixtures.h"

namespace folivant::pdf {
namespace {

namespace fx = platform::pdf::testing;
namespace fs = std::filesystem;

const PDFConfig kConfig{};

// The stream is a temporary that is closed at the end of its statement, so the file is complete
// before its path reaches another program.
std::string save(const std::string& name, std::string_view data) {
  const fs::path p = fx::FixtureDir() / name;
  std::ofstream(p, std::ios::binary) << data;
  return p.string();
}

// The checks every produced file must pass with outside tools.
void expectReadable(const std::string& path, const std::string& title) {
  int st = 0;
  fx::Run("qpdf --check '" + path + "' >/dev/null 2>&1", &st);
  EXPECT_EQ(st, 0) << "qpdf --check " << path;
  const std::string info = fx::Run("pdfinfo '" + path + "' 2>&1", &st);
  EXPECT_EQ(st, 0) << info;
  // The spaces are pdfinfo's column padding and must match it exactly. The expected text comes
  // from the current version, so the version must not change between writing the file and this
  // check.
  EXPECT_NE(info.find("Producer:        " + producerMetadata()), std::string::npos) << info;
  // An empty title means that the caller makes no claim about it.
  if (!title.empty()) {
    EXPECT_NE(info.find("Title:           " + title), std::string::npos) << info;
  }
  fx::Run("mutool info '" + path + "' >/dev/null 2>&1", &st);
  EXPECT_EQ(st, 0) << "mutool info " << path;
  // Printing goes through ghostscript, which refuses some legal section
  // chains outright.
  const std::string gs = fx::Run("gs -q -o /dev/null -sDEVICE=nullpage '" + path + "' 2>&1", &st);
  EXPECT_EQ(st, 0) << gs;
  // With -q a clean run prints nothing, so a mere warning fails the test even when the exit status
  // is 0.
  EXPECT_EQ(gs, "") << path;
}

// Leaves the version empty at the end, which is one reason why later tests set their own.
TEST(Producer, TextFollowsTheVersion) {
  base::SetVersion("1.4.2");
  EXPECT_EQ(producerMetadata(), "Trevani Folivant v1.4.2");
  base::SetVersion("");
  EXPECT_EQ(producerMetadata(), "Trevani Folivant v0.0.0");
}

// Pins the whole update byte for byte: the object, its table entry and the trailer. The old
// dictionary's Author and Title must come through beside the new Producer.
TEST(Producer, UpdateSupersedesTheInfoObject) {
  base::SetVersion("1.4.2");
  const std::string in = fx::FixtureBytes("info.pdf");
  ProducerOutcome outcome{};
  auto out = withProducerMetadata(in, kConfig, &outcome);
  ASSERT_TRUE(out) << out.error().Message();
  EXPECT_EQ(outcome, ProducerOutcome::Appended);
  ASSERT_EQ(out->compare(0, in.size(), in), 0) << "the original bytes must stay untouched";
  const std::string tail = out->substr(in.size());
  auto prev = lastStartXRefOffset(in);
  ASSERT_TRUE(prev);
  // No separator is expected for this fixture, so the object starts right where the input ends.
  const size_t obj = in.size();
  // The first match is the section's keyword. "startxref" also ends in these letters but comes
  // later in the update.
  const size_t xref = obj + tail.find("xref\n");
  // Keys are written in sorted order and the parentheses in the author's name are escaped. The
  // object keeps number 5, so the table has the single subsection "5 1". Its entry is 20 bytes
  // long, as the format demands: ten digits, a space, five digits, a space, n, a space and a line
  // feed. Size stays 7 because object 5 needs only 6.
  const std::string want = "5 0 obj\n<</Author(A\\(x\\))/Producer(Trevani Folivant v1.4.2)/Title(T)>>\nendobj\n" +
                           base::Sprintf("xref\n5 1\n%010d 00000 n \n", obj) +
                           base::Sprintf("trailer\n<</Info 5 0 R/Prev %d/Root 1 0 R/Size 7>>\nstartxref\n%d\n%%%%EOF\n",
                                         *prev, xref);
  EXPECT_EQ(tail, want);
  expectReadable(save("producer-info.pdf", *out), "T");

  // An equal Producer: the very same bytes.
  ProducerOutcome again{};
  // The input is now the updated document, so this also shows that the new Producer is found
  // through the appended section.
  auto twice = withProducerMetadata(*out, kConfig, &again);
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, *out);
  EXPECT_EQ(again, ProducerOutcome::Unchanged);
}

TEST(Producer, NumbersAndSeparators) {
  base::SetVersion("");
  // In noinfo11.pdf the highest object is 11 and there is no information dictionary, so the update
  // takes number 12 and Size becomes 13. The two eof fixtures differ in their last byte: one line
  // feed is added where it is missing and none where it is there. An empty want leaves only the
  // separator count to check.
  const struct {
    const char* fixture;
    const char* want;     // text the update must hold
    size_t separators;    // line feeds added before the object
  } cases[] = {
      {"noinfo11.pdf", "12 0 obj\n<</Producer(Trevani Folivant v0.0.0)>>", 0},
      {"noinfo11.pdf", "/Size 13>>", 0},
      {"eof-noline.pdf", "%%EOF\n", 1},
      {"eof-lf.pdf", "", 0},
      {"info-producer.pdf", "/Producer(Trevani Folivant v0.0.0)/Title(T)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string in = fx::FixtureBytes(c.fixture);
    auto out = withProducerMetadata(in, kConfig);
    ASSERT_TRUE(out) << out.error().Message();
    const std::string tail = out->substr(in.size());
    // The index of the first other character equals the number of line feeds in front of the
    // object.
    EXPECT_EQ(tail.find_first_not_of('\n'), c.separators);
    // Starts six bytes before the end of the input, so a wanted text may begin in the old bytes
    // and end in the update.
    const std::string around = out->substr(in.size() - 6);
    EXPECT_NE(around.find(c.want), std::string::npos) << tail;
    expectReadable(save(std::string("sep-") + c.fixture, *out), "");
  }
}

TEST(Producer, OverACrossReferenceStream) {
  base::SetVersion("2.0.0");
  const std::string in = fx::FixtureBytes("xrefstream.pdf");
  auto out = withProducerMetadata(in, kConfig);
  ASSERT_TRUE(out) << out.error().Message();
  ASSERT_EQ(out->compare(0, in.size(), in), 0) << "the original bytes must stay untouched";
  // The update's section is a cross-reference stream of its own, taking
  // the next free number, at the new startxref.
  auto doc = platform::pdf::Document::FromBytes(in);
  ASSERT_TRUE(doc);
  // The old Size is the first number not in use. The new section takes it as its own object number
  // and then has to write a Size one higher.
  const int64_t size = doc->TrailerSize();
  const std::string tail = out->substr(in.size());
  // The leading line feed keeps "startxref" from matching. Neither a table nor the word trailer
  // may appear, because a cross-reference stream carries the trailer's keys in its own dictionary.
  EXPECT_EQ(tail.find("\nxref\n"), std::string::npos) << tail;
  EXPECT_EQ(tail.find("trailer"), std::string::npos) << tail;
  auto start = lastStartXRefOffset(*out);
  ASSERT_TRUE(start);
  // Compares at the exact offset, so startxref must point at the first digit of the stream's
  // object number.
  EXPECT_EQ(out->compare(static_cast<size_t>(*start), base::Sprintf("%d 0 obj\n<<", size).size(),
                         base::Sprintf("%d 0 obj\n<<", size)),
            0)
      << tail;
  EXPECT_NE(tail.find(base::Sprintf("/Size %d/Type/XRef", size + 1)), std::string::npos) << tail;
  // Prev must be the old document's own last startxref, or the older objects could not be reached.
  EXPECT_NE(tail.find(base::Sprintf("/Prev %d", *lastStartXRefOffset(in))), std::string::npos) << tail;
  expectReadable(save("producer-xrefstream.pdf", *out), "T");
  // The file form writes the same bytes.
  const std::string file = (fx::FixtureDir() / "producer-xrefstream-file.pdf").string();
  ASSERT_TRUE(withProducerMetadataFile(fx::Fixture("xrefstream.pdf"), file, kConfig));
  // The two forms are assembled by separate code, one from a computed length and one from file
  // positions, so equal bytes show that their offsets agree.
  EXPECT_EQ(*base::ReadFile(file), *out);
  // Reads the Producer back through the new stream: had it not been found, another update would
  // have been appended.
  auto again = withProducerMetadata(*out, kConfig);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *out);
}

TEST(Producer, EncryptedDocumentsGetNoUpdate) {
  const std::string in = fx::FixtureBytes("encrypted.pdf");
  ProducerOutcome outcome{};
  auto out = withProducerMetadata(in, kConfig, &outcome);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, in);
  EXPECT_EQ(outcome, ProducerOutcome::Encrypted);

  const std::string dst = (fx::FixtureDir() / "enc-copy.pdf").string();
  // The same variable is used again, but the file form first sets it to Appended. Seeing Encrypted
  // afterwards therefore proves that this call reported it.
  ASSERT_TRUE(appendPDFInfoUpdateFile(fx::Fixture("encrypted.pdf"), dst, kConfig, "", &outcome));
  EXPECT_EQ(outcome, ProducerOutcome::Encrypted);
  EXPECT_EQ(*base::ReadFile(dst), in);
}

TEST(Producer, ByteFormErrors) {
  // Empty data is a success with an empty result, not an error.
  EXPECT_EQ(*withProducerMetadata("", kConfig), "");
  EXPECT_EQ(withProducerMetadata(fx::FixtureBytes("noroot.pdf"), kConfig).error().Message(),
            "read pdf metadata: missing root object");
  auto bad = withProducerMetadata(fx::FixtureBytes("notpdf.txt"), kConfig);
  ASSERT_FALSE(bad);
  // rfind with position 0 matches only at the start. The rest of the message comes from the parser
  // and is left open.
  EXPECT_EQ(bad.error().Message().rfind("read pdf metadata: ", 0), 0u) << bad.error().Message();
}

// `pdf` with its trailer's /Size replaced (the cross-reference offsets stay
// right: the trailer follows the table).
std::string withTrailerSize(std::string pdf, std::string_view size) {
  // The 6 below is the length of "/Size ". The old number runs up to the next space, slash or
  // closing bracket, so "/Size 7>>" loses one character and gains the new digits.
  const size_t at = pdf.rfind("/Size ");
  const size_t end = pdf.find_first_of(" />", at + 6);
  return pdf.replace(at + 6, end - at - 6, size);
}

// The update rewrites the trailer's /Size and a cross-reference stream would
// take it as its number: a /Size past the largest object number is refused,
// whatever int64 it holds, and one below any object is outgrown.
TEST(Producer, TrailerSizeReadFromTheFile) {
  // The %s is filled with each case's number, so wantError holds only the number and not the whole
  // message.
  const std::string refused = "read pdf info dictionary: object number %s is above the largest a PDF may use (8388607)";
  // 8388607 is the largest value accepted and 8388608 the first one refused. 2147483648 no longer
  // fits in a 32-bit int, and the last refused value is the largest int64. For info.pdf the lowest
  // int64 loses to the dictionary's own need, max(6, -9223372036854775808) = 6, and is written;
  // the 0 in a.pdf is outgrown in the same way.
  struct Case {
    const char* fixture;
    const char* size;
    const char* wantError;  // empty: written
  } cases[] = {
      {"info.pdf", "8388607", ""},
      {"info.pdf", "8388608", "8388608"},
      {"info.pdf", "1000000000000", "1000000000000"},
      {"info.pdf", "9223372036854775807", "9223372036854775807"},
      {"info.pdf", "-9223372036854775808", ""},
      {"a.pdf", "2147483648", "2147483648"},
      {"a.pdf", "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " /Size " + c.size);
    auto out = withProducerMetadata(withTrailerSize(fx::FixtureBytes(c.fixture), c.size), kConfig);
    if (*c.wantError != 0) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().Message(), base::Sprintf(refused.c_str(), c.wantError));
      continue;
    }
    ASSERT_TRUE(out) << out.error().Message();
    // Parses the result again, so the range is checked on the Size a reader would see and not on
    // the one that was planned.
    auto doc = platform::pdf::Document::FromBytes(*out);
    ASSERT_TRUE(doc) << doc.error().Message();
    EXPECT_GE(doc->TrailerSize(), 1);
    EXPECT_LE(doc->TrailerSize(), 8388607);
  }
}

// qpdf reads an object numbered at the largest int. An appended update would
// number past the PDF limit and is refused; qpdf itself refuses to create an
// object after it; a writer that renumbers everything writes a file qpdf checks.
TEST(ObjectNumbers, AtTheLargestIntWritersRefuseOrRenumber) {
  const std::string in = fx::FixtureBytes("object-number-int-max.pdf");
  // Empty data would come back from withProducerMetadata as a success and hide the real cause.
  ASSERT_FALSE(in.empty());
  struct Case {
    const char* name;
    // The writers have different signatures, so each is wrapped to return bytes or an error. The
    // lambdas hold the input by reference and are called while it is still in scope.
    std::function<base::Result<std::string>()> write;
    const char* wantError;  // empty: written
  } cases[] = {
      {"producer", [&] { return withProducerMetadata(in, kConfig); },
       "read pdf info dictionary: object number 2147483648 is above the largest a PDF may use (8388607)"},
      {"redaction",
       [&]() -> base::Result<std::string> {
         // RedactPDF returns more than the bytes, and only the first part is needed here.
         FV_ASSIGN_OR_RETURN(auto done, RedactPDF(in, {{1, 0, 0, 50, 50}}, {}, kConfig));
         return done.first;
       },
       "page 1: replace content: max object id is too high to create new objects"},
      {"CMYK", [&] { return ConvertToCMYK(in, DefaultOutputIntent(), nullptr); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<std::string> out = c.write();
    if (*c.wantError != 0) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().Message(), c.wantError);
      // The refusal must be an ordinary error, not a panic that was caught and turned into one.
      EXPECT_EQ(base::As<base::Panicked>(out.error()), nullptr);
      continue;
    }
    ASSERT_TRUE(out) << out.error().Message();
    const std::string path = save(std::string("int-max-") + c.name + ".pdf", *out);
    int st = 0;
    const std::string check = fx::Run("qpdf --check '" + path + "' 2>&1", &st);
    EXPECT_EQ(st, 0) << check;
  }
}

TEST(StartXRef, Offsets) {
  // One string serves for both results: the offset in decimal or the full error message. The
  // second case has two keywords, and the later one wins with 77. Its length of 33 is given
  // because the text holds a NUL that would otherwise end it. The largest int64 still parses,
  // while the number of 25 digits is out of range.
  const struct {
    std::string data;
    std::string want;  // the offset, or the error
  } cases[] = {
      {"startxref\t\r\n123", "123"},
      {std::string("startxref 1\nstartxref\n\0\f 77\n%%EOF", 33), "77"},
      {"startxref\nabc", "read pdf metadata: invalid startxref"},
      {"no keyword here", "read pdf metadata: missing startxref"},
      {"startxref\n9223372036854775807", "9223372036854775807"},
      {"startxref\n1234567890123456789012345",
       "read pdf metadata: parse startxref: strconv.ParseInt: parsing \"1234567890123456789012345\": value out of "
       "range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    auto r = lastStartXRefOffset(c.data);
    EXPECT_EQ(r ? std::to_string(*r) : r.error().Message(), c.want);
  }
  // The length of 12 counts the NUL. The space after it also ends the octal escape, since "\05"
  // would be a single character.
  const std::string nul("startxref\0 5", 12);
  EXPECT_EQ(*lastStartXRefOffset(nul), 5);
}

TEST(StartXRef, FileFormSearchesOnlyTheTail) {
  // The text before the padding is 13 bytes long. The first two files, 113 and 131065 bytes, fit
  // in the window of 131072 and are read whole. The third has 131095 bytes, so reading starts at
  // 23, past the keyword.
  const struct {
    size_t padding;
    bool found;
  } cases[] = {{100, true}, {kStartXRefTailBytes - 20, true}, {kStartXRefTailBytes + 10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.padding);
    const std::string data = "startxref\n42\n" + std::string(c.padding, ' ');
    const std::string path = save("tail.bin", data);
    FILE* f = std::fopen(path.c_str(), "rb");
    auto r = lastStartXRefOffsetFile(fileno(f), static_cast<int64_t>(data.size()));
    std::fclose(f);
    if (c.found) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(*r, 42);
    } else {
      // A keyword outside the window is reported just as one that doesn't exist.
      EXPECT_EQ(r.error().Message(), "read pdf metadata: missing startxref");
    }
  }
}

TEST(ProducerFile, AlwaysAppendsAndCarriesTheLayout) {
  base::SetVersion("1.4.2");
  const fs::path in = fx::Fixture("info.pdf");
  const std::string once = (fx::FixtureDir() / "file-once.pdf").string();
  const std::string twice = (fx::FixtureDir() / "file-twice.pdf").string();
  // The length makes it four bytes whatever their values, and they appear below in hex as 01, ab,
  // 7b and 7d. The brace also ends the \xab escape, as it isn't a hex digit.
  ASSERT_TRUE(appendPDFInfoUpdateFile(in, once, kConfig, std::string("\x01\xab{}", 4)));
  // The input already has the right Producer, which the byte form would return unchanged. The file
  // form must still make it longer.
  ASSERT_TRUE(withProducerMetadataFile(once, twice, kConfig));
  const std::string a = *base::ReadFile(once), b = *base::ReadFile(twice);
  const std::string src = fx::FixtureBytes("info.pdf");
  EXPECT_EQ(a.compare(0, src.size(), src), 0);
  EXPECT_NE(a.find("/FolivantFormLayout<01ab7b7d>/Producer(Trevani Folivant v1.4.2)/Title(T)>>"), std::string::npos)
      << a.substr(src.size());
  EXPECT_GT(b.size(), a.size());
  // Without layout bytes the file form writes what the byte form writes.
  const std::string plain = (fx::FixtureDir() / "file-plain.pdf").string();
  ASSERT_TRUE(withProducerMetadataFile(in, plain, kConfig));
  // Holds because info.pdf doesn't have this Producer yet, so the byte form appends as well.
  EXPECT_EQ(*withProducerMetadata(src, kConfig), *base::ReadFile(plain));
  expectReadable(once, "T");
  // This file has two updates in a row, so the tools must follow Prev through more than one step.
  expectReadable(twice, "T");
  struct stat st {};
  ASSERT_EQ(::stat(once.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ProducerFile, Errors) {
  // Shared by the failing calls below. None of them may create it, which the exists check relies
  // on.
  const std::string out = (fx::FixtureDir() / "file-err.pdf").string();
  auto missing = appendPDFInfoUpdateFile(fx::FixtureDir() / "missing.pdf", out, kConfig, "");
  EXPECT_EQ(missing.error().Message().rfind("open PDF metadata input: open ", 0), 0u) << missing.error().Message();
  // The error was wrapped with a prefix, and its cause must still be recognisable.
  EXPECT_TRUE(base::Is(missing.error(), base::ErrNotExist));
  EXPECT_EQ(appendPDFInfoUpdateFile(fx::Fixture("noroot.pdf"), out, kConfig, "").error().Message(),
            "read PDF metadata: missing root object");
  // The same failure as above, but the layout bytes change what the message says the input was
  // being read for.
  EXPECT_EQ(appendPDFInfoUpdateFile(fx::Fixture("noroot.pdf"), out, kConfig, "{}").error().Message(),
            "read PDF for form round-trip metadata: missing root object");
  auto text = appendPDFInfoUpdateFile(fx::Fixture("notpdf.txt"), out, kConfig, "");
  EXPECT_EQ(text.error().Message().rfind("read PDF metadata: ", 0), 0u);
  EXPECT_FALSE(fs::exists(out)) << "nothing is created before the input is read";

  // Output = input: refused before the input is truncated.
  const std::string self = save("self.pdf", fx::FixtureBytes("info.pdf"));
  auto same = appendPDFInfoUpdateFile(self, self, kConfig, "");
  EXPECT_EQ(same.error().Message(), "create PDF metadata output: the input and the output are the same file");
  // Comparing the content matters more than the message: a refusal that came after the truncation
  // would leave an empty file.
  EXPECT_EQ(*base::ReadFile(self), fx::FixtureBytes("info.pdf"));
  EXPECT_FALSE(copyPDFFile(self, self));
  EXPECT_EQ(*base::ReadFile(self), fx::FixtureBytes("info.pdf"));
}

// The target already exists, longer than the source and with mode 0644. The copy must therefore
// cut it to the source's length and narrow its mode, which creating the file with a mode alone
// would not do.
TEST(CopyPDFFile, CopiesWithOwnerOnlyMode) {
  const std::string dst = (fx::FixtureDir() / "copy.pdf").string();
  save("copy.pdf", std::string(100000, 'x'));  // truncated, not appended to
  ::chmod(dst.c_str(), 0644);
  ASSERT_TRUE(copyPDFFile(fx::Fixture("a.pdf"), dst));
  EXPECT_EQ(*base::ReadFile(dst), fx::FixtureBytes("a.pdf"));
  struct stat st {};
  ASSERT_EQ(::stat(dst.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // copyPDFFile adds no prefix of its own, and the missing input is found before the output is
  // opened.
  EXPECT_TRUE(base::Is(copyPDFFile(fx::FixtureDir() / "nope.pdf", dst).error(), base::ErrNotExist));
}

}  // namespace
}  // namespace folivant::pdf
