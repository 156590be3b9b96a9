#include "platform/pdf/redaction.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace folivant::platform::pdf {
namespace {

// A classic PDF from numbered object bodies (1 is the catalog).
std::string build(const std::map<int, std::string>& objects) {
  std::string out = "%PDF-1.7\n";
  std::map<int, size_t> offsets;
  for (const auto& [num, body] : objects) {
    offsets[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int size = objects.rbegin()->first + 1;
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
  for (int n = 1; n < size; ++n) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 %c \n", offsets.count(n) ? offsets[n] : 0, offsets.count(n) ? 'n' : 'f');
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(RedactionEditor, DeletedWidgetTakesItsEmptiedFieldsAndStructureReferences) {
  std::map<int, std::string> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 20 0 R] /XFA (<v>123-45</v>) >> "
          "/StructTreeRoot 30 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [12 0 R 21 0 R 22 0 R] /Contents 4 0 R >>"},
      {4, stream("")},
      // person.ssn: a field under a parent, with one widget.
      {10, "<< /T (person) /Kids [11 0 R] >>"},
      {11, "<< /T (ssn) /FT /Tx /V (123-45) /Parent 10 0 R /Kids [12 0 R] >>"},
      {12, "<< /Type /Annot /Subtype /Widget /Parent 11 0 R /Rect [10 10 50 30] >>"},
      // pair: two widgets, one far away.
      {20, "<< /T (pair) /FT /Tx /V (kept) /Kids [21 0 R 22 0 R] >>"},
      {21, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [10 40 50 60] >>"},
      {22, "<< /Type /Annot /Subtype /Widget /Parent 20 0 R /Rect [150 150 190 190] >>"},
      {30, "<< /Type /StructTreeRoot /K [31 0 R] >>"},
      {31, "<< /Type /StructElem /S /Form /K [<< /Type /OBJR /Obj 12 0 R >>] >>"},
  };
  auto ed = RedactionEditor::FromBytes(build(objs));
  ASSERT_TRUE(ed.has_value()) << ed.error().Message();
  auto removed = ed->RemoveAnnotations(1, [](const Box& b) { return b.Y1 <= 100; });
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 2);
  auto out = ed->Write();
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->find("123-45"), std::string::npos) << "the field, its parent, the XFA and the OBJR let go of it";
  EXPECT_EQ(out->find("(person)"), std::string::npos);
  EXPECT_NE(out->find("(kept)"), std::string::npos) << "a field with a widget left keeps its value";
}

TEST(RedactionEditor, XObjectEntriesGoOnlyWhenNoSharingPageNamesThem) {
  auto make = [](const std::string& page2) {
    return build({
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 7 0 R /Contents 4 0 R >>"},
        {4, stream("/Im0 Do")},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 7 0 R /Contents 6 0 R >>"},
        {6, stream(page2)},
        {7, "<< /XObject << /Im0 8 0 R >> >>"},
        {8, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
            "/Name (marker) /Length 1 >>\nstream\n\x7f\nendstream"},
    });
  };
  for (const auto& [page2, kept] : std::map<std::string, bool>{{"/Im0 Do", true}, {"0 g", false}}) {
    auto ed = RedactionEditor::FromBytes(make(page2));
    ASSERT_TRUE(ed.has_value());
    auto scope = ed->PageScope(1);
    ASSERT_TRUE(scope.has_value());
    ASSERT_TRUE(ed->ReplacePageContent(1, "").has_value());
    ed->NoteUnused(*scope, "XObject", {"Im0"});
    ASSERT_TRUE(ed->DropUnusedXObjects(1 << 20).has_value());
    auto out = ed->Write();
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->find("(marker)") != std::string::npos, kept) << page2;
  }
}

}  // namespace
}  // namespace folivant::platform::pdf
