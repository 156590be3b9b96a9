/*
 * These tests build tiny PDFs from numbered objects, edit page 1 through the editor, then search
 * the written bytes for marker strings. The writer leaves out whatever nothing reaches, so a
 * missing marker shows that the last reference to its object was cut. Markers sit in dictionaries
 * rather than stream data, because Write compresses streams.
 */
#include "platform/pdf/redaction.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/pdf/pdf_test_file.h"

namespace folivant::platform::pdf {
namespace {

using test_util::NumberedPDF;

// Length counts the data alone, without the newline before endstream: "/Im0 Do" gives 7.
std::string stream(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Widget 12 is reachable from the page's Annots, from field 11's Kids and from the OBJR in 31. Its
// Parent entry leads back to 11, so a single reference left behind would keep the value in the
// output.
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
  auto ed = RedactionEditor::FromBytes(NumberedPDF(objs));
  ASSERT_TRUE(ed.has_value()) << ed.error().Message();
  // Widgets 12 and 21 lie wholly below y = 100 and 22 starts at 150, so two go.
  auto removed = ed->RemoveAnnotations(1, [](const Box& b) { return b.Y1 <= 100; });
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 2);
  auto out = ed->Write();
  ASSERT_TRUE(out.has_value());
  // The text occurs twice, in the XFA string and in field 11's V; either one surviving fails this.
  EXPECT_EQ(out->find("123-45"), std::string::npos) << "the field, its parent, the XFA and the OBJR let go of it";
  // Object 10 goes only if the removal climbs from the emptied field 11 to its parent.
  EXPECT_EQ(out->find("(person)"), std::string::npos);
  EXPECT_NE(out->find("(kept)"), std::string::npos) << "a field with a widget left keeps its value";
}

TEST(RedactionEditor, XObjectEntriesGoOnlyWhenNoSharingPageNamesThem) {
  auto make = [](const std::string& page2) {
    return NumberedPDF({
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
  // Page 2 either still draws Im0 or merely sets a gray level.
  for (const auto& [page2, kept] : std::map<std::string, bool>{{"/Im0 Do", true}, {"0 g", false}}) {
    auto ed = RedactionEditor::FromBytes(make(page2));
    ASSERT_TRUE(ed.has_value());
    auto scope = ed->PageScope(1);
    ASSERT_TRUE(scope.has_value());
    // This has to precede the drop, since page 1's old content still names Im0.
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
