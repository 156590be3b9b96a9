/*
 * Builds small PDFs in memory with qpdf, passes them through the annotation and optimisation
 * calls, and reopens each result with a separate QPDF object to look at its pages and annotation
 * dictionaries. The byte-string forms are checked for content and for failure messages. The file
 * forms are run through one table of cases, which checks that they write into an existing file and
 * leave nothing behind when it is gone.
 */
#include "platform/pdf/annotations.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "base/files.h"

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
    // The second argument asks for insertion at the front; false appends, so pages keep the order
    // of the loop.
    doc.addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
  }
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  // getBuffer hands over a heap Buffer that the caller must delete, and it has one to give only
  // after write() with memory output. The unique_ptr frees it once the bytes are copied out.
  std::unique_ptr<Buffer> b(w.getBuffer());
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// The caller supplies q because the returned handle points into that document, so q and the bytes
// must outlive its use. `page` is an index from 0, unlike the keys of PageAnnotations: page 2
// there is index 1 here.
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
  // The note was built without a Color, so the key must be absent altogether rather than present
  // with a default.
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
  // Two pages exist, so key 3 is the first number past the end.
  auto out = AddAnnotations(blankPDF(2), byPage);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().Message(), "page 3 out of range");
  auto bad = AddAnnotations("not a pdf", {});
  EXPECT_FALSE(bad);
  EXPECT_FALSE(Optimize("%PDF-1.7\n"));
}

TEST(Annotations, OptimisationKeepsThePages) {
  auto optimised = Optimize(blankPDF(3));
  ASSERT_TRUE(optimised);
  QPDF q;
  q.processMemoryFile("o.pdf", optimised->data(), optimised->size());
  EXPECT_EQ(QPDFPageDocumentHelper(q).getAllPages().size(), 3u);
}

// The file forms write into the file the export staged for them, in place
// (the same file, nothing else beside it), and never create one: an output
// a give-up removed fails rather than coming back.
TEST(Annotations, FileFormsWriteInPlaceAndCreateNothing) {
  auto dir = base::MakeTempDir(std::filesystem::temp_directory_path(), "annotations-test-*");
  ASSERT_TRUE(dir);
  const std::filesystem::path in = *dir / "in.pdf";
  ASSERT_TRUE(base::WriteFileAtomic(in, blankPDF(2)));
  PageAnnotations byPage;
  byPage[1].push_back(Annotation{.Kind = AnnotationKind::Text, .Rect = {10, 10, 30, 30}});
  // Lambdas without captures convert to plain function pointers, which lets two functions with
  // different parameters share one signature; the optimize case ignores its annotations.
  const struct {
    const char* label;
    base::Status (*write)(const std::filesystem::path&, const std::filesystem::path&, const PageAnnotations&);
  } cases[] = {
      {"annotations", [](const auto& i, const auto& o, const PageAnnotations& a) { return AddAnnotationsFile(i, o, a); }},
      {"optimize", [](const auto& i, const auto& o, const PageAnnotations&) { return OptimizeFile(i, o); }},
  };
  const auto inode = [](const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::filesystem::path staged = *dir / ".staged.pdf";
    ASSERT_TRUE(base::WriteFileAtomic(staged, ""));
    // An equal inode before and after shows the file was rewritten in place; writing a temporary
    // file and renaming it over this one would give another inode.
    const ino_t before = inode(staged);
    auto st = c.write(in, staged, byPage);
    ASSERT_TRUE(st) << st.error().Message();
    EXPECT_EQ(before, inode(staged));
    QPDF q;
    q.processFile(staged.c_str());
    EXPECT_EQ(QPDFPageDocumentHelper(q).getAllPages().size(), 2u);
    std::filesystem::remove(staged);
    auto gone = c.write(in, staged, byPage);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().Message(), "open " + staged.string() + ": no such file or directory");
    // Only in.pdf may remain: the failed call has neither recreated the output nor left a
    // temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(*dir), {}), 1);
  }
  std::filesystem::remove_all(*dir);
}

}  // namespace
}  // namespace folivant::platform::pdf
