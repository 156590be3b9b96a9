/*
 * Checks how IDML package parts become document content: colour references, swatches, mixed inks
 * and tints, object, paragraph and character styles, fonts, stories, list labels and GREP
 * expressions. Small builders wrap XML fragments into whole parts, an importer fills a new
 * document and an ImportReport, and the tests compare both with literal values. Colours are
 * compared as JSON text, so one string covers each written component. Where later parts depend on
 * earlier ones, the order counts: the graphic part fills a colorTable that references and stories
 * then look up. Parts that do not decode must leave the document empty and one warning behind.
 */
#include "idml/resources.h"

#include <gtest/gtest.h>

#include "document/json.h"

namespace folivant::idml {
namespace {

// Serialises a colour so that one string comparison covers its space and components. Components
// equal to zero are left out of the JSON: 100% cyan reads as c and alpha alone, and a colour with
// no alpha in its text has alpha 0. If serialising fails, the error message is returned instead,
// so the failed comparison shows the reason.
std::string colorJSON(const document::Color& c) {
  auto t = document::ToJSON(c);
  return t ? *t : t.error().Message();
}

// The namespace declaration that the roots of the built parts need. A Graphic root written without
// it is refused, which one of the cases below relies on.
constexpr std::string_view kPkg = R"(xmlns:idPkg="http://ns.adobe.com/AdobeInDesign/idml/1.0/packaging")";

// The line break after the XML declaration matters: the decoding test cuts the part at its first
// newline to put another declaration or a DOCTYPE there. Keep it the first newline of the text.
std::string graphicPart(std::string_view colors) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<idPkg:Graphic " + std::string(kPkg) +
         " DOMVersion=\"8.0\">" + std::string(colors) + "</idPkg:Graphic>";
}
// The paragraph styles come first as an argument but second in the XML, after the character
// styles. Both fragments are pasted in unescaped, so they must be well-formed XML themselves.
std::string stylesPart(std::string_view para, std::string_view chars) {
  return "<idPkg:Styles " + std::string(kPkg) + "><RootCharacterStyleGroup Self=\"rc\">" + std::string(chars) +
         "</RootCharacterStyleGroup><RootParagraphStyleGroup Self=\"rp\">" + std::string(para) +
         "</RootParagraphStyleGroup></idPkg:Styles>";
}
// Takes whole Story elements, so one part can hold several of them; the importer makes a document
// story of each.
std::string storyPart(std::string_view stories) {
  return "<idPkg:Story " + std::string(kPkg) + ">" + std::string(stories) + "</idPkg:Story>";
}

// References read from their text alone, with no swatches at hand. One leading "Color/" is taken
// off and the rest is matched: Paper, White, Black, Registration and None are known names, and C=
// M= Y= K= lists are percentages, so M=50 gives 0.5. Whatever is left becomes a spot colour with a
// black alternate. The prefix goes once only, so "Color/Color/Black" ends as a spot named
// "Color/Black", and "Swatch/None" keeps its prefix and is not taken for None.
TEST(IdmlColors, References) {
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"Color/C=100 M=0 Y=0 K=0", R"({"space":"cmyk","c":1,"alpha":1})"},
      {"C=0 M=50 Y=0 K=0", R"({"space":"cmyk","m":0.5,"alpha":1})"},
      {"Color/Paper", R"({"space":"gray","gray":1,"alpha":1})"},
      {"White", R"({"space":"gray","gray":1,"alpha":1})"},
      {"Color/Black", R"({"space":"gray","alpha":1})"},
      {"Color/Registration", R"({"space":"cmyk","c":1,"m":1,"y":1,"k":1,"alpha":1})"},
      {"None", R"({"space":"rgb"})"},
      {"Color/None", R"({"space":"rgb"})"},
      {"Color/u1a",
       R"({"space":"spot","spot_name":"u1a","spot_tint":1,"alternate":{"space":"gray","alpha":1},"alpha":1})"},
      {"Swatch/None",
       R"({"space":"spot","spot_name":"Swatch/None","spot_tint":1,"alternate":{"space":"gray","alpha":1},"alpha":1})"},
      {"Color/Color/Black",
       R"({"space":"spot","spot_name":"Color/Black","spot_tint":1,"alternate":{"space":"gray","alpha":1},"alpha":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(colorJSON(parseIDMLColorRef(c.ref)), c.want);
  }
}

// Both parsers skip what they cannot read instead of failing. In a CMYK string the keys are upper
// case and the last readable value wins: "Y=5 Y=7" gives 0.07, while "C=x", "M=20=3", "c=9" and
// "K=NaN" leave their inks at zero.
TEST(IdmlColors, CMYKStringAndFloatLists) {
  EXPECT_EQ(colorJSON(parseCMYKString("C=10 K=50 Q=7 M")), R"({"space":"cmyk","c":0.1,"k":0.5,"alpha":1})");
  EXPECT_EQ(colorJSON(parseCMYKString("C=x M=20=3 Y=5 Y=7 c=9 K=NaN")), R"({"space":"cmyk","y":0.07,"alpha":1})");
  EXPECT_EQ(colorJSON(parseCMYKString("")), R"({"space":"cmyk","alpha":1})");

  // A token has to be a finite number as a whole to be kept: "12pt", "inf", "NaN" and the
  // overflowing "1e999" are dropped and the numbers around them close up. Callers therefore see a
  // shorter list, not a placeholder, where a value was unreadable.
  struct Case {
    const char* text;
    std::vector<double> want;
  } cases[] = {
      {"10 x 20 30", {10, 20, 30}},
      {"  1.5\t-2\n3e2  ", {1.5, -2, 300}},
      {"", {}},
      {"12pt 4 inf NaN 1e999 5", {4, 5}},
      {"1\xC2\xA0" "2", {1, 2}},  // U+00A0 is white space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing doubles exactly is fine here because each expected value is written as the same
    // decimal number as in the text.
    EXPECT_EQ(parseFloatList(c.text), c.want);
  }
}

// Swatches are stored by Name. A colour with an empty name and a Tint element leave no swatch and
// no warning, and of two colours named "Z" the later one, blue, stays. Process colours that cannot
// be read become black with a warning, while spots keep their name and stay silent. Lab reads "50
// 10 x -20 99" as 50, 10 and -20: the unreadable token drops out and the surplus number is
// ignored. RGB is divided by 255, so 128 gives 0.5019607843137255.
TEST(IdmlColors, GraphicSwatches) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  importGraphicSwatches(doc, graphicPart(R"(
    <Color Self="Color/a" Name="Magenta" Model="Process" Space="CMYK" ColorValue="0 100 0 0"/>
    <Color Self="Color/b" Name="Orange" Model="Process" Space="RGB" ColorValue="255 128 0"/>
    <Color Self="Color/c" Name="Lab" Model="Process" Space="LAB" ColorValue="50 10 x -20 99"/>
    <Color Self="Color/d" Name="X" Model="Process" Space="CMYK" ColorValue="0 100 0"/>
    <Color Self="Color/e" Name="S3" Model="Spot" Space="CMYK" ColorValue="0 100 0"/>
    <Color Self="Color/f" Name="SH" Model="Spot" Space="HSB" ColorValue="1 2 3"/>
    <Color Self="Color/g" Name="SR" Model="Spot" Space="RGB" ColorValue="0 0 255"/>
    <Color Self="Color/h" Name="" Model="Process" Space="CMYK" ColorValue="1 2 3 4"/>
    <Color Self="Color/i" Name="Z" Model="Process" Space="RGB" ColorValue="255 0 0"/>
    <Color Self="Color/j" Name="Z" Model="Process" Space="RGB" ColorValue="0 0 255"/>
    <Color Self="Color/k" Name="HSB" Model="Process" Space="HSB" ColorValue="1 2 3"/>
    <Tint Self="Tint/x" Name="ignored"/>)"),
                        report);
  // The swatches are copied into a map of strings so that one comparison also catches a swatch too
  // many or too few, which looking up expected names one by one would not.
  std::map<std::string, std::string> got;
  for (const auto& [name, sw] : doc.swatches) {
    EXPECT_EQ(sw.name, name);
    EXPECT_EQ(sw.tint, 1);
    got[name] = colorJSON(sw.color);
  }
  std::map<std::string, std::string> want = {
      {"Magenta", R"({"space":"cmyk","m":1,"alpha":1})"},
      {"Orange", R"({"space":"rgb","r":1,"g":0.5019607843137255,"alpha":1})"},
      {"Lab", R"({"space":"lab","l":50,"a":10,"ab":-20,"alpha":1})"},
      {"X", R"({"space":"gray","alpha":1})"},
      {"S3", R"({"space":"spot","spot_name":"S3","spot_tint":1,"alternate":{"space":""},"alpha":1})"},
      {"SH", R"({"space":"spot","spot_name":"SH","spot_tint":1,"alternate":{"space":"gray","alpha":1},"alpha":1})"},
      {"SR", R"({"space":"spot","spot_name":"SR","spot_tint":1,"alternate":{"space":"rgb","b":1,"alpha":1},"alpha":1})"},
      {"Z", R"({"space":"rgb","b":1,"alpha":1})"},
      {"HSB", R"({"space":"gray","alpha":1})"},
  };
  EXPECT_EQ(got, want);
  // The whole list is compared, so the order of the colours in the part and the exact wording both
  // count. The values are quoted as the attribute had them.
  EXPECT_EQ(report.Warnings, (std::vector<std::string>{R"(unparseable color "X" (space=CMYK, values="0 100 0"))",
                                                        R"(unparseable color "HSB" (space=HSB, values="1 2 3"))"}));
  // Swatches do not add to the count of imported styles.
  EXPECT_EQ(report.StylesImported, 0);
}

// Keeps "no paint" apart from a transparent colour: an empty optional gives words that cannot be
// mistaken for the JSON of any colour, such as the {"space":"rgb"} that the None reference reads
// as.
std::string maybeColorJSON(const std::optional<document::Color>& c) { return c ? colorJSON(*c) : "no paint"; }

// A Graphic part converted on its own: mixed inks as process colours, each
// kind of approximation one warning for the part, and the table knows them.
TEST(IdmlColors, MixedInksOfAPartAlone) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  colorTable table;
  // Builds one MixedInk element whose Self and Name are the same text, so a swatch can be looked
  // up under one string both in the document, by name, and in the table, by Self. The numbers in
  // values belong to the inks by position, the first to the first.
  auto mix = [](const char* self, const char* values, std::vector<std::string> inks) {
    std::string out = std::string(R"(<MixedInk Self=")") + self + R"(" Name=")" + self +
                      R"(" Model="MixedModel" ColorValue=")" + values + R"("><Properties><InkList type="list">)";
    for (const std::string& ink : inks) out += R"(<ListItem type="object">Ink/)" + ink + "</ListItem>";
    return out + "</InkList></Properties></MixedInk>";
  };
  // Teal is defined in the same part because the mixtures take their process values from it. In
  // m2, 50% of Teal (80 0 40 0) is applied twice: 0.4 + 0.4 gives c 0.8 and 0.2 + 0.2 gives y 0.4.
  // Then m3 names an ink that is not defined, and m4 has a percentage but no inks.
  importGraphicSwatches(
      doc,
      graphicPart(R"(<Color Self="Color/s" Name="Teal" Model="Spot" Space="CMYK" ColorValue="80 0 40 0"/>)" +
                  mix("Color/m1", "50 50", {"$ID/Process Magenta", "Teal"}) + mix("Color/m2", "50 50", {"Teal", "Teal"}) +
                  mix("Color/m3", "20", {"Gold"}) + mix("Color/m4", "20", {})),
      report, &table);
  // One warning per kind, with the number of swatches in it: m1 and m2 share the first, m3 has the
  // second and m4 the third. A warning for each swatch would break this list.
  EXPECT_EQ(report.Warnings,
            (std::vector<std::string>{
                "mixed-ink swatches with spot inks were set as process colours from their inks' process values, which "
                "approximate how the inks print together (swatches: 2)",
                "mixed-ink swatches with inks the package does not define were set black (swatches: 1)",
                "mixed-ink swatches whose list of inks or percentages could not be read were set black (swatches: "
                "1)"}));
  EXPECT_EQ(colorJSON(doc.swatches["Color/m2"].color), R"({"space":"cmyk","c":0.8,"y":0.4,"alpha":1})");
  // The table must give the same mixture as the stored swatch, without adding a warning for a
  // reference it knows.
  EXPECT_EQ(maybeColorJSON(table.resolve("Color/m2", report)), R"({"space":"cmyk","c":0.8,"y":0.4,"alpha":1})");
  EXPECT_EQ(colorJSON(doc.swatches["Color/m3"].color), R"({"space":"gray","alpha":1})");
}

// With a table, the Self of a swatch decides and its text is not interpreted: "Color/Paper" is
// here CMYK without ink, where the text alone would give gray 1. This is also how a colour whose
// name is just "$ID/" can be reached. Tints, gradients and None swatches are resolved through the
// same table.
TEST(IdmlColors, ReferencesLookedUpBySelf) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  colorTable colors;
  importGraphicSwatches(doc, graphicPart(R"(
    <Color Self="Color/u1b4" Name="$ID/" Model="Process" Space="CMYK" ColorValue="11 95 100 2"/>
    <Color Self="Color/Black" Name="Black" Model="Process" Space="CMYK" ColorValue="0 0 0 100"/>
    <Color Self="Color/Paper" Name="Paper" Model="Process" Space="CMYK" ColorValue="0 0 0 0"/>
    <Color Self="Color/C=100 M=0 Y=0 K=0" Name="C=100 M=0 Y=0 K=0" Model="Process" Space="CMYK" ColorValue="100 0 0 0"/>
    <Color Self="Color/rgb" Name="Orange" Model="Process" Space="RGB" ColorValue="255 128 0"/>
    <Color Self="Color/ink" Name="Ink" Model="Spot" Space="LAB" ColorValue="50 20 -30"/>
    <Color Self="Color/bad" Name="Bad" Model="Process" Space="HSB" ColorValue="1 2 3"/>
    <Tint Self="Tint/half" BaseColor="Color/u1b4" TintValue="50"/>
    <Tint Self="Tint/ink40" BaseColor="Color/ink" TintValue="40"/>
    <Tint Self="Tint/orange" BaseColor="Color/rgb" TintValue="0"/>
    <Tint Self="Tint/loop" BaseColor="Tint/loop" TintValue="50"/>
    <Gradient Self="Gradient/g" Name="G"><GradientStop StopColor="Color/rgb" Location="0"/><GradientStop StopColor="Color/Black" Location="100"/></Gradient>
    <Swatch Self="Swatch/None" Name="None"/>
    <Swatch Self="otherSwatch/None" Name="None"/>)"),
                        report, &colors);
  // Only the swatch warning of the unreadable colour, once.
  ASSERT_EQ(report.Warnings.size(), 1u);
  // Cleared so that the list compared at the end holds only what resolving references reports, not
  // what importing the part did.
  report.Warnings.clear();
  // The rows share one report and run in order, so their order and the doubled "Color/u99" are
  // part of the test: the second lookup must add no second warning. "Tint/half" multiplies the
  // inks by 0.5, so 0.95 gives 0.475. A tint of a spot leaves its alternate alone and sets
  // spot_tint to 0.4, and "Tint/orange" at 0 is white. "Color/bad" is in the table, though
  // unreadable, and resolves to black without another warning.
  struct Case {
    const char* ref;
    const char* want;
  } cases[] = {
      {"Color/u1b4", R"({"space":"cmyk","c":0.11,"m":0.95,"y":1,"k":0.02,"alpha":1})"},
      {"Color/Black", R"({"space":"cmyk","k":1,"alpha":1})"},
      {"Color/Paper", R"({"space":"cmyk","alpha":1})"},
      {"Color/C=100 M=0 Y=0 K=0", R"({"space":"cmyk","c":1,"alpha":1})"},
      {"Color/ink",
       R"({"space":"spot","spot_name":"Ink","spot_tint":1,"alternate":{"space":"lab","l":50,"a":20,"ab":-30,"alpha":1},"alpha":1})"},
      {"Color/bad", R"({"space":"gray","alpha":1})"},
      {"Tint/half", R"({"space":"cmyk","c":0.055,"m":0.475,"y":0.5,"k":0.01,"alpha":1})"},
      {"Tint/ink40",
       R"({"space":"spot","spot_name":"Ink","spot_tint":0.4,"alternate":{"space":"lab","l":50,"a":20,"ab":-30,"alpha":1},"alpha":1})"},
      {"Tint/orange", R"({"space":"rgb","r":1,"g":1,"b":1,"alpha":1})"},
      {"Gradient/g", R"({"space":"rgb","r":1,"g":0.5019607843137255,"alpha":1})"},
      {"Swatch/None", "no paint"},
      {"otherSwatch/None", "no paint"},
      {"None", "no paint"},
      // Not in the package: read from the text, with one warning each.
      {"Color/u99", R"({"space":"spot","spot_name":"u99","spot_tint":1,"alternate":{"space":"gray","alpha":1},"alpha":1})"},
      {"Color/u99", R"({"space":"spot","spot_name":"u99","spot_tint":1,"alternate":{"space":"gray","alpha":1},"alpha":1})"},
      {"Color/C=0 M=0 Y=100 K=0", R"({"space":"cmyk","y":1,"alpha":1})"},
      // A tint of itself ends as its own name, at its tint.
      {"Tint/loop", R"({"space":"spot","spot_name":"Tint/loop","spot_tint":0.5,"alternate":{"space":"gray","alpha":1},"alpha":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    EXPECT_EQ(maybeColorJSON(resolveColorRef(&colors, c.ref, report)), c.want);
  }
  // Warnings stand in the order in which the references were first resolved. None references and
  // "Color/bad" add nothing; the gradient reports its reduction to one colour, and the three
  // others report that their text was used.
  EXPECT_EQ(report.Warnings,
            (std::vector<std::string>{R"(gradient "Gradient/g" is imported as the solid color of its first stop)",
                                      R"(color "Color/u99" is not among the package's swatches and was read from its name)",
                                      R"(color "Color/C=0 M=0 Y=100 K=0" is not among the package's swatches and was read from its name)",
                                      R"(color "Tint/loop" is not among the package's swatches and was read from its name)"}));

  // Without a table (a part converted on its own) references are read from
  // their text, the None swatch still being no paint.
  ImportReport quiet;
  // Unlike parseIDMLColorRef, which makes a spot named "Swatch/None" of this text, resolveColorRef
  // recognises the None swatch before it falls back on reading the reference.
  EXPECT_EQ(maybeColorJSON(resolveColorRef(nullptr, "Swatch/None", quiet)), "no paint");
  EXPECT_EQ(maybeColorJSON(resolveColorRef(nullptr, "Color/Paper", quiet)), R"({"space":"gray","gray":1,"alpha":1})");
  EXPECT_EQ(maybeColorJSON(resolveColorRef(nullptr, "Color/u1b4", quiet)),
            R"({"space":"spot","spot_name":"u1b4","spot_tint":1,"alternate":{"space":"gray","alpha":1},"alpha":1})");
  // With no table there is nothing a reference could be absent from, so even "Color/u1b4" is read
  // from its text without a warning.
  EXPECT_TRUE(quiet.Warnings.empty());
}

// A tint moves a colour towards paper white in the terms of its own space. CMYK inks are
// multiplied by it. RGB and gray move towards 1: green 0.5 at half tint is 1 - 0.5 * 0.5 = 0.75,
// and black at 0.25 is gray 0.75. In Lab, lightness moves towards 100, so 40 gives 70, while a and
// b shrink towards 0. A tint of 2 does not push an ink above 1.
TEST(IdmlColors, Tints) {
  struct Case {
    document::Color base;
    double tint;
    const char* want;
  } cases[] = {
      {document::ColorCMYK(0.2, 0.4, 0.6, 1), 0.5, R"({"space":"cmyk","c":0.1,"m":0.2,"y":0.3,"k":0.5,"alpha":1})"},
      {document::ColorRGB(0, 0.5, 1), 0.5, R"({"space":"rgb","r":0.5,"g":0.75,"b":1,"alpha":1})"},
      {document::ColorBlack(), 0.25, R"({"space":"gray","gray":0.75,"alpha":1})"},
      {document::ColorLab(40, 20, -10), 0.5, R"({"space":"lab","l":70,"a":10,"ab":-5,"alpha":1})"},
      {document::ColorCMYK(0, 1, 0, 0), 2, R"({"space":"cmyk","m":1,"alpha":1})"},
  };
  for (const Case& c : cases) EXPECT_EQ(colorJSON(tintedColor(c.base, c.tint)), c.want);
}

// Three reasons for refusing a whole part: a declared encoding other than UTF-8, a root outside
// the packaging namespace, and a DOCTYPE that declares an entity. The colour in the second case is
// well formed, so an empty swatch list shows that nothing is taken from a refused part. The substr
// calls drop the builder's own XML declaration, since a declaration may stand only at the very
// start of a document.
TEST(IdmlColors, GraphicPartThatDoesNotDecode) {
  struct Case {
    const char* label;
    std::string part;
  } cases[] = {
      {"latin-1", R"(<?xml version="1.0" encoding="ISO-8859-1"?>)" + graphicPart("").substr(graphicPart("").find('\n') + 1)},
      {"root without namespace", R"(<Graphic><Color Name="A" Model="Process" Space="RGB" ColorValue="1 2 3"/></Graphic>)"},
      {"entities", R"(<!DOCTYPE x [<!ENTITY e "x">]>)" + graphicPart("").substr(graphicPart("").find('\n') + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    document::Document doc = document::NewDocument("Imported IDML");
    ImportReport report;
    importGraphicSwatches(doc, c.part, report);
    EXPECT_TRUE(doc.swatches.empty());
    // An ASSERT, because the next line indexes the first warning and must not run on an empty
    // list.
    ASSERT_EQ(report.Warnings.size(), 1u);
    // Only the prefix is compared; what follows it is the parser's own account of the error and
    // differs from case to case.
    EXPECT_TRUE(report.Warnings[0].starts_with("failed to parse graphic XML: ")) << report.Warnings[0];
  }
}

// Anchoring settings are inherited through BasedOn, written either as an attribute or as an
// element inside Properties, and both forms appear here.
TEST(IdmlStyles, ObjectStyleAnchoring) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  objectStyleMap styles;
  // "Plain" carries AboveLine settings of its own but switches them off with
  // EnableAnchoredObjectOptions="false", so the lookup goes on to "Side". The root style has
  // settings and no such attribute, and they still count. "Loop" is based on itself and has its
  // options off, so the lookup finds nothing and has to notice that it is going round.
  importStyles(doc,
               "<idPkg:Styles " + std::string(kPkg) + R"(><RootObjectStyleGroup Self="ro">)"
               R"(<ObjectStyle Self="ObjectStyle/$ID/[None]"><AnchoredObjectSetting AnchoredPosition="InlinePosition"/></ObjectStyle>)"
               R"(<ObjectStyleGroup Self="g"><ObjectStyle Self="ObjectStyle/Side" EnableAnchoredObjectOptions="true">)"
               R"(<Properties><BasedOn type="string">$ID/[None]</BasedOn></Properties>)"
               R"(<AnchoredObjectSetting AnchoredPosition="Anchored" AnchorXoffset="4" AnchorPoint="TopLeftAnchor"/></ObjectStyle>)"
               R"(<ObjectStyle Self="ObjectStyle/Plain" EnableAnchoredObjectOptions="false">)"
               R"(<Properties><BasedOn type="string">ObjectStyle/Side</BasedOn></Properties>)"
               R"(<AnchoredObjectSetting AnchoredPosition="AboveLine"/></ObjectStyle></ObjectStyleGroup>)"
               R"(<ObjectStyle Self="ObjectStyle/Loop" BasedOn="ObjectStyle/Loop" EnableAnchoredObjectOptions="false"/>)"
               R"(</RootObjectStyleGroup></idPkg:Styles>)",
               report, &styles);
  EXPECT_TRUE(report.Warnings.empty());
  EXPECT_EQ(report.StylesImported, 0);  // object styles are no document styles
  using attrs = std::map<std::string, std::string>;
  // A style that does not set its anchoring takes its base's (found through
  // a group); the item's own attributes win one by one.
  EXPECT_EQ(anchoringOf(&styles, "ObjectStyle/Plain", {{"AnchorXoffset", "9"}}),
            (attrs{{"AnchoredPosition", "Anchored"}, {"AnchorXoffset", "9"}, {"AnchorPoint", "TopLeftAnchor"}}));
  // A base written without its prefix is found too.
  EXPECT_EQ(anchoringOf(&styles, "$ID/[None]", {}), (attrs{{"AnchoredPosition", "InlinePosition"}}));
  // The lookup ends with an empty map instead of following the loop for ever.
  EXPECT_EQ(anchoringOf(&styles, "ObjectStyle/Loop", {}), attrs{});
  // Without a style map the item's own attributes come back as they are, whatever their names.
  EXPECT_EQ(anchoringOf(nullptr, "ObjectStyle/Side", {{"A", "b"}}), (attrs{{"A", "b"}}));
}

// Paint attributes are looked up one at a time, starting at the named style and going up through
// BasedOn until a style sets the attribute. One lookup chain can therefore take the stroke weight
// from the style itself and the stroke colour from its base.
TEST(IdmlStyles, ObjectStylePaintThroughTheChain) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  objectStyleMap styles;
  // "Off" disables its fill only. Its green is passed over for the base's red, while its stroke
  // weight of 3 still holds, because each category has its own switch.
  importStyles(doc,
               "<idPkg:Styles " + std::string(kPkg) + R"(><RootObjectStyleGroup Self="ro">)"
               R"(<ObjectStyle Self="ObjectStyle/$ID/[None]" FillColor="Swatch/None" StrokeWeight="0" CornerRadius="12"/>)"
               R"(<ObjectStyle Self="ObjectStyle/Base" FillColor="Color/red" StrokeColor="Color/blue"/>)"
               R"(<ObjectStyle Self="ObjectStyle/Off" EnableFill="false" FillColor="Color/green" StrokeWeight="3">)"
               R"(<Properties><BasedOn type="object">ObjectStyle/Base</BasedOn></Properties></ObjectStyle>)"
               R"(<ObjectStyle Self="ObjectStyle/Loop" BasedOn="ObjectStyle/Loop"/>)"
               R"(</RootObjectStyleGroup></idPkg:Styles>)",
               report, &styles);
  // An empty want means that no style on the way sets the attribute. A style that does not exist
  // gives nothing at all, not the root style's value: "ObjectStyle/Missing" has no FillColor
  // although the root has one. The empty style name, in contrast, does reach the root.
  struct Case {
    const char* style;
    const char* attr;
    std::optional<std::string> want;
  } cases[] = {
      // A category switched off passes the attribute on to the base.
      {"ObjectStyle/Off", "FillColor", "Color/red"},
      {"ObjectStyle/Off", "StrokeWeight", "3"},
      {"ObjectStyle/Off", "StrokeColor", "Color/blue"},
      // A style based on nothing is based on the root style, and so is an
      // item without a style.
      {"ObjectStyle/Base", "StrokeWeight", "0"},
      {"", "FillColor", "Swatch/None"},
      {"Base", "FillColor", "Color/red"},
      {"ObjectStyle/Base", "FillTint", std::nullopt},
      {"ObjectStyle/Loop", "TopLeftCornerOption", std::nullopt},
      {"ObjectStyle/Missing", "FillColor", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.style) + " " + c.attr);
    EXPECT_EQ(objectStyleAttr(&styles, c.style, c.attr), c.want);
  }
  // Without a style map the answer is empty, even for a style name that the map above holds.
  EXPECT_EQ(objectStyleAttr(nullptr, "ObjectStyle/Base", "FillColor"), std::nullopt);
}

// Styles are stored under a key made from Self: the slash becomes an underscore, "$ID/" and the
// brackets go, and spaces become underscores, so "ParagraphStyle/$ID/[No paragraph style]" is kept
// as "ParagraphStyle_No_paragraph_style". Escapes such as %3a stay as written. Other styles refer
// to a style by this key, so references have to be converted by the same rule.
TEST(IdmlStyles, ParagraphAndCharacterStyles) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  importStyles(doc, stylesPart(R"(
      <ParagraphStyle Self="ParagraphStyle/$ID/[No paragraph style]" Name="$ID/[No paragraph style]"/>
      <ParagraphStyle Self="ParagraphStyle/Body" Name="Body" BasedOn="ParagraphStyle/$ID/[No paragraph style]"
          Justification="CenterJustified" FirstLineIndent="-12" LeftIndent="-5" RightIndent="3" SpaceBefore="0"
          SpaceAfter="6" PointSize="10.5" AppliedFont="Demo Serif" FontStyle="Bold Italic"/>
      <ParagraphStyle Self="ParagraphStyle/StyleOnly" Name="StyleOnly" FontStyle="Bold" Justification="Nope"/>
      <ParagraphStyle Self="ParagraphStyle/Body" Name="Body again" Justification="FullyJustified"
          AppliedFont="Demo Serif" FontStyle="Regular"/>
      <ParagraphStyleGroup Self="g"><ParagraphStyle Self="ParagraphStyle/G%3aNested" Name="G:Nested"/>
        <ParagraphStyleGroup Self="h"><ParagraphStyle Self="ParagraphStyle/G%3aH%3aDeep" Name="G:H:Deep"/></ParagraphStyleGroup>
      </ParagraphStyleGroup>)",
                                R"(
      <CharacterStyle Self="CharacterStyle/$ID/[No character style]" Name="$ID/[No character style]"/>
      <CharacterStyle Self="CharacterStyle/Em" Name="Em" BasedOn="CharacterStyle/Base" PointSize="0"
          AppliedFont="Demo Sans" FontStyle="Italic"/>
      <CharacterStyleGroup Self="c"><CharacterStyle Self="CharacterStyle/C%3aStrong" Name="C:Strong"/></CharacterStyleGroup>)"),
               report);
  EXPECT_TRUE(report.Warnings.empty());
  // Six paragraph style elements and three character style elements were read; the map holds five
  // paragraph styles because both Body elements have the same key.
  EXPECT_EQ(report.StylesImported, 9);  // the replaced Body counts twice
  ASSERT_EQ(doc.paragraph_styles.size(), 5u);
  // Styles in groups, at any depth, keep the group path IDML writes.
  EXPECT_EQ(doc.paragraph_styles.at("ParagraphStyle_G%3aNested").name, "G:Nested");
  EXPECT_EQ(doc.paragraph_styles.at("ParagraphStyle_G%3aH%3aDeep").name, "G:H:Deep");
  EXPECT_EQ(doc.character_styles.at("CharacterStyle_C%3aStrong").Name(), "C:Strong");
  const document::ParagraphStyle& none = doc.paragraph_styles.at("ParagraphStyle_No_paragraph_style");
  EXPECT_EQ(none.name, "$ID/[No paragraph style]");
  // A style without Justification is given "left" explicitly, not an empty alignment.
  EXPECT_EQ(none.alignment, "left");
  // No character attribute was written, so there is no default character formatting at all, which
  // differs from having one with empty fields.
  EXPECT_FALSE(none.default_char.has_value());

  const document::ParagraphStyle& body = doc.paragraph_styles.at("ParagraphStyle_Body");
  EXPECT_EQ(body.name, "Body again");
  EXPECT_EQ(body.alignment, "justify");
  // The second Body replaces the first as a whole. If the two were merged, the -12 of the first
  // would still be here.
  EXPECT_FALSE(body.indent_first.has_value());

  // A font style alone is character formatting of its own.
  const document::ParagraphStyle& styleOnly = doc.paragraph_styles.at("ParagraphStyle_StyleOnly");
  // An unknown justification falls back to "left" and gives no warning.
  EXPECT_EQ(styleOnly.alignment, "left");
  ASSERT_TRUE(styleOnly.default_char.has_value());
  EXPECT_EQ(styleOnly.default_char->font_style, "Bold");
  EXPECT_FALSE(styleOnly.default_char->font_size.has_value());

  const document::CharacterStyle& em = doc.character_styles.at("CharacterStyle_Em");
  // The base is kept as a converted key although no such style is in the part, so code that
  // follows based_on must expect keys that lead nowhere.
  EXPECT_EQ(em.BasedOn(), "CharacterStyle_Base");
  // A PointSize of 0 counts as not set, so the size can still come from elsewhere.
  EXPECT_FALSE(em.Attrs().font_size.has_value());
  EXPECT_EQ(em.Attrs().font_family, "Demo Sans");
  EXPECT_EQ(em.Attrs().font_style, "Italic");

  // Flattens each font into key, family, PostScript name and style, so that the comparison covers
  // all four. The key is family and style without their spaces, joined by a hyphen, and "Regular"
  // adds no suffix. "StyleOnly" names no family, and therefore adds no font.
  std::vector<std::string> keys;
  for (const auto& [key, f] : doc.fonts) keys.push_back(key + "|" + f.family + "|" + f.postscript_name + "|" + f.style);
  // The fonts of the styles the document holds (the replaced Body's is not).
  EXPECT_EQ(keys, (std::vector<std::string>{"DemoSans-Italic|Demo Sans|DemoSans-Italic|Italic",
                                            "DemoSerif|Demo Serif|DemoSerif|Regular"}));
}

// The fields of the first Body from the test above, read here without a second style replacing
// them. Negative indents are kept as they are.
TEST(IdmlStyles, FirstParagraphStyleFields) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  importStyles(doc, stylesPart(R"(<ParagraphStyle Self="P" Name="P" BasedOn="ParagraphStyle/$ID/x y"
      Justification="RightJustified" FirstLineIndent="-12" LeftIndent="-5" RightIndent="3" SpaceBefore="0"
      SpaceAfter="6" PointSize="10.5" AppliedFont="Demo Serif" FontStyle="Bold Italic"/>)", ""),
               report);
  const document::ParagraphStyle& p = doc.paragraph_styles.at("P");
  // A base reference is converted like a key: "$ID/" drops out and the space becomes an
  // underscore.
  EXPECT_EQ(p.based_on, "ParagraphStyle_x_y");
  EXPECT_EQ(p.alignment, "justify");  // justified, its last line right
  EXPECT_EQ(p.indent_first, -12);
  EXPECT_EQ(p.indent_left, -5);  // text reaching into the left margin
  EXPECT_EQ(p.indent_right, 3);
  // SpaceBefore="0" is stored as not set, while the 6 after the paragraph is kept.
  EXPECT_FALSE(p.space_before.has_value());
  EXPECT_EQ(p.space_after, 6);
  ASSERT_TRUE(p.default_char.has_value());
  EXPECT_EQ(p.default_char->font_size, 10.5);
  EXPECT_EQ(p.default_char->font_family, "Demo Serif");
  EXPECT_EQ(p.default_char->font_style, "Bold Italic");
  // A style's font is entered among the document's fonts as the style is imported, not only once
  // some text uses it.
  EXPECT_TRUE(doc.fonts.contains("DemoSerif-BoldItalic"));
}

// Names are matched with their exact case, so "centeralign" is unknown and, like an empty value,
// falls back to left.
TEST(IdmlStyles, AlignmentTable) {
  struct Case {
    const char* j;
    const char* want;
  } cases[] = {{"LeftAlign", "left"},          {"RightAlign", "right"},       {"CenterAlign", "center"},
               // Justified text, whatever its last line does.
               {"LeftJustified", "justify"},   {"RightJustified", "justify"}, {"CenterJustified", "justify"},
               {"FullyJustified", "justify"},  {"", "left"},                  {"centeralign", "left"},
               // As on a right-hand page; a left-hand page's paragraphs get
               // the other side once their page is known.
               {"ToBindingSide", "left"},      {"AwayFromBindingSide", "right"}};
  for (const Case& c : cases) EXPECT_EQ(mapAlignment(c.j), c.want) << c.j;
}

// Names are tried as a known language first, with or without a "Language/" in front of "$ID/". In
// the locale form only language and region are kept: "de_DE_2006" gives "de-DE". A language that
// is not known loses its "$ID/" and nothing else, so callers can get text that is no language tag.
TEST(IdmlStyles, LanguageTags) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {{"$ID/English: USA", "en-US"},
               {"$ID/English: UK", "en-GB"},
               {"$ID/German: 2006 Reform", "de-DE"},
               {"$ID/German: Swiss 2006 Reform", "de-CH"},
               {"$ID/French", "fr"},
               {"$ID/Polish", "pl"},
               {"Language/$ID/Korean", "ko"},
               // Written as a locale.
               {"$ID/de_DE_2006", "de-DE"},
               {"$ID/ko_KR", "ko-KR"},
               {"$ID/fr", "fr"},
               // No language, and one not known: kept as written.
               {"$ID/[No Language]", ""},
               {"", ""},
               {"$ID/Klingon: Imperial", "Klingon: Imperial"}};
  for (const Case& c : cases) EXPECT_EQ(languageTag(c.name), c.want) << c.name;
}

// Numbers are decoded together with the part, so a single malformed one rejects every style in it,
// paragraph and character styles alike. An empty attribute reads as 0 and passes, but a lone space
// is malformed. A bad value in an attribute that the element does not have does no harm.
TEST(IdmlStyles, OneBadNumberDropsThePart) {
  struct Case {
    const char* paraAttr;
    const char* charAttr;
    bool dropped;
  } cases[] = {
      {"", R"(PointSize="12pt")", true},
      {R"(SpaceBefore="x")", "", true},
      {R"(SpaceBefore="1" PointSize=" ")", "", true},
      {"", R"(SpaceBefore="x")", false},  // not a character-style field: never read
      {R"(PointSize="")", R"(PointSize="")", false},  // empty is 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.paraAttr) + "|" + c.charAttr);
    document::Document doc = document::NewDocument("Imported IDML");
    ImportReport report;
    // The paragraph style names a font so that the later check for an empty font list means
    // something: a style stored before the error was found would have left that font behind.
    importStyles(doc,
                 stylesPart(std::string(R"(<ParagraphStyle Self="A" Name="A" AppliedFont="F" )") + c.paraAttr + "/>",
                            std::string(R"(<CharacterStyle Self="B" Name="B" )") + c.charAttr + "/>"),
                 report);
    // The accepted cases end here; one paragraph style and one character style make the count of
    // 2.
    if (!c.dropped) {
      EXPECT_TRUE(report.Warnings.empty());
      EXPECT_EQ(report.StylesImported, 2);
      continue;
    }
    // Nothing may remain of the part, not even the style whose own attributes were fine.
    EXPECT_TRUE(doc.paragraph_styles.empty());
    EXPECT_TRUE(doc.character_styles.empty());
    EXPECT_TRUE(doc.fonts.empty());
    EXPECT_EQ(report.StylesImported, 0);
    ASSERT_EQ(report.Warnings.size(), 1u);
    EXPECT_TRUE(report.Warnings[0].starts_with("failed to parse styles XML: ")) << report.Warnings[0];
  }
}

// An empty family adds no font. The key ignores spaces and "Regular" or an empty style adds no
// suffix, so "Minion Pro" Regular and "MinionPro" with no style share one key, and so do the
// single-spaced and double-spaced Bold Italic. The first entry under a key stays, with its
// spelling of the family: five calls leave two fonts.
TEST(IdmlStyles, CollectFontKeepsFirst) {
  document::Document doc = document::NewDocument("x");
  collectFont(doc, "", "Bold");
  collectFont(doc, "Minion Pro", "Bold Italic");
  collectFont(doc, "Minion Pro", "Regular");
  collectFont(doc, "MinionPro", "");
  collectFont(doc, "Minion  Pro", "Bold  Italic");
  ASSERT_EQ(doc.fonts.size(), 2u);
  EXPECT_EQ(doc.fonts.at("MinionPro").family, "Minion Pro");
  EXPECT_EQ(doc.fonts.at("MinionPro").style, "Regular");
  EXPECT_EQ(doc.fonts.at("MinionPro-BoldItalic").family, "Minion Pro");
}

// One story covers most of what a character range can hold. Content, Br and Tab inside one range
// are joined into one run, and a Note adds nothing. Ranges without text leave no run, and a
// paragraph range whose only Content is empty leaves no paragraph.
TEST(IdmlStories, RunsParagraphsAndOverrides) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  storyMap stories;
  importStory(doc, storyPart(R"(
    <Story Self="u1a">
      <ParagraphStyleRange AppliedParagraphStyle="ParagraphStyle/$ID/NormalParagraphStyle">
        <CharacterStyleRange AppliedCharacterStyle="CharacterStyle/$ID/[No character style]">
          <Properties><Leading type="unit">12</Leading></Properties>
          <Content>Hello</Content><Br/><Content>World</Content><Tab/><Content>!</Content><Note><Content>no</Content></Note>
        </CharacterStyleRange>
        <CharacterStyleRange PointSize="14" AppliedFont="Demo Sans" FontStyle="Bold"/>
        <CharacterStyleRange FillColor="Color/C=0 M=100 Y=0 K=0" StrokeColor="None" StrokeWeight="2"
            Underline="True" StrikeThru="true" Capitalization="SmallCaps" Position="Superscript" Tracking="-10"
            BaselineShift="2"><Content>b</Content></CharacterStyleRange>
        <CharacterStyleRange StrokeColor="Color/Black" StrokeWeight="0.5" Underline="1" Capitalization="OddCaps">
          <Content>c</Content></CharacterStyleRange>
        <CharacterStyleRange Capitalization="Normal" Position="Normal" FillColor="None" Underline="false">
          <Content>d</Content></CharacterStyleRange>
      </ParagraphStyleRange>
      <ParagraphStyleRange><CharacterStyleRange><Content></Content></CharacterStyleRange></ParagraphStyleRange>
      <XMLElement><ParagraphStyleRange><CharacterStyleRange><Content>tagged</Content></CharacterStyleRange></ParagraphStyleRange></XMLElement>
    </Story>
    <Story Self="u2 b"><ParagraphStyleRange><CharacterStyleRange/></ParagraphStyleRange></Story>)"),
              stories, report);
  EXPECT_TRUE(report.Warnings.empty());
  EXPECT_EQ(report.StoriesCreated, 2);
  // The map leads from Self as written to the key in the document, where the space has become an
  // underscore. Whatever refers to a story by its Self needs this map to find it.
  EXPECT_EQ(stories, (storyMap{{"u1a", "u1a"}, {"u2 b", "u2_b"}}));
  EXPECT_FALSE(doc.fonts.contains("DemoSans-Bold"));  // its range had no content

  // A story without any text still exists, but its paragraph list is unset, not empty. Readers
  // must test it before use.
  EXPECT_FALSE(doc.stories.at("u2_b").paragraphs.has_value());

  const document::Story& s = doc.stories.at("u1a");
  ASSERT_TRUE(s.paragraphs.has_value());
  // Tagged content is read like any other.
  ASSERT_EQ(s.paragraphs->size(), 2u);
  EXPECT_EQ((*(*s.paragraphs)[1].runs)[0].text, "tagged");
  const document::Paragraph& p = (*s.paragraphs)[0];
  EXPECT_EQ(p.style_ref, "ParagraphStyle_NormalParagraphStyle");
  // Five ranges were written and four have content; the one with PointSize 14 has none, so the run
  // after "Hello" is already the one with text "b".
  ASSERT_EQ(p.runs->size(), 4u);
  const auto& runs = *p.runs;
  EXPECT_EQ(runs[0].text, "Hello\nWorld\t!");
  EXPECT_EQ(runs[0].style_ref, "CharacterStyle_No_character_style");
  // The leading, written as a property, and nothing else.
  ASSERT_TRUE(runs[0].overrides.has_value());
  EXPECT_EQ(runs[0].overrides->leading, 12);
  EXPECT_FALSE(runs[0].overrides->font_size.has_value());

  ASSERT_TRUE(runs[1].overrides.has_value());
  const document::CharAttrs& b = *runs[1].overrides;
  EXPECT_EQ(colorJSON(*b.fill_color), R"({"space":"cmyk","m":1,"alpha":1})");
  // A stroke colour of None is no override, and the stroke weight of 2 goes with it.
  EXPECT_FALSE(b.stroke_color.has_value());
  EXPECT_FALSE(b.stroke_width.has_value());  // no stroke colour, no width
  EXPECT_FALSE(b.underline.has_value());     // "True" is not "true"
  EXPECT_EQ(b.strikethrough, true);
  EXPECT_EQ(b.small_caps, true);
  EXPECT_FALSE(b.all_caps.has_value());
  EXPECT_EQ(b.superscript, true);
  EXPECT_EQ(b.tracking, -10);
  EXPECT_EQ(b.baseline_shift, 2);

  ASSERT_TRUE(runs[2].overrides.has_value());
  const document::CharAttrs& c = *runs[2].overrides;
  // No colour table was passed, so "Color/Black" is read from its text as gray, not as the CMYK
  // black that a package may define.
  EXPECT_EQ(colorJSON(*c.stroke_color), R"({"space":"gray","alpha":1})");
  EXPECT_EQ(c.stroke_width, 0.5);
  // Only the exact text "true" switches the attribute on, so "1" leaves it unset.
  EXPECT_FALSE(c.underline.has_value());
  // An unknown capitalization sets neither all caps nor small caps, and gives no warning.
  EXPECT_FALSE(c.all_caps.has_value());
  EXPECT_FALSE(c.small_caps.has_value());

  // Each attribute of this range names the default, so the run has no overrides at all, not a set
  // with empty fields.
  EXPECT_FALSE(runs[3].overrides.has_value());
}

// The paragraphs of a story as "style: text|text" (runs split by "|").
std::vector<std::string> paragraphs(const document::Story& s) {
  std::vector<std::string> out;
  if (!s.paragraphs) return out;
  for (const document::Paragraph& p : *s.paragraphs) {
    // A paragraph without a style starts with the bare colon, which is why some expected lines
    // below begin with ": ". The runs are dereferenced unchecked, so each paragraph must have its
    // run list set.
    std::string line = p.style_ref.str() + ":";
    for (std::size_t i = 0; i < p.runs->size(); ++i) line += (i ? "|" : " ") + (*p.runs)[i].text;
    out.push_back(line);
  }
  return out;
}

// Labels are worked out from the attributes of the ranges and the styles they are based on, with a
// counter for each level of each list. The ranges are built by hand here, without any XML.
TEST(IdmlStories, ListNumbersAndBullets) {
  // Turns "key=value;key=value" into the list attributes of a paragraph range. Each pair needs its
  // own "=", and neither key nor value may contain a semicolon. An empty value is stored as such,
  // which differs from leaving the key out.
  auto para = [](std::string attrs) {
    idmlParagraphRun p;
    p.AppliedParagraphStyle = "ParagraphStyle/P";
    std::size_t at = 0;
    while (at < attrs.size()) {
      // For "NumberingLevel=2;..." the equals sign is at 14 and the semicolon at 16, so the key is
      // 14 characters long, the value is 16 - 14 - 1 = 1 character, and the next pair starts at
      // 17.
      std::size_t eq = attrs.find('=', at), end = attrs.find(';', at);
      if (end == std::string::npos) end = attrs.size();
      p.List[attrs.substr(at, eq - at)] = attrs.substr(eq + 1, end - eq - 1);
      at = end + 1;
    }
    return p;
  };
  // "P" has no list attributes of its own. The ranges get "(^#)^>" through its base, so the
  // parentheses in the expected labels show that the lookup went up the chain.
  paragraphStyleMap styles;
  styles["ParagraphStyle/P"] = paragraphListStyle{"ParagraphStyle/Base", {}};
  styles["ParagraphStyle/Base"] = paragraphListStyle{"", {{"NumberingExpression", "(^#)^>"}}};
  const std::string n = "BulletsAndNumberingListType=NumberedList";
  // In these expressions ^# is the paragraph's own number, ^1 the number of level one, ^> an en
  // space, ^m an em space, ^t a tab and ^^ a caret. The third range is the first of level two
  // below number 2, hence "2-01". The sixth is the third of its level, as the restart is off,
  // hence "3^" and a tab. "NumberingList/Other" counts from 1 by itself. Bullet 10003 is U+2713,
  // but with GlyphWithFont the 65 is not read as a character and the plain bullet is used.
  std::vector<idmlParagraphRun> ps = {
      para(n + ";NumberingFormat=I, II, III, IV..."),
      para(n),
      para(n + ";NumberingLevel=2;NumberingFormat=01, 02, 03...;NumberingExpression=^1-^#"),
      para(n + ";NumberingLevel=2;NumberingExpression=^1-^#"),
      // Restarts off: the second level keeps counting.
      para(n + ";NumberingApplyRestartPolicy=false;NumberingFormat=A, B, C, D..."),
      para(n + ";NumberingLevel=2;NumberingExpression=^#^^^t"),
      para(""),
      para(n + ";AppliedNumberingList=NumberingList/Other"),
      para("BulletsAndNumberingListType=BulletList;BulletCharacterType=GlyphWithFont;BulletCharacterValue=65;"
           "BulletsTextAfter=^m"),
      para("BulletsAndNumberingListType=BulletList;BulletCharacterValue=10003;BulletsTextAfter="),
  };
  // A level's format is the one its last paragraph gave: ^1 after the
  // second paragraph is decimal again.
  std::vector<std::string> want = {"(I)\u2002", "(2)\u2002", "2-01",       "2-2",          "(C)\u2002",
                                   "3^\t",       "",           "(1)\u2002", "\u2022\u2003", "\u2713"};
  // Takes the first label of each range. "-" stands for a range that has no labels, so that it
  // cannot be confused with the empty label of a paragraph outside any list.
  auto firsts = [](const std::vector<std::vector<std::string>>& labels) {
    std::vector<std::string> out;
    for (const auto& l : labels) out.push_back(l.empty() ? "-" : l.front());
    return out;
  };
  // The second argument says how many paragraphs begin in each range; one each gives one label per
  // range.
  EXPECT_EQ(firsts(listLabels(ps, std::vector<int64_t>(ps.size(), 1), &styles)), want);
  // Without the styles, the defaults: "^#.^t" in decimal.
  EXPECT_EQ(listLabels({para(n), para(n)}, {1, 1}, nullptr),
            (std::vector<std::vector<std::string>>{{"1.\t"}, {"2.\t"}}));
  // Numbers count paragraphs, not ranges: three in the first range, none
  // beginning in the second (it continues the paragraph before), two in the
  // third; a restart numbers each paragraph of its range from the start.
  EXPECT_EQ(listLabels({para(n), para(n), para(n), para(n + ";NumberingContinue=false;NumberingStartAt=5")},
                       {3, 0, 2, 2}, nullptr),
            (std::vector<std::vector<std::string>>{{"1.\t", "2.\t", "3.\t"}, {}, {"4.\t", "5.\t"}, {"5.\t", "5.\t"}}));
  // Without a character or a text after it, a bullet list uses U+2022 and a tab, for each of the
  // two paragraphs in the range.
  EXPECT_EQ(listLabels({para("BulletsAndNumberingListType=BulletList")}, {2}, nullptr),
            (std::vector<std::vector<std::string>>{{"\u2022\t", "\u2022\t"}}));
}

// Text need not stand inside a character range, or even a paragraph range. Loose Content becomes a
// paragraph of its own, and Content directly in a paragraph range becomes a run of its own.
TEST(IdmlStories, SpecialCharactersAndLooseText) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  storyMap stories;
  lossTally losses;
  pageNumberMarks marks;
  // Collects what the import has to say besides the text: where page numbers stand, and how many
  // things were lost. Both objects belong to the test and must outlive the import.
  storySupport support{nullptr, &marks, &losses};
  importStory(doc,
              storyPart(R"(<Story Self="s"><Content>loose</Content><ParagraphStyleRange AppliedParagraphStyle="P">)"
                        R"(<Content>a<?ACE 8?>b</Content><Br/><CharacterStyleRange><Content><?ACE 18?></Content>)"
                        R"(</CharacterStyleRange><Content>c<?ACE 7?><?ACE 99?></Content></ParagraphStyleRange></Story>)"),
              stories, report, nullptr, nullptr, &support);
  const document::Story& st = doc.stories.at("s");
  ASSERT_EQ(st.paragraphs->size(), 2u);
  EXPECT_EQ((*(*st.paragraphs)[0].runs)[0].text, "loose");
  const auto& runs = *(*st.paragraphs)[1].runs;
  // One run for the text before the character range, one for the range and one for the text after
  // it. The Br before the range ends the first run, not the second.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "a\tb\n");
  // A run holding only the page number is kept, its place noted.
  EXPECT_EQ(runs[1].text, "");
  EXPECT_EQ(runs[2].text, "c");
  // A mark addresses its place by paragraph, run and offset, all counted from 0. The loose text is
  // paragraph 0, so the page number is in paragraph 1, run 1, before any character. Dropping the
  // empty run would make this address point at "c".
  ASSERT_EQ(marks.at("s").size(), 1u);
  EXPECT_EQ(marks.at("s")[0].paragraph, 1u);
  EXPECT_EQ(marks.at("s")[0].run, 1u);
  EXPECT_EQ(marks.at("s")[0].offset, 0u);
  // The unknown code is counted; the indent-to-here marker prints nothing.
  EXPECT_EQ(losses.counts.at(std::string(kLossSpecialChars)), 1);
}

TEST(IdmlStories, TextInsideWrappers) {
  // Ends inside the attribute value on purpose: each case goes on with the style name and the
  // closing quote.
  const std::string psr = R"(<ParagraphStyleRange AppliedParagraphStyle="ParagraphStyle/)";
  // Cells are named column:row, so "1:0" is the second cell of the first row. They are put in row
  // order before their text is joined, which gives "a a2", tab, "b", a new line, "c1", tab, "d".
  // Footnotes are numbered in that order too, so the one in cell "0:1" is 1 and the one after the
  // table is 2. At the end of the story a space is put between number and note, unless the note
  // begins with a tab.
  struct Case {
    const char* what;
    std::string body;
    std::vector<std::string> want;
    // Empty by default, so the cases that give no warnings require that there are none. Flattened
    // tables and footnotes share one warning for the story.
    std::vector<std::string> warnings = {};
  } cases[] = {
      {"ranges inside structure tags, nested, in order",
       "<XMLElement>" + psr + R"(H"><CharacterStyleRange><Content>Title</Content></CharacterStyleRange></ParagraphStyleRange>)"
       "<XMLElement><XMLElement>" + psr + R"(B"><CharacterStyleRange><Content>one</Content></CharacterStyleRange></ParagraphStyleRange>)"
       "</XMLElement></XMLElement></XMLElement>" + psr + R"(B"><CharacterStyleRange><Content>two</Content></CharacterStyleRange></ParagraphStyleRange>)",
       {"ParagraphStyle_H: Title", "ParagraphStyle_B: one", "ParagraphStyle_B: two"}},
      {"character ranges inside a tag within a paragraph",
       psr + R"(B"><XMLElement><CharacterStyleRange><Content>a</Content></CharacterStyleRange><XMLElement>)"
             R"(<CharacterStyleRange><Content>b</Content></CharacterStyleRange></XMLElement></XMLElement>)"
             R"(<CharacterStyleRange><Content>c</Content></CharacterStyleRange></ParagraphStyleRange>)",
       {"ParagraphStyle_B: a|b|c"}},
      {"content inside tags, links and inserted text within a range",
       psr + R"(B"><CharacterStyleRange><Content>x</Content><XMLElement><Content>y</Content><Br/></XMLElement>)"
             R"(<HyperlinkTextSource><Content>z</Content></HyperlinkTextSource><Change ChangeType="InsertedText"><Content>+</Content></Change>)"
             R"(<Change ChangeType="DeletedText"><Content>gone</Content></Change><Tab/></CharacterStyleRange></ParagraphStyleRange>)",
       {"ParagraphStyle_B: xy\nz+\t"}},
      {"notes are not part of the flow; a footnote leaves its number and a paragraph at the end, a table its cells",
       psr + R"(B"><CharacterStyleRange><Content>in</Content><Note><ParagraphStyleRange><CharacterStyleRange><Content>note</Content>)"
             R"(</CharacterStyleRange></ParagraphStyleRange></Note><Footnote><ParagraphStyleRange AppliedParagraphStyle="ParagraphStyle/F">)"
             R"(<CharacterStyleRange><Content>foot</Content></CharacterStyleRange></ParagraphStyleRange></Footnote>)"
             R"(<Table><Cell><ParagraphStyleRange><CharacterStyleRange><Content>cell</Content>)"
             R"(</CharacterStyleRange></ParagraphStyleRange></Cell></Table></CharacterStyleRange></ParagraphStyleRange>)",
       {"ParagraphStyle_B: in1cell", "ParagraphStyle_F: 1 foot"},
       {"story s: 1 tables and 1 footnotes flattened into its text (cells by tabs and rows by line, footnotes as "
        "paragraphs at its end)"}},
      {"table cells by row, then column, whatever order they are written in; a cell's breaks become spaces; a "
       "footnote in a cell is numbered with the others",
       psr + R"(T"><CharacterStyleRange><Table>)"
             R"(<Cell Name="1:1"><ParagraphStyleRange><CharacterStyleRange><Content>d</Content></CharacterStyleRange></ParagraphStyleRange></Cell>)"
             R"(<Cell Name="0:0"><ParagraphStyleRange><CharacterStyleRange><Content>a</Content><Br/><Content>a2</Content></CharacterStyleRange></ParagraphStyleRange></Cell>)"
             R"(<Cell Name="1:0"><ParagraphStyleRange><CharacterStyleRange><Content>b</Content></CharacterStyleRange></ParagraphStyleRange></Cell>)"
             R"(<Cell Name="0:1"><ParagraphStyleRange><CharacterStyleRange><Content>c</Content><Footnote/></CharacterStyleRange></ParagraphStyleRange></Cell>)"
             R"(</Table><Content>after</Content><Footnote><ParagraphStyleRange><CharacterStyleRange><Content>	tab</Content>)"
             R"(</CharacterStyleRange></ParagraphStyleRange></Footnote></CharacterStyleRange></ParagraphStyleRange>)",
       {"ParagraphStyle_T: a a2\tb\nc1\tdafter2", ": 1", ": 2\ttab"},
       {"story s: 1 tables and 2 footnotes flattened into its text (cells by tabs and rows by line, footnotes as "
        "paragraphs at its end)"}},
      {"a cross-reference keeps its text and its page number",
       psr + R"(B"><CharacterStyleRange><Content>see </Content></CharacterStyleRange><CrossReferenceSource Self="x">)"
             R"(<CharacterStyleRange><Content>page </Content></CharacterStyleRange><CharacterStyleRange>)"
             R"(<TextVariableInstance Self="v" ResultText="7"/></CharacterStyleRange></CrossReferenceSource></ParagraphStyleRange>)",
       {"ParagraphStyle_B: see |page |7"}},
      {"an attribute record of a tag is no text",
       "<XMLElement><XMLAttribute Name=\"id\" Value=\"7\"/>" + psr +
           R"(B"><CharacterStyleRange><Content>t</Content></CharacterStyleRange></ParagraphStyleRange></XMLElement>)",
       {"ParagraphStyle_B: t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    document::Document doc = document::NewDocument("Imported IDML");
    ImportReport report;
    storyMap stories;
    importStory(doc, storyPart("<Story Self=\"s\">" + c.body + "</Story>"), stories, report);
    // Checked before the text, so that a refused part shows its parse error ahead of the failed
    // story lookup.
    EXPECT_EQ(report.Warnings, c.warnings);
    EXPECT_EQ(paragraphs(doc.stories.at("s")), c.want);
  }
  // A malformed number inside a tagged range still fails the part.
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  storyMap stories;
  // The wrapper must not hide its content from the number check: text in tags is decoded as
  // strictly as text outside them.
  importStory(doc, storyPart(R"(<Story Self="s"><XMLElement><ParagraphStyleRange><CharacterStyleRange PointSize="x"/></ParagraphStyleRange></XMLElement></Story>)"),
              stories, report);
  ASSERT_EQ(report.Warnings.size(), 1u);
  EXPECT_TRUE(doc.stories.empty());
}

// The graphic part has to be imported first, since it fills the table that the story's colours are
// looked up in. Without the table, "Color/u1b4" would become a spot named "u1b4".
TEST(IdmlStories, TextColorsThroughTheTable) {
  document::Document doc = document::NewDocument("Imported IDML");
  ImportReport report;
  colorTable colors;
  importGraphicSwatches(doc, graphicPart(R"(<Color Self="Color/u1b4" Name="$ID/" Model="Process" Space="CMYK" ColorValue="11 95 100 2"/><Swatch Self="Swatch/None" Name="None"/>)"),
                        report, &colors);
  storyMap stories;
  importStory(doc, storyPart(R"(<Story Self="s"><ParagraphStyleRange><CharacterStyleRange FillColor="Color/u1b4" StrokeColor="Swatch/None" StrokeWeight="2"><Content>red</Content></CharacterStyleRange></ParagraphStyleRange></Story>)"),
              stories, report, &colors);
  EXPECT_TRUE(report.Warnings.empty());
  const document::Run& run = (*(*doc.stories.at("s").paragraphs)[0].runs)[0];
  ASSERT_TRUE(run.overrides.has_value());
  EXPECT_EQ(colorJSON(*run.overrides->fill_color), R"({"space":"cmyk","c":0.11,"m":0.95,"y":1,"k":0.02,"alpha":1})");
  // The table knows "Swatch/None" as no paint, so the run has no stroke colour, and the weight of
  // 2 is dropped with it.
  EXPECT_FALSE(run.overrides->stroke_color.has_value());
  EXPECT_FALSE(run.overrides->stroke_width.has_value());
}

// Two ways to fail: a number that is not one, and a root that is a plain Story instead of the
// packaging namespace's. In both cases neither the document nor the map of stories may gain an
// entry, or later references would lead to a story that was not imported.
TEST(IdmlStories, PartThatDoesNotDecode) {
  for (std::string bad : {storyPart(R"(<Story Self="a"><ParagraphStyleRange><CharacterStyleRange PointSize="12pt"><Content>x</Content></CharacterStyleRange></ParagraphStyleRange></Story>)"),
                          std::string(R"(<Story><Story Self="a"/></Story>)")}) {
    document::Document doc = document::NewDocument("Imported IDML");
    ImportReport report;
    storyMap stories;
    importStory(doc, bad, stories, report);
    EXPECT_TRUE(doc.stories.empty());
    EXPECT_TRUE(stories.empty());
    EXPECT_EQ(report.StoriesCreated, 0);
    ASSERT_EQ(report.Warnings.size(), 1u);
    EXPECT_TRUE(report.Warnings[0].starts_with("failed to parse story XML: ")) << report.Warnings[0];
  }
}

}  // namespace
}  // namespace folivant::idml

namespace folivant::idml {
namespace {

// What a GREP style's expression becomes: read, or refused by kind (how
// the read ones match is shown by losses_test's grep-styles package).
TEST(IdmlGrep, TranslationFaults) {
  // An expression and the kind of refusal expected for it, kNone meaning that it was translated.
  struct tc {
    const char* expression;
    grepFault want;
  };
  // Named groups, POSIX classes, the word edges \< and \>, and a "]" placed first in a class are
  // all read. Atomic groups are refused as the same kind as lookaround. "~#" and "~a" are codes
  // the translation knows but refuses as markers, while "~Q" is no known code and counts as
  // unreadable, together with unclosed classes, a trailing backslash and the possessive "a++".
  const tc cases[] = {
      {R"(\d+)", grepFault::kNone},
      {R"([\l\u\d]+)", grepFault::kNone},
      {R"([[:alpha:]]+~=)", grepFault::kNone},
      {R"(~"[^~"]+~")", grepFault::kNone},
      {R"((?<word>\w+)\s)", grepFault::kNone},
      {R"(\<the\>)", grepFault::kNone},
      {R"([]a])", grepFault::kNone},
      {R"((?i)^chapter \d+$)", grepFault::kNone},
      {R"(x(?=y))", grepFault::kLookaround},
      {R"((?<!x)y)", grepFault::kLookaround},
      {R"((?>ab))", grepFault::kLookaround},
      {R"((a)\1)", grepFault::kBackReference},
      {R"(~#)", grepFault::kMarker},
      {R"(~a)", grepFault::kMarker},
      {R"([a)", grepFault::kUnreadable},
      {R"(a\)", grepFault::kUnreadable},
      {R"(~Q)", grepFault::kUnreadable},
      {R"(a++)", grepFault::kUnreadable},
      {R"([[:alpha)", grepFault::kUnreadable},
  };
  for (const tc& c : cases) {
    // The translated pattern is printed on failure, because the fault alone would not show how far
    // an expression was understood.
    EXPECT_EQ(translateGrep(c.expression).fault, c.want) << c.expression << " -> "
                                                         << translateGrep(c.expression).pattern;
  }
}

}  // namespace
}  // namespace folivant::idml
