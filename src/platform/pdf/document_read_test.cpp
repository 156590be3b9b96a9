// Reading for import: merged resources, bounded decoding, page content,
// form-field listing and raw image records.
#include <cstdio>
#include <optional>
#include <gtest/gtest.h>

#include "platform/pdf/document.h"
#include "platform/pdf/testing_fixtures.h"
#include "platform/pdf/testing_import_fixtures.h"

namespace folivant::platform::pdf {
namespace {

using testing::OpenImportFixture;

std::string refText(const Value* v) { return v == nullptr ? "missing" : ValueText(*v); }

TEST(DocumentRead, ResourcesMergeAlongThePageTreeNearerNameWins) {
  Document doc = OpenImportFixture("basefonts.pdf");
  // Page 1: F1 from its Pages node, F2 its own.
  auto p1 = doc.PageAttributesOf(1);
  ASSERT_TRUE(p1.has_value()) << p1.error().Message();
  const Value* fonts1 = p1->Resources.Find("Font");
  ASSERT_NE(fonts1, nullptr);
  EXPECT_EQ(refText(fonts1->Find("F1")), "10 0 R");
  EXPECT_EQ(refText(fonts1->Find("F2")), "11 0 R");
  // Page 2: F2 on the page (11) and on its Pages node (12): the page's.
  auto p2 = doc.PageAttributesOf(2);
  ASSERT_TRUE(p2.has_value());
  const Value* fonts2 = p2->Resources.Find("Font");
  ASSERT_NE(fonts2, nullptr);
  EXPECT_EQ(refText(fonts2->Find("F2")), "11 0 R");
  EXPECT_EQ(refText(fonts2->Find("F1")), "10 0 R");
  EXPECT_EQ(p2->PageRef.Num, 4);
  // The page dictionary itself stays as stored.
  EXPECT_EQ(refText(p2->Dict.Find("Parent")), "5 0 R");
}

TEST(DocumentRead, ResourcesAreGatheredFromAtMost64Dictionaries) {
  // The font F<k> sits on the k-th dictionary counted from the page.
  Document doc = OpenImportFixture("deep-tree.pdf");
  auto a = doc.PageAttributesOf(1);
  ASSERT_TRUE(a.has_value()) << a.error().Message();
  const Value* fonts = a->Resources.Find("Font");
  ASSERT_NE(fonts, nullptr);
  EXPECT_NE(fonts->Find("F1"), nullptr);
  EXPECT_NE(fonts->Find("F64"), nullptr);
  EXPECT_EQ(fonts->Find("F65"), nullptr);
}

TEST(DocumentRead, PageWithoutResourcesHasNullResources) {
  Document doc = OpenImportFixture("sizes.pdf");
  auto a = doc.PageAttributesOf(2);
  ASSERT_TRUE(a.has_value());
  EXPECT_TRUE(a->Resources.IsNull());
  ASSERT_TRUE(a->MediaBox.has_value());
  EXPECT_EQ(a->MediaBox->X1, 110);
  EXPECT_EQ(a->Rotation, 90);
  EXPECT_FALSE(doc.PageAttributesOf(5).has_value());
}

TEST(DocumentRead, DecodeStreamStopsPastItsLimit) {
  Document doc = OpenImportFixture("xobjects.pdf");
  // Object 16 decodes to "(inner) Tj": 10 bytes.
  auto at = doc.DecodeStream({16, 0}, 10);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(*at, "(inner) Tj");
  auto past = doc.DecodeStream({16, 0}, 9);
  ASSERT_FALSE(past.has_value());
  EXPECT_EQ(past.error().Message(), "decoded stream exceeds the 9 byte limit");
  ASSERT_NE(base::As<StreamLimitExceeded>(past.error()), nullptr);
  EXPECT_TRUE(base::Is(past.error(), ErrStreamDecode));
  // Object 18 claims Flate but holds no Flate data.
  auto broken = doc.DecodeStream({18, 0}, 1000);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(base::Is(broken.error(), ErrStreamDecode));
  // Object 40 is no stream.
  auto notStream = doc.DecodeStream({40, 0}, 1000);
  ASSERT_FALSE(notStream.has_value());
  EXPECT_FALSE(base::Is(notStream.error(), ErrStreamDecode));
}

// A document whose object 1 is a stream stored as `data` under `filter`.
Document oneStream(const std::string& filter, const std::string& data) {
  std::string pdf = "%PDF-1.7\n";
  const std::size_t at1 = pdf.size();
  pdf += "1 0 obj\n<< /Length " + std::to_string(data.size()) + " /Filter /" + filter + " >>\nstream\n" + data +
         "\nendstream\nendobj\n";
  const std::size_t at2 = pdf.size();
  pdf += "2 0 obj\n<< /Type /Catalog /Pages 3 0 R >>\nendobj\n";
  const std::size_t at3 = pdf.size();
  pdf += "3 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const std::size_t xref = pdf.size();
  char line[32];
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (std::size_t at : {at1, at2, at3}) {
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at);
    pdf += line;
  }
  pdf += "trailer\n<< /Size 4 /Root 2 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  auto d = Document::FromBytes(pdf);
  EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().Message());
  return std::move(*d);
}

// Run-length data arrive a byte at a time: the limit, the want and the
// room of the buffer hold for them as for blocks.
TEST(DocumentRead, DecodeStreamBoundsBytewiseData) {
  // 40 runs of 128 'x' then the literal "end": 5,123 bytes.
  std::string coded;
  for (int i = 0; i < 40; ++i) coded += "\x81x";
  coded += std::string("\x02") + "end" + "\x80";
  const std::string all = std::string(5120, 'x') + "end";
  Document doc = oneStream("RunLengthDecode", coded);
  struct Case {
    std::size_t limit, want;
    std::optional<std::string> out;  // none: over the limit
  } cases[] = {
      {all.size(), SIZE_MAX, all},
      {all.size() + 1, SIZE_MAX, all},
      {all.size() - 1, SIZE_MAX, std::nullopt},
      {128, SIZE_MAX, std::nullopt},
      {1, SIZE_MAX, std::nullopt},
      {all.size(), 1, "x"},
      {all.size(), 129, all.substr(0, 129)},
      {all.size(), all.size() - 1, all.substr(0, all.size() - 1)},
      {all.size(), all.size(), all},
      {all.size(), all.size() + 5, all},
      {300, 299, all.substr(0, 299)},
      {300, 300, all.substr(0, 300)},
      {300, 301, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "limit " << c.limit << " want " << c.want);
    auto r = c.want == SIZE_MAX ? doc.DecodeStream({1, 0}, c.limit) : doc.DecodeStream({1, 0}, c.limit, c.want);
    if (c.out) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(*r, *c.out);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_NE(base::As<StreamLimitExceeded>(r.error()), nullptr);
    }
  }
}

TEST(DocumentRead, DecodeStreamHandsImageCodecDataOverEncoded) {
  // Objects 4..7: DCT alone, JPX in a one-item array, DCT after Flate, and
  // an unknown filter; 8..10: DCT after ASCIIHex, after ASCII85 and
  // RunLength (abbreviated), and after LZW; 11: plain ASCIIHex.
  const std::vector<std::pair<std::string, std::string>> streams = {
      {"/Filter /DCTDecode", "JPEGBYTES"},
      {"/Filter [/JPXDecode]", "JP2BYTES"},
      {"/Filter [/FlateDecode /DCTDecode]", "notflate"},
      {"/Filter /NoSuchDecode", "other"},
      {"/Filter [/ASCIIHexDecode /DCTDecode]", "4a 50 45 47>"},
      {"/Filter [/A85 /RL /DCT]", "r(6rcJ,~>"},
      {"/Filter [/LZWDecode /DCTDecode]", "lzw"},
      {"/Filter /ASCIIHexDecode", "41424344454647>"},
  };
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  auto obj = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  obj("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  for (const auto& [dict, data] : streams) {
    obj("<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  auto doc = Document::FromBytes(pdf);
  ASSERT_TRUE(doc.has_value());
  auto dct = doc->DecodeStream({4, 0}, 100);
  ASSERT_TRUE(dct.has_value()) << dct.error().Message();
  EXPECT_EQ(*dct, "JPEGBYTES");
  auto jpx = doc->DecodeStream({5, 0}, 100);
  ASSERT_TRUE(jpx.has_value());
  EXPECT_EQ(*jpx, "JP2BYTES");
  auto small = doc->DecodeStream({4, 0}, 5);
  ASSERT_FALSE(small.has_value());
  EXPECT_NE(base::As<StreamLimitExceeded>(small.error()), nullptr);
  for (int n : {6, 7, 10}) {
    auto r = doc->DecodeStream({n, 0}, 100);
    ASSERT_FALSE(r.has_value()) << n;
    EXPECT_TRUE(base::Is(r.error(), ErrStreamDecode)) << n;
  }
  // The filters in front of the image codec are decoded, the codec's data kept.
  auto hex = doc->DecodeStream({8, 0}, 100);
  ASSERT_TRUE(hex.has_value()) << hex.error().Message();
  EXPECT_EQ(*hex, "JPEG");
  auto a85 = doc->DecodeStream({9, 0}, 100);
  ASSERT_TRUE(a85.has_value()) << a85.error().Message();
  EXPECT_EQ(*a85, "JJJJJP");
  auto cut = doc->DecodeStream({9, 0}, 5);
  ASSERT_FALSE(cut.has_value());
  EXPECT_NE(base::As<StreamLimitExceeded>(cut.error()), nullptr);
  // Decoding stops at what is wanted.
  auto three = doc->DecodeStream({11, 0}, 100, 3);
  ASSERT_TRUE(three.has_value()) << three.error().Message();
  EXPECT_EQ(*three, "ABC");
  auto all = doc->DecodeStream({11, 0}, 100, 50);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, "ABCDEFG");
}

TEST(DocumentRead, ResolveAndStreamOf) {
  Document doc = OpenImportFixture("xobjects.pdf");
  EXPECT_EQ(ValueText(doc.Resolve(Value::Reference({40, 0}))), "7");
  EXPECT_TRUE(doc.Resolve(Value::Reference({999, 0})).IsNull());
  EXPECT_EQ(ValueText(doc.Resolve(Value::Integer(3))), "3");
  auto s = doc.StreamOf(Value::Reference({14, 0}));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->first.Num, 14);
  EXPECT_EQ(refText(s->second.Find("Subtype")), "/Form");
  EXPECT_FALSE(doc.StreamOf(Value::Reference({40, 0})).has_value());
  EXPECT_FALSE(doc.StreamOf(Value::Integer(14)).has_value());
}

TEST(DocumentRead, PageContentTellsExtractionFromDecoding) {
  Document doc = OpenImportFixture("damaged.pdf");
  auto fine = doc.PageContent(1, 100);
  ASSERT_TRUE(fine.has_value());
  ASSERT_TRUE(fine->has_value());
  EXPECT_EQ(**fine, "q Q");
  auto wrongKind = doc.PageContent(2, 100);  // /Contents 42
  ASSERT_FALSE(wrongKind.has_value());
  EXPECT_FALSE(base::Is(wrongKind.error(), ErrStreamDecode));
  auto undecodable = doc.PageContent(3, 100);
  ASSERT_FALSE(undecodable.has_value());
  EXPECT_TRUE(base::Is(undecodable.error(), ErrStreamDecode));
  // Exactly at the limit, and one byte short of it.
  EXPECT_TRUE(doc.PageContent(1, 3).has_value());
  auto over = doc.PageContent(1, 2);
  ASSERT_FALSE(over.has_value());
  EXPECT_NE(base::As<StreamLimitExceeded>(over.error()), nullptr);
}

TEST(DocumentRead, PageContentWithoutContentsIsNone) {
  Document doc = OpenImportFixture("oc-off.pdf");
  auto c = doc.PageContent(1, 100);
  ASSERT_TRUE(c.has_value());
  EXPECT_FALSE(c->has_value());
}

TEST(DocumentRead, FormFieldsAndTheNoFormOutcome) {
  Document none = OpenImportFixture("sizes.pdf");
  auto noForm = none.FormFields();
  ASSERT_FALSE(noForm.has_value());
  EXPECT_TRUE(base::Is(noForm.error(), ErrNoForm));

  auto form = Document::FromBytes(testing::FixtureBytes("form.pdf"));
  ASSERT_TRUE(form.has_value());
  auto fields = form->FormFields();
  ASSERT_TRUE(fields.has_value()) << fields.error().Message();
  ASSERT_EQ(fields->size(), 1u);
  EXPECT_EQ((*fields)[0].Name, "name");
  EXPECT_EQ((*fields)[0].Value, "Ada");
  EXPECT_EQ((*fields)[0].Type, FormFieldType::Text);
  EXPECT_FALSE((*fields)[0].Locked);
}

TEST(DocumentRead, RawImagesOfARange) {
  Document doc = OpenImportFixture("xobjects.pdf");
  auto images = doc.RawImages("1-1");
  ASSERT_TRUE(images.has_value()) << images.error().Message();
  ASSERT_EQ(images->size(), 1u);
  ASSERT_EQ((*images)[0].count(17), 1u);
  const ImageRecord& r = (*images)[0].at(17);
  EXPECT_EQ(r.Name, "Img");
  EXPECT_EQ(r.Page, 1);
  EXPECT_EQ(r.Width, 1);
  EXPECT_EQ(r.Height, 1);
  EXPECT_EQ(r.Components, 1);
  EXPECT_EQ(r.Format, "raw");
  EXPECT_FALSE(r.ImageMask);
  EXPECT_FALSE(r.Thumbnail);
  for (const char* bad : {"0-1", "1-2", "2-1", "x", "1,"}) {
    EXPECT_FALSE(doc.RawImages(bad).has_value()) << bad;
  }
  auto one = doc.ImageOf({17, 0}, "Img", 1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->ObjectRef.Num, 17);
  EXPECT_FALSE(doc.ImageOf({16, 0}, "Inner", 1).has_value());
}

}  // namespace
}  // namespace folivant::platform::pdf
