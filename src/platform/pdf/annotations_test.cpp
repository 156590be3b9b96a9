#include "platform/pdf/annotations.h"

#include <memory>

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace folivant::platform::pdf {
namespace {

// A document of `pages` empty A4 pages, made with the library itself.
std::string blankPDF(int pages) {
  QPDF q;
  q.emptyPDF();
  QPDFPageDocumentHelper doc(q);
  for (int i = 0; i < pages; ++i) {
    QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595.28 841.89] >>");
    page.replaceKey("/Contents", q.newStream(std::string()));
    doc.addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
  }
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  std::unique_ptr<Buffer> b(w.getBuffer());
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

QPDFObjectHandle pageAnnots(QPDF& q, std::string_view bytes, int page) {
  q.processMemoryFile("out.pdf", bytes.data(), bytes.size());
  return QPDFPageDocumentHelper(q).getAllPages().at(static_cast<size_t>(page)).getObjectHandle().getKey("/Annots");
}

TEST(Annotations, NoteAndHighlightLandOnTheirPages) {
  PageAnnotations byPage;
  byPage[2].push_back(Annotation{.Kind = AnnotationKind::Text, .Rect = {1, 2, 3, 4}, .Contents = "Prüfen",
                                 .Title = "Ann", .Name = "folivant-e1", .Icon = "Comment"});
  byPage[2].push_back(Annotation{.Kind = AnnotationKind::Highlight, .Rect = {5, 6, 7, 8}, .Contents = "x",
                                 .Title = "Bo", .Name = "folivant-e2", .Color = std::array<double, 3>{1, 1, 0},
                                 .QuadPoints = {1, 2, 3, 4, 5, 6, 7, 8}});
  auto out = AddAnnotations(blankPDF(2), byPage);
  ASSERT_TRUE(out) << out.error().Message();
  QPDF q;
  QPDFObjectHandle annots = pageAnnots(q, *out, 1);
  ASSERT_TRUE(annots.isArray());
  ASSERT_EQ(annots.getArrayNItems(), 2);
  QPDFObjectHandle note = annots.getArrayItem(0);
  EXPECT_EQ(note.getKey("/Subtype").getName(), "/Text");
  EXPECT_EQ(note.getKey("/Name").getName(), "/Comment");
  EXPECT_EQ(note.getKey("/NM").getUTF8Value(), "folivant-e1");
  EXPECT_EQ(note.getKey("/T").getUTF8Value(), "Ann");
  EXPECT_EQ(note.getKey("/Contents").getUTF8Value(), "Prüfen");
  EXPECT_FALSE(note.hasKey("/C"));
  EXPECT_FALSE(note.hasKey("/M"));
  EXPECT_TRUE(note.getKey("/CreationDate").getStringValue().starts_with("D:"));
  QPDFObjectHandle hl = annots.getArrayItem(1);
  EXPECT_EQ(hl.getKey("/Subtype").getName(), "/Highlight");
  EXPECT_EQ(hl.getKey("/QuadPoints").getArrayNItems(), 8);
  EXPECT_EQ(hl.getKey("/C").getArrayItem(2).getNumericValue(), 0);
  // The first page stays without annotations.
  EXPECT_FALSE(QPDFPageDocumentHelper(q).getAllPages().at(0).getObjectHandle().hasKey("/Annots"));
}

TEST(Annotations, Failures) {
  PageAnnotations byPage;
  byPage[3].push_back(Annotation{});
  auto out = AddAnnotations(blankPDF(2), byPage);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "page 3 out of range");
  auto bad = AddAnnotations("not a pdf", {});
  EXPECT_FALSE(bad);
  EXPECT_FALSE(SetProducer("%PDF-1.7\n", "x"));
}

TEST(Annotations, ProducerAndOptimisationKeepThePages) {
  auto withProducer = SetProducer(blankPDF(3), "Trevani Folivant v1.2.3");
  ASSERT_TRUE(withProducer);
  auto optimised = Optimize(*withProducer);
  ASSERT_TRUE(optimised);
  QPDF q;
  q.processMemoryFile("o.pdf", optimised->data(), optimised->size());
  EXPECT_EQ(q.getTrailer().getKey("/Info").getKey("/Producer").getUTF8Value(), "Trevani Folivant v1.2.3");
  EXPECT_EQ(QPDFPageDocumentHelper(q).getAllPages().size(), 3u);
}

}  // namespace
}  // namespace folivant::platform::pdf
