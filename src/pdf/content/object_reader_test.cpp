/*
 * Runs the byte-based reader against a small PDF assembled in memory, covering stream limits, page
 * access, resource inheritance and object resolution. The tests address objects by number, so they
 * depend on the order in which the document's objects are listed. One test also feeds the page's
 * resources to the font encoding extraction, which follows the font to its ToUnicode stream
 * through the same reader.
 */
#include "pdf/content/object_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "pdf/content/encodings.h"
#include "platform/pdf/pdf_test_file.h"

namespace folivant::pdf {
namespace {

using platform::pdf::test_util::ClassicPDF;

// Length is computed from the data, so a test stream can change without its dictionary going
// stale; `extra` adds further entries, such as a filter.
std::string streamObject(const std::string& data, const std::string& extra = "") {
  return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
}

const std::string kCMap = "beginbfchar <41> <0042> endbfchar";

// An object's number is its place in this list, from 1: the font is 4, the page content 5 and 6,
// the CMap 7, and 8 a stream whose bytes are not valid Flate data. Inserting an object in the
// middle would shift the references here and in the tests. Resources sit on the Pages node alone,
// so reading them from the page exercises inheritance.
std::string document() {
  return ClassicPDF({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /F1 4 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [5 0 R 6 0 R] >>",
      "<< /Type /Font /Subtype /TrueType /ToUnicode 7 0 R >>",
      streamObject("BT /F1 1 Tf"),
      streamObject("(A) Tj ET"),
      streamObject(kCMap),
      streamObject("xyz", " /Filter /FlateDecode"),
  });
}

TEST(PDFObjectReader, StreamsWithinTheirLimit) {
  auto doc = PDFObjectReader::FromBytes(document());
  ASSERT_TRUE(doc.has_value()) << doc.error().Message();
  const Value cmapRef = Value::Reference({7, 0});
  // The limit is inclusive: content of exactly that size passes, and one byte less fails.
  auto exact = doc->StreamData(cmapRef, kCMap.size());
  ASSERT_TRUE(exact.has_value()) << exact.error().Message();
  EXPECT_EQ(*exact, kCMap);
  auto over = doc->StreamData(cmapRef, kCMap.size() - 1);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().Message(), "decoded stream exceeds " + std::to_string(kCMap.size() - 1) + " bytes");

  EXPECT_FALSE(doc->StreamData(Value::Reference({4, 0}), 100).has_value()) << "a dictionary is no stream";
  EXPECT_FALSE(doc->StreamData(Value::Reference({8, 0}), 100).has_value()) << "a filter that fails";
  // A direct value is refused by its kind, before the document is consulted.
  EXPECT_FALSE(doc->StreamData(Value::Integer(7), 100).has_value());
}

TEST(PDFObjectReader, PagesAndResources) {
  auto doc = PDFObjectReader::FromBytes(document());
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(doc->PageCount().value_or(0), 1);
  auto resources = doc->PageResources(1);
  ASSERT_TRUE(resources.has_value());
  auto encodings = extractFontEncodingsFromResources(*doc, *resources);
  ASSERT_TRUE(encodings.has_value()) << "resources inherited from the page tree";
  // The CMap sends code 0x41 to U+0042, so an "A" in the content reads as "B".
  EXPECT_EQ(encodings->at("F1").m.at(0x41), "B");
  auto content = doc->PageContent(1, 1000);
  ASSERT_TRUE(content.has_value());
  EXPECT_NE(content->find("BT /F1 1 Tf"), std::string::npos);
  EXPECT_NE(content->find("(A) Tj ET"), std::string::npos);
  // The first content stream alone has 11 bytes, past the limit of 5.
  EXPECT_FALSE(doc->PageContent(1, 5).has_value());
  auto missing = doc->PageResources(2);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(), "page 2 out of range");

  auto resolved = doc->Resolve(Value::Reference({4, 0}));
  ASSERT_TRUE(resolved.has_value());
  // Resolve follows one reference and leaves those nested inside the dictionary as they are.
  EXPECT_EQ(resolved->Find("ToUnicode")->kind(), Value::Kind::Reference);
  // A missing object is a successful null, not an error.
  EXPECT_TRUE(doc->Resolve(Value::Reference({99, 0}))->IsNull());
}

TEST(PDFObjectReader, NotAPDF) { EXPECT_FALSE(PDFObjectReader::FromBytes("hello").has_value()); }

}  // namespace
}  // namespace folivant::pdf
