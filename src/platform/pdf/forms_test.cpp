/*
 * Tests page balancing and the form builder through the public Document calls. Each positive test
 * builds a small PDF in memory, edits it through Document, writes it out and reads the bytes back
 * with plain qpdf, so what is checked is the written file and not the state in memory. The form
 * tests share one description whose values, options and colours contain PDF syntax, to show that
 * text stays inside its strings. Hooks with fixed answers replace the layers above, which makes
 * the expected fonts, colours and codes exact.
 */
#include "platform/pdf/forms.h"

#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "platform/pdf/document.h"
#include "platform/pdf/testing_fixtures.h"

namespace folivant::platform::pdf {
namespace {

using QOH = QPDFObjectHandle;

// Pages of 595 x 842 points: the first with one content stream, the second
// with an array of two, the third without Contents.
std::string threePages() {
  QPDF q;
  q.emptyPDF();
  QPDFPageDocumentHelper doc(q);
  // The loop order is the page order: addPage with false appends at the end, so i == 0 becomes
  // pages[0], which a form description calls page "1".
  for (int i = 0; i < 3; ++i) {
    QOH page = QOH::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
    if (i == 0) page.replaceKey("/Contents", q.newStream(std::string("0 0 1 rg 0 0 10 10 re f")));
    if (i == 1) {
      // Operators split over two streams: the balancing test uses them to check that an existing
      // array is extended in place order rather than nested or joined.
      QOH a = QOH::newArray();
      a.appendItem(q.newStream(std::string("q")));
      a.appendItem(q.newStream(std::string("1 0 0 rg")));
      page.replaceKey("/Contents", a);
    }
    doc.addPage(QPDFPageObjectHelper(q.makeIndirectObject(page)), false);
  }
  QPDFWriter w(q);
  w.setOutputMemory();
  w.write();
  // getBuffer hands the buffer over to the caller, and it exists only after write(), so it is
  // owned here and copied into the returned string.
  std::unique_ptr<Buffer> b(w.getBuffer());
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// Returns the decoded data, so comparisons hold whether or not the writer compressed the stream.
std::string streamText(QOH s) {
  std::shared_ptr<Buffer> b = s.getStreamData();
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// The colour hook knows one value and reads everything else as black, so a colour text that
// reached a stream unread would stand out. Encode passes bytes through unchanged, and with
// InCodePage unset every text counts as held by the code page, so no embedded font comes into
// play.
FormHooks testHooks() {
  return {.Color = [](std::string_view c) -> std::array<double, 3> {
            if (c == "#0000ff") return {0, 0, 1};
            return {0, 0, 0};
          },
          .Encode = [](std::string_view s) { return std::string(s); },
          .InCodePage = nullptr,
          .UnicodeFont = nullptr};
}

// The written bytes of `pdf` after f(doc), read back.
template <class F>
std::string edited(const std::string& pdf, F f) {
  auto doc = Document::FromBytes(pdf);
  EXPECT_TRUE(doc.has_value());
  // A failed ASSERT inside f returns only from f; the document is still written and the calling
  // test goes on.
  f(*doc);
  auto out = doc->Write();
  EXPECT_TRUE(out.has_value()) << out.error().Message();
  return *out;
}

TEST(Balance, WrapsEveryPageBetweenTwoSharedStreams) {
  const std::string out = edited(threePages(), [](Document& d) { ASSERT_TRUE(d.BalancePageContent()); });
  QPDF q;
  q.processMemoryFile("out", out.data(), out.size());
  std::vector<QOH> pages = q.getAllPages();
  QOH one = pages[0].getKey("/Contents"), two = pages[1].getKey("/Contents");
  ASSERT_TRUE(one.isArray());
  // One stream plus the opening and closing ones gives 3; the page with an array of two gives 4.
  ASSERT_EQ(3, one.getArrayNItems());
  ASSERT_EQ(4, two.getArrayNItems());
  EXPECT_EQ("q\n", streamText(one.getArrayItem(0)));
  EXPECT_EQ("0 0 1 rg 0 0 10 10 re f", streamText(one.getArrayItem(1)));
  // The newlines keep Q a token of its own, whatever the page's content ends with.
  EXPECT_EQ("\nQ\n", streamText(one.getArrayItem(2)));
  EXPECT_EQ("1 0 0 rg", streamText(two.getArrayItem(2)));
  // The same two objects on every page.
  EXPECT_EQ(one.getArrayItem(0).getObjGen(), two.getArrayItem(0).getObjGen());
  // The closing stream is the last item, so its index differs: 2 of 3 on the first page, 3 of 4 on
  // the second.
  EXPECT_EQ(one.getArrayItem(2).getObjGen(), two.getArrayItem(3).getObjGen());
  // A page without content has nothing to wrap and gets no Contents.
  EXPECT_TRUE(pages[2].getKey("/Contents").isNull());
}

// All fields sit on page "2", which is pages[1] after reading back. The hostile parts are the
// second p2_name value, which tries to close its string and set another font, the radio value "y)
// Tj", and the label colour, which holds operators instead of a colour. The date is not a calendar
// day, and p2_name occurs twice.
constexpr std::string_view kForm = R"json({"fonts":{"input":{"col":"#0000ff","name":"Helvetica","size":12},
 "label":{"col":"#333333","name":"Helvetica","size":10}},"origin":"LowerLeft",
 "pages":{"2":{"content":{
  "checkbox":[{"id":"p2_ok","locked":false,"pos":[10,10],"tip":"OK","value":true,"width":10}],
  "combobox":[{"edit":false,"id":"p2_pick","locked":true,"options":["a","b (c)"],"pos":[10,40],"tip":"","value":"b (c)","width":80}],
  "datefield":[{"format":"yyyy-mm-dd","id":"p2_when","locked":false,"pos":[10,70],"tip":"","value":"2024-02-30","width":80}],
  "radiobuttongroup":[{"buttons":{"gap":4,"label":{"font":{"col":"0 0 1 rg) Tj","name":"Helvetica","size":10},"gap":8,"pos":"right","value":"dummy","width":40},"values":["x","y) Tj"]},
    "id":"p2_r","locked":false,"orientation":"hor","pos":[10,100],"tip":"R","value":"y) Tj","width":12}],
  "textfield":[{"height":20,"id":"p2_name","locked":false,"multiline":false,"pos":[10,130],"tip":"Name","value":"first","width":100},
               {"height":20,"id":"p2_name","locked":false,"multiline":false,"pos":[10,160],"tip":"Name","value":"x) Tj /F1 99 Tf (y\\","width":100}]
 }}}})json";

// The handles in byName belong to q and are of no use once it is gone, so both live in one object.
struct Built {
  QPDF q;
  std::map<std::string, QOH> byName;
};

void readForm(Built& b, const std::string& out) {
  // qpdf reads from these bytes on demand without copying them, so `out` must outlive b; the tests
  // declare it first for that reason.
  b.q.processMemoryFile("out", out.data(), out.size());
  QOH fields = b.q.getRoot().getKey("/AcroForm").getKey("/Fields");
  ASSERT_TRUE(fields.isArray());
  for (QOH f : fields.getArrayAsVector()) b.byName[f.getKey("/T").getUTF8Value()] = f;
}

TEST(FormFields, EveryKindBecomesAFieldWithWidgetsOnItsPage) {
  const std::string out = edited(threePages(), [](Document& d) {
    ASSERT_TRUE(d.BalancePageContent());
    auto st = d.AddFormFields(kForm, testHooks());
    ASSERT_TRUE(st) << st.error().Message();
  });
  Built b;
  readForm(b, out);
  // Duplicate id: the later entry wins, the earlier one makes no field.
  ASSERT_EQ(5u, b.byName.size());
  EXPECT_EQ("x) Tj /F1 99 Tf (y\\", b.byName["p2_name"].getKey("/V").getUTF8Value());
  EXPECT_EQ("/Tx", b.byName["p2_name"].getKey("/FT").getName());
  EXPECT_EQ("/Tx", b.byName["p2_when"].getKey("/FT").getName());
  // February 30 comes back as written: the value is stored as text, not checked against a
  // calendar.
  EXPECT_EQ("2024-02-30", b.byName["p2_when"].getKey("/V").getUTF8Value());
  EXPECT_EQ("/Btn", b.byName["p2_ok"].getKey("/FT").getName());
  EXPECT_EQ("/Yes", b.byName["p2_ok"].getKey("/V").getName());
  // /V holds the field's value and /AS picks the appearance shown, so both must name the same
  // state or the box would look different from its value.
  EXPECT_EQ("/Yes", b.byName["p2_ok"].getKey("/AS").getName());
  EXPECT_EQ("/Ch", b.byName["p2_pick"].getKey("/FT").getName());
  // Bit 18 (1 << 17) makes the choice field a combo box and bit 1 is read-only, from "locked":
  // 131072 + 1 = 131073. With "edit" false, the bit for free text (1 << 18) must stay clear.
  EXPECT_EQ((1 << 17) | 1, b.byName["p2_pick"].getKey("/Ff").getIntValue());
  EXPECT_EQ("b (c)", b.byName["p2_pick"].getKey("/V").getUTF8Value());
  QOH radio = b.byName["p2_r"];
  // The state name is the button's index, not its text: "y) Tj" is values[1], hence /1. The text
  // itself is kept as a string in /Opt, so it never has to be a PDF name.
  EXPECT_EQ("/1", radio.getKey("/V").getName());
  EXPECT_EQ("y) Tj", radio.getKey("/Opt").getArrayItem(1).getUTF8Value());
  ASSERT_EQ(2, radio.getKey("/Kids").getArrayNItems());
  EXPECT_EQ("/Off", radio.getKey("/Kids").getArrayItem(0).getKey("/AS").getName());
  EXPECT_EQ("/1", radio.getKey("/Kids").getArrayItem(1).getKey("/AS").getName());

  // Widgets on page 2 only: five single-widget fields minus the dropped
  // duplicate, plus two radio buttons.
  std::vector<QOH> pages = b.q.getAllPages();
  EXPECT_FALSE(pages[0].hasKey("/Annots"));
  // 4 + 2 = 6. A widget left behind by the earlier p2_name would make it 7, which the map of names
  // could not show.
  EXPECT_EQ(6, pages[1].getKey("/Annots").getArrayNItems());
  // Colours come from the hook as numbers.
  EXPECT_EQ("/Helv 12 Tf 0 0 1 rg", b.byName["p2_name"].getKey("/DA").getStringValue());
  EXPECT_TRUE(b.q.getRoot().getKey("/AcroForm").getKey("/DR").getKey("/Font").hasKey("/Helv"));
}

TEST(FormFields, TextNeverLeavesItsStringInAStream) {
  const std::string out = edited(threePages(), [](Document& d) {
    ASSERT_TRUE(d.BalancePageContent());
    ASSERT_TRUE(d.AddFormFields(kForm, testHooks()));
  });
  Built b;
  readForm(b, out);
  const std::string look = streamText(b.byName["p2_name"].getKey("/AP").getKey("/N"));
  // Every parenthesis and the backslash of the value carry a backslash, so the string ends only at
  // the builder's own ")" and the "Tj /F1 99 Tf" within it stays text.
  EXPECT_NE(std::string::npos, look.find("(x\\) Tj /F1 99 Tf \\(y\\\\) Tj\n")) << look;
  // The label stream: the label text escaped, its colour only as numbers
  // (the hook read the text as black).
  std::vector<QOH> contents = QOH(b.q.getAllPages()[1]).getKey("/Contents").getArrayAsVector();
  // Labels are in the last content stream, after the closing Q of the balancing pair, so state set
  // by the page's own content does not carry over to them.
  const std::string labels = streamText(contents.back());
  EXPECT_NE(std::string::npos, labels.find("(y\\) Tj) Tj")) << labels;
  EXPECT_NE(std::string::npos, labels.find(" 10 Tf 0 0 0 rg")) << labels;
  EXPECT_EQ(std::string::npos, labels.find("0 0 1 rg) Tj"));
}

// Texts beyond the code page: the hook is asked once with exactly those
// texts, and they are drawn in its font as hex codes; a text the code page
// holds keeps Helvetica. Without a font from the hook nothing changes.
TEST(FormFields, TextsBeyondTheCodePageUseTheHooksFont) {
  // No "fonts" here: the checks below expect 12 points and black in that case. Each of the two
  // kinds of drawn text, field value and button label, has one text inside the code page and one
  // beyond it.
  constexpr std::string_view form = R"json({"origin":"LowerLeft","pages":{"1":{"content":{
    "radiobuttongroup":[{"buttons":{"gap":4,"label":{"gap":8,"pos":"right","value":"dummy","width":40},
      "values":["はい","no"]},"id":"p1_r","locked":false,"orientation":"hor","pos":[10,100],"tip":"","value":"no","width":12}],
    "textfield":[{"height":20,"id":"p1_jp","locked":false,"multiline":false,"pos":[10,130],"tip":"","value":"東京","width":100},
                 {"height":20,"id":"p1_en","locked":false,"multiline":false,"pos":[10,160],"tip":"","value":"Tokyo","width":100}]
   }}}})json";
  struct Case {
    const char* name;
    bool font;
  };
  for (const Case& c : {Case{"with a font", true}, Case{"without a font", false}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<std::string>> asked;
    FormHooks hooks = testHooks();
    // Plain ASCII stands for the code page: in UTF-8, every byte of any other character is 0x80 or
    // above.
    hooks.InCodePage = [](std::string_view s) {
      for (unsigned char ch : s) {
        if (ch >= 0x80) return false;
      }
      return true;
    };
    hooks.UnicodeFont = [&](const std::vector<std::string>& texts) -> std::optional<FormFont> {
      asked.push_back(texts);
      if (!c.font) return std::nullopt;
      FormFont f;
      // The space, the slash and the parentheses are not allowed in the written name and must be
      // dropped.
      f.BaseFont = "ABCDEF+Test Font/(x)";
      f.Program = "not really a font";
      f.ToUnicode = "cmap";
      f.Widths = {0, 1000, 1000, 1000, 1000};
      // はい 東京 → codes 1..4 in order of use.
      f.Codes = [](std::string_view s) {
        const std::map<std::string, char, std::less<>> code{{"は", 1}, {"い", 2}, {"東", 3}, {"京", 4}};
        std::string out;
        // Each of these characters takes three bytes in UTF-8. "東京" is six bytes, so two rounds
        // give 00 03 00 04, which the stream shows as <00030004>.
        for (size_t i = 0; i + 3 <= s.size(); i += 3) {
          auto it = code.find(s.substr(i, 3));
          out += '\0';
          out += it == code.end() ? '\0' : it->second;
        }
        return out;
      };
      return f;
    };
    const std::string out = edited(threePages(), [&](Document& d) { ASSERT_TRUE(d.AddFormFields(form, hooks)); });
    ASSERT_EQ(1u, asked.size());
    // "no" and "Tokyo" must not be asked for. The radio group stands first in the description, so
    // its label precedes the text field's value.
    EXPECT_EQ((std::vector<std::string>{"はい", "東京"}), asked[0]);
    Built b;
    readForm(b, out);
    const std::string jp = streamText(b.byName["p1_jp"].getKey("/AP").getKey("/N"));
    const std::string en = streamText(b.byName["p1_en"].getKey("/AP").getKey("/N"));
    const std::string labels = streamText(QOH(b.q.getAllPages()[0]).getKey("/Contents").getArrayAsVector().back());
    EXPECT_EQ("東京", b.byName["p1_jp"].getKey("/V").getUTF8Value());
    EXPECT_NE(std::string::npos, en.find("/Helv 12 Tf")) << en;
    EXPECT_NE(std::string::npos, en.find("(Tokyo) Tj")) << en;
    EXPECT_NE(std::string::npos, labels.find("(no) Tj")) << labels;
    QOH dr = b.q.getRoot().getKey("/AcroForm").getKey("/DR").getKey("/Font");
    if (!c.font) {
      // With no font offered, the value falls back to Helvetica and /DR gets no entry for an
      // unused font.
      EXPECT_NE(std::string::npos, jp.find("/Helv 12 Tf")) << jp;
      EXPECT_FALSE(dr.hasKey("/FvUni"));
      continue;
    }
    EXPECT_NE(std::string::npos, jp.find("/FvUni 12 Tf")) << jp;
    EXPECT_NE(std::string::npos, jp.find("<00030004> Tj")) << jp;
    EXPECT_EQ("/FvUni 12 Tf 0 0 0 rg", b.byName["p1_jp"].getKey("/DA").getStringValue());
    EXPECT_EQ("/Helv 12 Tf 0 0 0 rg", b.byName["p1_en"].getKey("/DA").getStringValue());
    EXPECT_NE(std::string::npos, labels.find("<00010002> Tj")) << labels;
    ASSERT_TRUE(dr.hasKey("/FvUni"));
    QOH font = dr.getKey("/FvUni");
    EXPECT_EQ("/Type0", font.getKey("/Subtype").getName());
    EXPECT_EQ("/Identity-H", font.getKey("/Encoding").getName());
    // Only name characters survive in the font's name.
    EXPECT_EQ("/ABCDEF+TestFontx", font.getKey("/BaseFont").getName());
    QOH cid = font.getKey("/DescendantFonts").getArrayItem(0);
    // CFF is left false, so the program is written as TrueType: CIDFontType2 with FontFile2.
    EXPECT_EQ("/CIDFontType2", cid.getKey("/Subtype").getName());
    EXPECT_EQ("not really a font", streamText(cid.getKey("/FontDescriptor").getKey("/FontFile2")));
    EXPECT_EQ("cmap", streamText(font.getKey("/ToUnicode")));
  }
}

TEST(FormFields, TheResultPassesTheLibrarysCheck) {
  const std::string out = edited(threePages(), [](Document& d) {
    ASSERT_TRUE(d.BalancePageContent());
    ASSERT_TRUE(d.AddFormFields(kForm, testHooks()));
  });
  // mkstemp writes the chosen name over the X's, so this must be a writable array.
  char path[] = "/tmp/folivant-forms-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(out.size()), ::write(fd, out.data(), out.size()));
  ::close(fd);
  // Starts at a value that fails the check below, so success has to be reported. `qpdf --check`
  // exits with 0 only when it finds neither errors nor warnings.
  int status = -1;
  const std::string check = testing::Run(std::string("qpdf --check '") + path + "' 2>&1", &status);
  ::unlink(path);
  EXPECT_EQ(0, status) << check;
}

TEST(FormFields, BadDescriptionsFailWithTheirReason) {
  struct Case {
    std::string description;
    std::string want;
  };
  // Each text is the start of the expected message. For "{" only the prefix is fixed, as the rest
  // is the JSON parser's wording.
  const std::vector<Case> cases = {
      {"{", "form description: "},
      {R"({"pages":{"9":{"content":{}}}})", "page 9 out of range"},
      {R"({"pages":{"x":{"content":{}}}})", "form description: page key is not a page number"},
      {R"({"pages":{"1":{"content":{"slider":[]}}}})", "form description: unknown field kind"},
      {R"({"pages":{"1":{"content":{"textfield":[{"id":"a","pos":[1],"width":1,"height":1}]}}}})",
       "form description: \"pos\" is not two numbers"},
      {R"({"pages":{"1":{"content":{"checkbox":[{"pos":[1,2],"width":1}]}}}})", "form description: missing \"id\""},
      {R"({"origin":"TopLeft","pages":{}})", "form description: unsupported origin"},
  };
  for (const Case& c : cases) {
    // A fresh document per case, so nothing a failed call did can affect the next one.
    auto doc = Document::FromBytes(threePages());
    ASSERT_TRUE(doc);
    auto st = doc->AddFormFields(c.description, testHooks());
    ASSERT_FALSE(st) << c.description;
    EXPECT_EQ(0u, st.error().Message().find(c.want)) << st.error().Message();
  }
}

}  // namespace
}  // namespace folivant::platform::pdf
