// The census of what the import does with each kind of element and
// attribute (see census.h). The table is data: one rule per group of kinds
// that share a fate and a reason.
#include "idml/census.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "idml/resources.h"

namespace folivant::idml {
namespace {

using enum censusFate;

// Parts as bits, so one rule may hold in several.
constexpr uint32_t bit(censusPart p) { return uint32_t{1} << static_cast<uint32_t>(p); }
// Each part's enumerator is used as a shift count, so every part has a bit of its own as long as
// the enumerators are distinct and below 32. A rule holds in a part when `parts & bit(part)` is
// not zero, which is how both lookups test it, and a rule for several parts simply ors their bits.
constexpr uint32_t kDesign = bit(censusPart::kDesignmap), kGraphicPart = bit(censusPart::kGraphic),
                   kFontsPart = bit(censusPart::kFonts), kStylesPart = bit(censusPart::kStyles),
                   kPrefs = bit(censusPart::kPreferences), kStoryPart = bit(censusPart::kStory),
                   kSpreadPart = bit(censusPart::kSpread), kStructurePart = bit(censusPart::kStructure),
                   kMeta = bit(censusPart::kMetadata);
// Every bit is set, so rules with kAll hold in any part, kNone included: "Label" gets a verdict
// even in a file censusPartOf does not recognise. A part added to the enumeration is covered
// without touching this line.
constexpr uint32_t kAll = ~uint32_t{0};
// Where text and page items are written.
constexpr uint32_t kTextParts = kStylesPart | kStoryPart | kStructurePart;
// Stories are here because page items can be anchored in text, and styles because "@item" also
// covers ObjectStyle, which carries the same attributes as the items it formats. Preferences are
// left out on purpose of the lookup: a TextFramePreference there matches none of the item rules
// and falls to the wildcard row with kDefaults.
constexpr uint32_t kItemParts = kSpreadPart | kStoryPart | kStylesPart;

// One rule. `element` is an element name, or "@text" (paragraph and
// character styles and ranges) or "@item" (page items and object styles),
// or "*" (any element; attributes only), or element names separated by
// spaces. `attrs`: "" the element itself, "*" the element and all its
// attributes, "//" the element and everything inside it, else attribute
// names separated by spaces (a trailing "*" matches a prefix, a leading one
// a suffix).
struct rule {
  // A mask made of the constants above, not a single part. The same element may have different
  // rules in different parts: "Spread" in the designmap is read for its `src`, and in a spread
  // file for BindingLocation and ShowMasterItems.
  uint32_t parts;
  // Both are split at spaces, and long lists are written as adjacent string literals which the
  // language joins with nothing between them. Each piece but the last must therefore end in a
  // space, or two names run together into one that matches nothing. The fate of an element comes
  // from the first row naming it, whatever that row's `attrs` say, so the row that should speak
  // for the element has to stand before its other rows.
  std::string_view element, attrs;
  // For a row that names attributes, this is the fate of those attributes, and of the element too
  // if the row is the first to name it. TextWrapPreference is an example: its first row lists
  // TextWrapMode as kWarned, so the element counts as warned, while its remaining attributes are
  // passed over by the "*" row after it.
  censusFate fate;
  // Filled in for every kPassedOver row and left empty for kRead and kWarned, so a new row that
  // passes something over needs a reason. The views point at string literals, which last as long
  // as the program, so rules and verdicts can be copied freely.
  std::string_view why;
};

// Reasons shared by many rules.
constexpr std::string_view kUI =
    "how the layout program shows or edits the document (views, guides, locks, labels, shortcuts, colours of the "
    "interface): nothing of it prints";
// ObjectExportOption and the two metadata property elements use this in every part, since they can
// hang on many kinds of element. The spread's transition and flattener attributes share it too.
constexpr std::string_view kExport =
    "settings for exporting to other formats (HTML, EPUB, tagged PDF, XML, web images): they change no page";
// Reached in three ways: by elements passed over whole, such as MojikumiTable, by child elements
// of styles and ranges, such as RubyFont, and by "@text" attributes matched by prefix, such as
// those beginning with "Ruby". Something new of this kind needs a row for each form in which it is
// written.
constexpr std::string_view kCJK =
    "East Asian composition (ruby, emphasis marks, warichu, tate-chu-yoko, grids, kinsoku, mojikumi): inert in the "
    "text the document sets, which is composed by its own rules";
// The "@text" row using this has wide prefixes such as "Minimum*", "Desired*" and "Maximum*". They
// are confined to the four text elements, which is why MinimumFirstBaselineOffset on a
// TextFramePreference is not caught by them and stays read.
constexpr std::string_view kCompose =
    "how lines are composed (hyphenation, word and letter spacing, glyph scaling, composer, optical margins): the "
    "document composes lines by its own rules";
// Used once for "@text" and once for "@item", both with the prefix "Overprint*". The two element
// groups have no name in common, so neither row can take an attribute from the other.
constexpr std::string_view kOverprint =
    "overprinting is a separation setting the document's output does not make: every colour knocks out";
// Covers the Midpoint of a gradient stop and the "Gradient*" attributes of text and items. The
// warning itself hangs on the Type attribute of Gradient, whose row is kWarned, while StopColor
// and Location of the stops are read.
constexpr std::string_view kGradientPlacement =
    "the placement of a gradient; gradients are imported as the colour of their first stop, which is warned";
// Above all the reason of the wildcard row for preferences, which takes every element there that
// no earlier row names. Only Preferences, DocumentPreference and the elements of kEverywhere are
// named before it.
constexpr std::string_view kDefaults =
    "defaults for items and text made later in the layout program; every item and style of the package writes "
    "what it uses";
constexpr std::string_view kWorkflow =
    "editorial workflow (assignments, users, tracked changes' bookkeeping, link update policies, version "
    "stamps): nothing of it prints";
// The reason of the wildcard row for the structure part, and of the XML attributes, comments and
// instructions inside stories. XMLElement in a story is itself read, because the text it wraps
// lies inside it; only its own attributes such as MarkupTag are passed over.
constexpr std::string_view kStructure =
    "XML structure and tagging of the content: the text and items themselves are read where they are placed";
// Held by the "type" row of kEverywhere, which is for any element in any part, so no other row has
// to list that attribute.
constexpr std::string_view kTypeOfValue = "the type of a property's value as written; each value is read by what it names";
// Only the outer shell of a table is dropped. Table has an empty `attrs` row that warns, then a
// "*" row for its attributes; Cell is read, so what is inside it is still judged. Row and Column
// are passed over whole. Giving Table or Cell a "//" row would make censusPassesOverSubtree true
// and drop the cells' text from the census.
constexpr std::string_view kTables = "tables are flattened into their stories' text, which is warned; their styles and "
                                     "cell settings have nothing left to apply to";
// For the settings only. The notes themselves, Footnote and EndnoteRange, have "//" rows of their
// own with kWarned.
constexpr std::string_view kNotes =
    "footnote and endnote settings; notes are set as paragraphs at the end of their stories, which is warned";
// Hyperlink sources in a story use "*" and not "//", so their attributes are passed over but the
// text inside them is still judged. HyperlinkTextSource has a row with kWarned before that, which
// decides the element; CrossReferenceSource has none and is passed over.
constexpr std::string_view kLinks =
    "hyperlinks and cross-references: their text is read, and text links are warned; targets and formats have "
    "nothing left to apply to";
// Also the reason of the wildcard row for files under META-INF/, so nothing in them needs a row by
// name.
constexpr std::string_view kMetadata = "document metadata (XMP, packaging manifest): nothing of it prints";
// Each effect has two rows, and their order carries the meaning: "Mode Applied" with kWarned comes
// first, then "*" with this reason. DropShadowSetting's Mode is thus warned and its other
// attributes are passed over. With the rows swapped, "*" would claim Mode as well.
constexpr std::string_view kEffectsDetail =
    "the details of a transparency effect, which is warned as a whole when it is on";
// Its row is in kEverywhere, so it holds for FrameFittingOption wherever that is written, in items
// and object styles alike.
constexpr std::string_view kFrameFitting =
    "how a frame fits a picture placed later; a placed picture's own transform is read";
constexpr std::string_view kUnderlineDetail =
    "the weight, offset, colour and kind of underline and strike-through lines: the document draws them from the "
    "font in the text's colour";
// Written in two forms, both covered: attributes of the text elements beginning with "OTF", and
// the child element OpenTypeFeatures, which is passed over with all it contains.
constexpr std::string_view kOpenType =
    "OpenType layout features and glyph forms: the document sets text with each font's default features";
// Child elements such as BulletsFont are passed over whole under this reason. The list type,
// level, start, number format and expression are in a separate "@text" row that is read.
constexpr std::string_view kListDetail =
    "the alignment and character style of list numbers and bullets: they are written as text taking their "
    "paragraph's first character's formatting";
// The group rows list only "Name" and no "//". A ParagraphStyleGroup is therefore passed over as
// an element, yet its subtree is not, and the styles nested in it are judged by their own rows.
constexpr std::string_view kStyleIdentity =
    "how styles are grouped, named for the interface, and exported: no text looks different by it";
// Shared by the prefixes such as "RuleAbove*" on the text elements and by the child elements that
// hold colours and types, such as RuleAboveColor.
constexpr std::string_view kParagraphRules = "paragraph rules, borders and shading, which are warned when on";
// Used twice: for the designmap's `src` to the fonts file, and for the whole Fonts element inside
// that file.
constexpr std::string_view kFonts =
    "the package's list of fonts; runs and styles name their fonts, which are read there";
// Speaks only for the reference point and the attributes ending in "ForAutoSizing".
// AutoSizingType, which tells whether the frame sizes itself, is listed as read in the row before.
constexpr std::string_view kAutoSize = "auto-sizing of a frame, warned when on";

// Everywhere.
constexpr rule kEverywhere[] = {
    {kAll, "*", "Self", kRead, {}},
    {kAll, "*", "DOMVersion", kPassedOver, "the format's version; every version is read alike"},
    {kAll, "*", "type", kPassedOver, kTypeOfValue},
    {kAll, "Properties", "", kRead, {}},
    {kAll, "ListItem", "", kRead, {}},
    {kAll, "Label", "//", kPassedOver, "script labels: data for scripts of the layout program"},
    {kAll, "KeyValuePair", "//", kPassedOver, "script labels: data for scripts of the layout program"},
    {kAll, "ActualMetadataProperty", "//", kPassedOver, kExport},
    {kAll, "AltMetadataProperty", "//", kPassedOver, kExport},
    {kAll, "ObjectExportOption", "//", kPassedOver, kExport},
    {kAll, "InCopyExportOption", "//", kPassedOver, kWorkflow},
    {kAll, "MetadataPacketPreference", "//", kPassedOver, kMetadata},
    {kAll, "FrameFittingOption", "//", kPassedOver, kFrameFitting},
    {kAll, "TextFrameFootnoteOptionsObject", "//", kPassedOver, kNotes},
    {kAll, "BaselineFrameGridOption", "//", kPassedOver, kCJK},
    {kAll, "GridDataInformation", "//", kPassedOver, kCJK},
    {kAll, "StoryPreference", "//", kPassedOver, kCompose},
    {kAll, "AppliedFont", "", kRead, {}},
};

// The designmap.
constexpr rule kDesignmapRules[] = {
    {kDesign, "Document", "Self", kRead, {}},
    {kDesign, "Document", "Name StoryList ActiveLayer ZeroPoint", kPassedOver,
     "the file's name, its list of stories (read from the parts instead), and the interface's state"},
    {kDesign, "Document", "CMYKProfile RGBProfile CMYKPolicy RGBPolicy AfterBlendingIntent DefaultImageIntent "
                          "SolidColorIntent AccurateLABSpots TintValue",
     kPassedOver,
     "colour management of the layout program; colours are imported by their values and the output intent is "
     "chosen on export"},
    {kDesign, "Document", "AppliedMathMLFontSize AppliedMathMLRgbColor PreferMathMLInEpubExport", kPassedOver,
     "defaults of a formula plug-in for formulas made later"},
    {kDesign, "AppliedMathMLSwatch", "//", kPassedOver, "defaults of a formula plug-in for formulas made later"},
    {kDesign, "Spread", "src", kRead, {}},
    {kDesign, "MasterSpread", "src", kRead, {}},
    {kDesign, "Story", "src", kRead, {}},
    {kDesign, "Styles", "src", kRead, {}},
    {kDesign, "Graphic", "src", kRead, {}},
    {kDesign, "Preferences", "src", kRead, {}},
    {kDesign, "Fonts", "src", kPassedOver, kFonts},
    {kDesign, "BackingStory", "src", kPassedOver, kStructure},
    {kDesign, "Tags", "src", kPassedOver, kStructure},
    {kDesign, "Mapping", "src", kPassedOver, kStructure},
    {kDesign, "Layer", "Name Visible Locked Printable", kRead, {}},
    {kDesign, "Layer", "ShowGuides LockGuides UI Expendable IgnoreWrap", kPassedOver, kUI},
    {kDesign, "LayerColor", "//", kPassedOver, kUI},
    {kDesign, "Section", "PageStart Marker", kRead, {}},
    {kDesign, "Section", "Length Name PageNumberStart ContinueNumbering IncludeSectionPrefix SectionPrefix "
                         "Pagination PaginationMaster AlternateLayout AlternateLayoutLength",
     kPassedOver, "how the section numbers its pages: each page's Name holds the number it shows, which is read"},
    {kDesign, "PageNumberStyle", "//", kPassedOver,
     "how the section numbers its pages: each page's Name holds the number it shows, which is read"},
    {kDesign, "Language", "//", kPassedOver,
     "the languages the layout program knows; runs and styles name theirs, which are read"},
    {kDesign, "NumberingList", "//", kPassedOver,
     "a named list's continuation across stories and documents: numbers are counted within each story"},
    {kDesign, "TextVariable", "//", kPassedOver,
     "the definitions of text variables: each instance in text carries the text it shows, which is read"},
    {kDesign, "CaptionMetadataVariablePreference ChapterNumberVariablePreference DateVariablePreference", "//",
     kPassedOver, "the definitions of text variables: each instance carries its text"},
    {kDesign, "Hyperlink", "//", kPassedOver, kLinks},
    {kDesign, "HyperlinkURLDestination", "//", kPassedOver, kLinks},
    {kDesign, "HyperlinkPageDestination", "//", kPassedOver, kLinks},
    {kDesign, "ParagraphDestination", "//", kPassedOver, kLinks},
    {kDesign, "Bookmark", "//", kPassedOver, kLinks},
    {kDesign, "CrossReferenceFormat", "//", kPassedOver, kLinks},
    {kDesign, "Assignment", "//", kPassedOver, kWorkflow},
    {kDesign, "DocumentUser", "//", kPassedOver, kWorkflow},
    {kDesign, "LinkedPageItemOption", "//", kPassedOver, kWorkflow},
    {kDesign, "LinkedStoryOption", "//", kPassedOver, kWorkflow},
    {kDesign, "ColorGroup", "//", kPassedOver, "folders of swatches in the interface; the swatches are read"},
    {kDesign, "KinsokuTable", "//", kPassedOver, kCJK},
    {kDesign, "MojikumiTable", "//", kPassedOver, kCJK},
    {kDesign, "NamedGrid", "//", kPassedOver, kCJK},
    {kDesign, "TaggedPDFPreference", "//", kPassedOver, kExport},
    {kDesign, "HTMLFXLExportPreference", "//", kPassedOver, kExport},
    {kDesign, "PublishExportPreference", "//", kPassedOver, kExport},
    {kDesign, "WatermarkPreference", "//", kPassedOver,
     "a watermark the layout program lays over its views and prints on request; not part of the pages"},
    {kDesign, "ConditionalTextPreference", "//", kPassedOver,
     "which conditions of conditional text are shown in the layout program: the text itself is read"},
    {kDesign, "AdjustLayoutPreference", "//", kPassedOver, "how the layout program adjusts pages later resized"},
    {kDesign, "MatchParagraphStylePreference", "//", kPassedOver, kDefaults},
    {kDesign, "EndnoteOption", "//", kPassedOver, kNotes},
    {kDesign, "FrameCreateOption", "//", kPassedOver, kDefaults},
    {kDesign, "IndexingSortOption", "//", kPassedOver, "how an index is sorted when the layout program builds it"},
    {kDesign, "HyphenationException", "//", kPassedOver, kCompose},
    {kDesign, "ABullet", "//", kPassedOver, "the bullets offered in the interface; bullets in use are read"},
    {kDesign, "GridDataInformation", "//", kPassedOver, kCJK},
};

// Colours.
constexpr rule kColourRules[] = {
    {kGraphicPart, "Graphic", "", kRead, {}},
    {kGraphicPart, "Color", "Name Model Space ColorValue InkList InkPercentages", kRead, {}},
    {kGraphicPart, "Color", "AlternateColorValue AlternateSpace", kPassedOver,
     "the alternate of a spot colour kept as LAB: its own LAB value is the truer, and is read"},
    {kGraphicPart, "Color", "ColorEditable ColorRemovable ColorOverride ConvertToHsb Visible SwatchColorGroupReference "
                            "SwatchCreatorID SpotInkAliasSpotColorReference",
     kPassedOver, kUI},
    {kGraphicPart, "MixedInk", "Name Model Space ColorValue InkList InkPercentages", kRead, {}},
    {kGraphicPart, "MixedInk", "ColorEditable ColorRemovable ColorOverride Visible SwatchColorGroupReference "
                               "SwatchCreatorID BaseColor",
     kPassedOver, kUI},
    {kGraphicPart, "InkList", "", kRead, {}},
    {kGraphicPart, "Ink", "Name AliasInkName", kRead, {}},
    {kGraphicPart, "Ink", "Angle Frequency InkType NeutralDensity PrintInk TrapOrder ConvertToProcess IsProcessInk",
     kPassedOver, "screening and trapping of a separation: the document's output is composite"},
    {kGraphicPart, "Tint", "BaseColor TintValue", kRead, {}},
    {kGraphicPart, "Tint", "Name ColorEditable ColorRemovable ColorOverride Visible SwatchColorGroupReference "
                           "SwatchCreatorID",
     kPassedOver, kUI},
    {kGraphicPart, "Gradient", "Name", kRead, {}},
    {kGraphicPart, "Gradient", "Type", kWarned, {}},
    {kGraphicPart, "Gradient", "ColorEditable ColorRemovable Visible SwatchColorGroupReference SwatchCreatorID",
     kPassedOver, kUI},
    {kGraphicPart, "GradientStop", "StopColor Location", kRead, {}},
    {kGraphicPart, "GradientStop", "Midpoint", kPassedOver, kGradientPlacement},
    {kGraphicPart, "Swatch", "Name", kRead, {}},
    {kGraphicPart, "Swatch", "ColorEditable ColorRemovable Visible SwatchColorGroupReference SwatchCreatorID",
     kPassedOver, kUI},
    {kGraphicPart, "PastedSmoothShade", "//", kPassedOver,
     "a smooth shade pasted from a drawing program; no page item of the package uses one as a fill"},
    {kGraphicPart, "StrokeStyle", "//", kPassedOver,
     "the list of stroke styles; items name theirs, and strokes other than solid, dashed and dotted are warned"},
    {kGraphicPart, "MixedInkGroup", "//", kPassedOver,
     "a group of mixed inks made from one recipe; each of its swatches is a mixed ink of its own, which is read"},
};

// Styles.
constexpr rule kStyleRules[] = {
    {kStylesPart, "Styles", "", kRead, {}},
    {kStylesPart, "RootParagraphStyleGroup RootCharacterStyleGroup RootObjectStyleGroup", "", kRead, {}},
    {kStylesPart, "ParagraphStyleGroup CharacterStyleGroup ObjectStyleGroup", "Name", kPassedOver, kStyleIdentity},
    {kStylesPart, "RootCellStyleGroup RootTableStyleGroup CellStyleGroup TableStyleGroup CellStyle TableStyle", "//",
     kPassedOver, kTables},
    {kStylesPart, "TOCStyle", "//", kPassedOver,
     "how the layout program builds a table of contents; a built one is text of a story, which is read"},
    {kStylesPart, "TrapPreset", "//", kPassedOver, "trapping of separations: the document's output is composite"},
    {kStylesPart, "ParagraphStyle CharacterStyle", "Name", kRead, {}},
    {kStylesPart | kStoryPart, "BasedOn Leading", "", kRead, {}},
    {kStylesPart | kStoryPart, "AllNestedStyles AllGREPStyles", "", kRead, {}},
    {kStylesPart | kStoryPart, "AppliedCharacterStyle Delimiter Repetition Inclusive GrepExpression", "", kRead,
     {}},
    {kStylesPart | kStoryPart, "TabList", "//", kWarned, {}},
    {kStylesPart | kStoryPart, "AllLineStyles", "//", kWarned, {}},
    {kStylesPart | kStoryPart, "BulletChar", "BulletCharacterType BulletCharacterValue", kRead, {}},
    {kStylesPart | kStoryPart, "AppliedNumberingList NumberingFormat NumberingExpression", "", kRead, {}},
    {kStylesPart | kStoryPart,
     "BulletsFont BulletsFontStyle BulletsCharacterStyle NumberingCharacterStyle NumberingRestartPolicies", "//",
     kPassedOver, kListDetail},
    {kStylesPart | kStoryPart,
     "RuleAboveColor RuleAboveGapColor RuleAboveType RuleBelowColor RuleBelowGapColor RuleBelowType "
     "ParagraphBorderColor ParagraphBorderGapColor ParagraphBorderType ParagraphShadingColor",
     "//", kPassedOver, kParagraphRules},
    {kStylesPart | kStoryPart,
     "UnderlineColor UnderlineGapColor UnderlineType StrikeThroughColor StrikeThroughGapColor StrikeThroughType",
     "//", kPassedOver, kUnderlineDetail},
    {kStylesPart | kStoryPart,
     "KentenFillColor KentenFont KentenFontStyle KentenStrokeColor RubyFill RubyFont RubyFontStyle RubyStroke "
     "KinsokuSet Mojikumi",
     "//", kPassedOver, kCJK},
    {kStylesPart | kStoryPart, "OpenTypeFeatures", "//", kPassedOver, kOpenType},
    {kStylesPart | kStoryPart, "SameParaStyleSpacing BalanceRaggedLines", "//", kPassedOver, kCompose},
    {kStylesPart | kStoryPart, "SpanSplitColumnCount", "//", kPassedOver,
     "the columns of a paragraph that spans or splits columns, which is warned"},
    {kStylesPart, "PreviewColor", "//", kPassedOver, kUI},
    {kStylesPart, "ObjectStyle", "Name", kRead, {}},
    {kStylesPart, "ObjectStyle", "Enable*", kRead, {}},
    {kStylesPart, "ObjectStyle", "AppliedParagraphStyle ApplyNextParagraphStyle", kPassedOver,
     "the paragraph style an object style gives text typed into a new frame; the text's own styles are read"},
    {kStylesPart, "ObjectStyle", "ArrowHeadAlignment LeftArrowHeadScale RightArrowHeadScale", kPassedOver,
     "the size and place of arrowheads, which are warned"},
    {kStylesPart, "ObjectStyle", "AppliedNamedGrid", kPassedOver, kCJK},
    {kStylesPart, "ObjectStyle", "EmitCss IncludeClass KeyboardShortcut ExtendedKeyboardShortcut", kPassedOver,
     kStyleIdentity},
    {kStylesPart,
     "ObjectStyleContentEffectsCategorySettings ObjectStyleFillEffectsCategorySettings "
     "ObjectStyleObjectEffectsCategorySettings ObjectStyleStrokeEffectsCategorySettings",
     "//", kPassedOver,
     "which effects of fill, stroke and content an object style applies; its effects are warned as they are"},
    {kStylesPart, "TransformAttributeOption", "//", kPassedOver,
     "the reference point an object style gives frames made later"},
};

// Text: attributes of paragraph and character styles and ranges.
constexpr rule kTextRules[] = {
    {kTextParts, "@text", "AppliedParagraphStyle AppliedCharacterStyle Name", kRead, {}},
    {kTextParts, "@text", "NextStyle", kPassedOver, "the style the layout program gives the next paragraph typed"},
    {kTextParts, "@text",
     "BulletsAndNumberingListType NumberingLevel NumberingStartAt NumberingContinue NumberingExpression "
     "BulletsTextAfter NumberingFormat",
     kRead, {}},
    {kTextParts, "@text", "KeepFirstLines KeepLastLines", kWarned, {}},
    {kTextParts, "@text", "SpanColumnType SpanColumnMinSpaceAfter SpanColumnMinSpaceBefore SplitColumnInsideGutter "
                          "SplitColumnOutsideGutter",
     kWarned, {}},
    {kTextParts, "@text", "Skew CharacterRotation", kWarned, {}},
    {kTextParts, "@text", "RuleAbove* RuleBelow* ParagraphBorder* ParagraphShading* KeepRuleAboveInFrame "
                          "MergeConsecutiveParaBorders DropcapDetail",
     kPassedOver, kParagraphRules},
    {kTextParts, "@text", "Underline* StrikeThrough*", kPassedOver, kUnderlineDetail},
    {kTextParts, "@text", "OTF* GlyphForm PositionalForm DigitsType", kPassedOver, kOpenType},
    {kTextParts, "@text",
     "Kenten* Ruby* Warichu* Tatechuyoko* Shatai* Jidori Rensuuji Tsume AutoTcy* BunriKinshi CharacterAlignment "
     "CjkGridTracking GridAlign* GridGyoudori ParagraphGyoudori Kinsoku* LeadingAki TrailingAki LeadingModel "
     "TreatIdeographicSpaceAsSpace RotateSingleByteCharacters",
     kPassedOver, kCJK},
    {kTextParts, "@text",
     "Hyphenat* HyphenWeight AllowArbitraryHyphenation ProviderHyphenationStyle Composer Minimum* Desired* Maximum* "
     "SingleWordJustification LastLineIndent IgnoreEdgeAlignment Kashidas ParagraphKashidaWidth "
     "ParagraphJustification",
     kPassedOver, kCompose},
    {kTextParts, "@text", "ParagraphDirection CharacterDirection KeyboardDirection DiacriticPosition "
                          "XOffsetDiacritic YOffsetDiacritic",
     kPassedOver,
     "right-to-left and diacritic settings of the world-ready composer; text is set left to right in its "
     "stored order"},
    {kTextParts, "@text", "Overprint*", kPassedOver, kOverprint},
    {kTextParts, "@text", "Gradient*", kPassedOver, kGradientPlacement},
    {kTextParts, "@text", "StrokeAlignment EndJoin MiterLimit", kPassedOver,
     "how the outline of text is stroked: the document centres it with mitred joins"},
    {kTextParts, "@text", "ScaleAffectsLineHeight", kPassedOver,
     "how text scaling changes the leading; text scaling itself is warned"},
    {kTextParts, "@text", "KeepWithPrevious", kPassedOver,
     "keeping a paragraph with the one before: the document keeps paragraphs with the next one, which is read"},
    {kTextParts, "@text", "BulletsAlignment NumberingAlignment NumberingApplyRestartPolicy", kPassedOver,
     kListDetail},
    {kTextParts, "@text", "EmptyNestedStyles EmptyLineStyles EmptyGrepStyles", kRead, {}},
    {kTextParts, "@text", "KeyboardShortcut ExtendedKeyboardShortcut StyleUniqueId Imported EmitCss IncludeClass "
                          "SplitDocument PageNumberType",
     kPassedOver, kStyleIdentity},
};

// Stories.
constexpr rule kStoryRules[] = {
    {kStoryPart, "Story", "", kRead, {}},
    {kStoryPart, "Story", "AppliedTOCStyle StoryTitle UserText IsEndnoteStory", kPassedOver,
     "what the story was made as (typed, placed, a table of contents, endnotes): its text is read the same"},
    {kStoryPart, "Story", "TrackChanges", kPassedOver, kWorkflow},
    {kStoryPart, "Story", "AppliedNamedGrid", kPassedOver, kCJK},
    {kStoryPart, "ParagraphStyleRange CharacterStyleRange Content Br", "", kRead, {}},
    {kStoryPart, "XMLElement", "", kRead, {}},
    {kStoryPart, "XMLElement", "MarkupTag XMLContent NoTextMarker", kPassedOver, kStructure},
    {kStoryPart, "XMLAttribute XMLComment XMLInstruction", "//", kPassedOver, kStructure},
    {kStoryPart, "HyperlinkTextSource", "", kWarned, {}},
    {kStoryPart, "HyperlinkTextSource CrossReferenceSource", "*", kPassedOver, kLinks},
    {kStoryPart, "ParagraphDestination HyperlinkTextDestination", "//", kPassedOver, kLinks},
    {kStoryPart, "TextVariableInstance", "ResultText", kRead, {}},
    {kStoryPart, "TextVariableInstance", "Name AssociatedTextVariable", kPassedOver,
     "the variable a text shows; the text it shows is read"},
    {kStoryPart, "Table", "", kWarned, {}},
    {kStoryPart, "Table", "*", kPassedOver, kTables},
    {kStoryPart, "Row Column", "//", kPassedOver, kTables},
    {kStoryPart, "Cell", "", kRead, {}},
    {kStoryPart, "Cell", "*", kPassedOver, kTables},
    {kStoryPart, "Footnote", "//", kWarned, {}},
    {kStoryPart, "EndnoteRange", "//", kWarned, {}},
    {kStoryPart, "Note", "//", kPassedOver,
     "editorial notes: comments for the people working on the text, not part of it"},
    {kStoryPart, "Change", "*", kRead, {}},
};

// Spreads, master spreads and page items.
constexpr rule kSpreadRules[] = {
    {kSpreadPart, "Spread", "BindingLocation ShowMasterItems", kRead, {}},
    {kSpreadPart, "Spread MasterSpread", "ItemTransform", kPassedOver,
     "where the spread lies on the pasteboard: pages and items are placed within their spread"},
    {kSpreadPart, "Spread MasterSpread", "PageCount", kPassedOver, "the pages are counted from the Page elements"},
    {kSpreadPart, "Spread", "AllowPageShuffle PageTransitionDirection PageTransitionDuration PageTransitionType "
                            "FlattenerOverride SpreadHidden",
     kPassedOver, kExport},
    {kSpreadPart, "MasterSpread", "Name", kRead, {}},
    {kSpreadPart, "MasterSpread", "NamePrefix BaseName PrimaryTextFrame ShowMasterItems OverriddenPageItemProps",
     kPassedOver, kUI},
    {kSpreadPart, "FlattenerPreference", "//", kPassedOver,
     "how the layout program flattens transparency on output; the document's output keeps transparency"},
    {kSpreadPart, "Page", "Name GeometricBounds ItemTransform AppliedMaster OverrideList", kRead, {}},
    {kSpreadPart, "Page", "MasterPageTransform", kPassedOver,
     "a master page moved on its page; the packages write the identity, and master items keep their place"},
    {kSpreadPart, "Page", "AppliedTrapPreset", kPassedOver, "trapping of separations: the document's output is composite"},
    {kSpreadPart, "Page", "AppliedAlternateLayout LayoutRule SnapshotBlendingMode OptionalPage TabOrder "
                          "GridStartingPoint UseMasterGrid",
     kPassedOver, "how the layout program reflows or exports the page later; its items as they are are read"},
    {kSpreadPart, "PageColor GuideColor BaselineFrameGridColor", "//", kPassedOver, kUI},
    {kSpreadPart, "Guide", "//", kPassedOver, kUI},
    {kSpreadPart, "MarginPreference", "Top Left Bottom Right", kRead, {}},
    {kSpreadPart, "MarginPreference", "ColumnCount ColumnGutter ColumnDirection ColumnsPositions", kPassedOver,
     "the page's column guides, which guide placing items and do not print"},
    {kItemParts, "Rectangle Oval Polygon GraphicLine TextFrame Group", "", kRead, {}},
    {kItemParts, "Button MultiStateObject CheckBox ComboBox ListBox RadioButton TextBox SignatureField EPSText "
                 "Movie Sound HtmlItem FormField",
     "//", kWarned, {}},
    {kItemParts, "@item",
     "Name ItemLayer Visible ItemTransform GeometricBounds AppliedObjectStyle FillColor FillTint StrokeColor "
     "StrokeWeight StrokeTint StrokeType EndCap EndJoin MiterLimit *CornerOption *CornerRadius Nonprinting "
     "ParentStory PreviousTextFrame NextTextFrame",
     kRead, {}},
    {kItemParts, "@item", "LeftLineEnd RightLineEnd StrokeAlignment GapColor GapTint", kWarned, {}},
    {kItemParts, "@item", "Gradient*", kPassedOver, kGradientPlacement},
    {kItemParts, "@item", "Overprint*", kPassedOver, kOverprint},
    {kItemParts, "@item",
     "AllowOverrides ContentType LocalDisplaySetting Locked LockState StoryTitle LastUpdatedInterfaceChangeCount "
     "ParentInterfaceChangeCount TargetInterfaceChangeCount OverriddenPageItemProps",
     kPassedOver, kUI},
    {kItemParts, "@item", "HorizontalLayoutConstraints VerticalLayoutConstraints", kPassedOver,
     "how the item would follow a page resized later"},
    {kItemParts, "TextFramePreference",
     "TextColumnCount TextColumnGutter VerticalJustification InsetSpacing FirstBaselineOffset "
     "MinimumFirstBaselineOffset AutoSizingType",
     kRead, {}},
    {kItemParts, "TextFramePreference", "AutoSizingReferencePoint *ForAutoSizing", kPassedOver, kAutoSize},
    {kItemParts, "TextFramePreference", "TextColumnFixedWidth TextColumnMaxWidth UseFixedColumnWidth "
                                        "UseFlexibleColumnWidth VerticalBalanceColumns",
     kWarned, {}},
    {kItemParts, "TextFramePreference", "ColumnRule*", kWarned, {}},
    {kItemParts, "TextFramePreference", "VerticalThreshold", kPassedOver,
     "the largest gap vertical justification opens between paragraphs: the document spreads lines evenly"},
    {kItemParts, "TextFramePreference", "IgnoreWrap", kPassedOver, "text wrap, which is warned"},
    {kItemParts, "TextFramePreference", "Footnotes*", kPassedOver, kNotes},
    {kItemParts, "InsetSpacing", "", kRead, {}},
    {kItemParts, "TextWrapPreference", "TextWrapMode", kWarned, {}},
    {kItemParts, "TextWrapPreference", "*", kPassedOver, "the details of text wrap, which is warned when on"},
    {kItemParts, "TextWrapOffset ContourOption", "//", kPassedOver, "the details of text wrap, which is warned when on"},
    {kItemParts, "TransparencySetting", "", kRead, {}},
    {kItemParts, "FillTransparencySetting StrokeTransparencySetting ContentTransparencySetting", "", kWarned, {}},
    {kItemParts, "BlendingSetting", "Opacity BlendMode", kRead, {}},
    {kItemParts, "BlendingSetting", "KnockoutGroup IsolateBlending", kPassedOver,
     "how a group's transparency blends with what lies beneath: the document blends each item on its own"},
    {kItemParts,
     "DropShadowSetting FeatherSetting InnerShadowSetting OuterGlowSetting InnerGlowSetting BevelAndEmbossSetting "
     "SatinSetting DirectionalFeatherSetting GradientFeatherSetting",
     "Mode Applied", kWarned, {}},
    {kItemParts,
     "DropShadowSetting FeatherSetting InnerShadowSetting OuterGlowSetting InnerGlowSetting BevelAndEmbossSetting "
     "SatinSetting DirectionalFeatherSetting GradientFeatherSetting",
     "*", kPassedOver, kEffectsDetail},
    {kItemParts, "PathGeometry GeometryPathType PathPointArray PathPointType", "*", kRead, {}},
    {kItemParts, "AnchoredObjectSetting", "*", kRead, {}},
    {kItemParts, "TextPath", "Self ParentStory", kRead, {}},
    {kItemParts, "TextPath", "*", kPassedOver, "how text runs along its path, which is warned as a whole"},
    {kItemParts, "Image PDF EPS ImportedPage WMF PICT SVG", "ItemTransform", kRead, {}},
    {kItemParts, "Image PDF EPS ImportedPage WMF PICT SVG", "*", kPassedOver,
     "what the layout program knows of a placed picture (its resolution, colour space, rendering intent, "
     "layers shown): the picture itself is read through its link or its embedded data"},
    {kItemParts, "GraphicBounds Contents", "*", kRead, {}},
    {kItemParts, "Link", "LinkResourceURI StoredState", kRead, {}},
    {kItemParts, "Link", "*", kPassedOver,
     "the link's bookkeeping (stamps, sizes, policies, its asset's ids): the file is found by its URI"},
    {kItemParts, "ClippingPathSettings", "ClippingType", kWarned, {}},
    {kItemParts, "ClippingPathSettings", "*", kPassedOver, "the details of a clipping path, warned when one is on"},
    {kItemParts, "ImageIOPreference", "//", kPassedOver,
     "how the layout program reads a picture's alpha channels and clipping paths when placing it"},
    {kItemParts, "GraphicLayerOption GraphicLayer PDFAttribute", "//", kPassedOver,
     "which layers of a placed PDF or artwork show: its preview as saved is read"},
    {kItemParts, "Profile RasterVectorBalance Descriptor", "//", kPassedOver,
     "colour management and flattening settings of a placed picture"},
};

// Fonts, preferences, structure, metadata.
constexpr rule kOtherRules[] = {
    {kFontsPart, "Fonts", "//", kPassedOver, kFonts},
    {kPrefs, "Preferences", "", kRead, {}},
    {kPrefs, "DocumentPreference", "PageWidth PageHeight FacingPages PageBinding", kRead, {}},
    {kPrefs, "DocumentPreference", "*", kPassedOver,
     "document settings other than page size, facing pages and binding (bleed, slug, page counts, columns for "
     "new pages, intent): every page and item writes its own"},
    {kPrefs, "*", "//", kPassedOver, kDefaults},
    {kStructurePart, "*", "//", kPassedOver, kStructure},
    {kMeta, "*", "//", kPassedOver, kMetadata},
};

// Joins the tables into one list on the first call and keeps it for the rest of the program.
// Initialising a local static is thread-safe in C++, and the vector never changes afterwards, so
// the pointers elementRule returns stay valid.
const std::vector<rule>& rules() {
  static const std::vector<rule> kRules = [] {
    std::vector<rule> all;
    // The order of the tables is the order of precedence, since both lookups take the first match.
    // kEverywhere leads, so "Self" is read even on an element whose own row is "//". kOtherRules
    // comes last because its wildcard rows would otherwise claim what the tables before it say of
    // text in the structure part. Spans are needed because the arrays differ in length and so in
    // type.
    for (std::span<const rule> part : {std::span<const rule>(kEverywhere), std::span<const rule>(kDesignmapRules),
                                       std::span<const rule>(kColourRules), std::span<const rule>(kStyleRules),
                                       std::span<const rule>(kTextRules), std::span<const rule>(kStoryRules),
                                       std::span<const rule>(kSpreadRules), std::span<const rule>(kOtherRules)}) {
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }();
  return kRules;
}

// Matches a name against a space-separated list, case counting. In "Enable* Name" the word
// "Enable*" takes EnableFill by its prefix; "*CornerOption" takes TopLeftCornerOption by its
// suffix. The star may stand for no characters at all. A star at both ends does not mean
// "contains": each test strips only one star and compares the other literally. An empty list
// matches nothing.
bool listed(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t sp = list.find(' ');
    std::string_view word = list.substr(0, sp);
    // After the last word there is no space left, so the rest is set to empty by hand, which ends
    // the loop; `npos + 1` would wrap to 0 and start the list again.
    list = sp == std::string_view::npos ? std::string_view() : list.substr(sp + 1);
    // Two spaces in a row, or one at the start, give an empty word. It is skipped, or it would
    // equal an empty name.
    if (word.empty()) continue;
    if (word == name) return true;
    if (word.ends_with('*') && name.starts_with(word.substr(0, word.size() - 1))) return true;
    if (word.starts_with('*') && name.ends_with(word.substr(1))) return true;
  }
  return false;
}

// The elements behind "@text". They also open the fallback to the format keys at the end of
// censusAttribute, so a name added here changes both.
bool textElement(std::string_view e) {
  return e == "ParagraphStyle" || e == "CharacterStyle" || e == "ParagraphStyleRange" || e == "CharacterStyleRange";
}

// The elements behind "@item". ObjectStyle is among them though it is not placed on a page.
// Button, MultiStateObject and FormField also have a "//" row that stands before the "@item" rows,
// so in the item parts that row decides their attributes first. A new kind of page item needs its
// name here for the attributes and a row of its own for the element.
bool itemElement(std::string_view e) {
  return e == "Rectangle" || e == "Oval" || e == "Polygon" || e == "GraphicLine" || e == "TextFrame" ||
         e == "Group" || e == "ObjectStyle" || e == "Button" || e == "MultiStateObject" || e == "FormField";
}

// The wildcard and the two group names are tested before the plain comparison, since none of them
// is an element name. Stars work only in a list of several elements, which goes through `listed`;
// a single name must be equal.
bool elementMatches(std::string_view ruleElement, std::string_view element) {
  if (ruleElement == "*") return true;
  if (ruleElement == "@text") return textElement(element);
  if (ruleElement == "@item") return itemElement(element);
  if (ruleElement.find(' ') != std::string_view::npos) return listed(ruleElement, element);
  return ruleElement == element;
}

}  // namespace

// Sorts a package path into its part, by exact case and without normalising it.
// "Stories/Story_u1.xml" is kStory, "MasterSpreads/x.xml" is kSpread, and "mimetype" is kNone.
censusPart censusPartOf(std::string_view name) {
  if (name == "designmap.xml") return censusPart::kDesignmap;
  // Tested before the ending, so files under META-INF/ count as metadata whether or not they end
  // in ".xml".
  if (name.starts_with("META-INF/")) return censusPart::kMetadata;
  if (!name.ends_with(".xml")) return censusPart::kNone;
  if (name.starts_with("Stories/")) return censusPart::kStory;
  if (name.starts_with("Spreads/") || name.starts_with("MasterSpreads/")) return censusPart::kSpread;
  if (name.starts_with("XML/")) return censusPart::kStructure;
  if (name.starts_with("Resources/")) {
    // "Resources/" is 10 characters long, so what remains is the path below that folder. It must
    // be one of the four names exactly; any other resource falls through to kNone.
    std::string_view file = name.substr(10);
    if (file == "Graphic.xml") return censusPart::kGraphic;
    if (file == "Fonts.xml") return censusPart::kFonts;
    if (file == "Styles.xml") return censusPart::kStyles;
    if (file == "Preferences.xml") return censusPart::kPreferences;
  }
  return censusPart::kNone;
}

namespace {

// The rule deciding an element: the first naming it, else the first that
// passes over every element of the part.
const rule* elementRule(censusPart part, std::string_view element) {
  // Named elements first, through the whole list, so a wildcard never wins over a name however the
  // tables are ordered.
  for (const rule& r : rules()) {
    // Rows for "*" must be skipped here: the first row of kEverywhere is "*" with "Self", and it
    // would make every element kRead. The "@" rows speak only for attributes. If they counted, a
    // ParagraphStyleRange in the structure part would be read by the first "@text" row instead of
    // being passed over.
    if ((r.parts & bit(part)) == 0 || r.element == "*" || r.element.starts_with('@')) continue;
    if (elementMatches(r.element, element)) return &r;
  }
  // Only wildcard rows with "//" may decide an element, and only the preferences, structure and
  // metadata parts have one. The "*" rows for Self, DOMVersion and type do not qualify. In the
  // other parts an element no row names ends at nullptr.
  for (const rule& r : rules()) {
    if ((r.parts & bit(part)) != 0 && r.element == "*" && r.attrs == "//") return &r;
  }
  return nullptr;
}

}  // namespace

// Judges by part and name alone and knows nothing of the elements around it. Inside a subtree
// passed over as a whole, a child may well have no row, so a caller walking a document has to ask
// censusPassesOverSubtree before going down. An empty result means that no rule covers the
// element, which is not the same as kPassedOver.
std::optional<censusVerdict> censusElement(censusPart part, std::string_view element) {
  const rule* r = elementRule(part, element);
  if (r == nullptr) return std::nullopt;
  return censusVerdict{r->fate, r->why};
}

// Takes the first row that covers both the element and the attribute, independently of the
// element's own verdict. Link shows why order matters: LinkResourceURI is found in the first row
// and is read, while any attribute not listed earlier goes on to the "*" row and is passed over.
// If no row answers, the text elements have a second chance with the format keys, in whatever part
// they stand; a row in the table therefore overrides the format keys.
std::optional<censusVerdict> censusAttribute(censusPart part, std::string_view element, std::string_view attribute) {
  for (const rule& r : rules()) {
    if ((r.parts & bit(part)) == 0 || !elementMatches(r.element, element)) continue;
    // A row with empty `attrs` speaks for the element alone and is stepped over. For FillColor on
    // a TextFrame in a spread, the row naming TextFrame has empty `attrs`, so the search goes on
    // to the "@item" row that lists FillColor and answers kRead.
    if (r.attrs == "*" || r.attrs == "//" || (!r.attrs.empty() && listed(r.attrs, attribute))) {
      return censusVerdict{r.fate, r.why};
    }
  }
  // Text formatting: what the import reads of it is what readFormatAttrs
  // keeps.
  if (textElement(element) && formatKeyOf(attribute) < kFormatKeys) return censusVerdict{kRead, {}};
  // Neither a row nor a format key knows the attribute. The empty result lets a caller tell
  // something the census has not covered from something it passes over with a reason.
  return std::nullopt;
}

// Tells whether one verdict stands for everything inside the element. It looks at "//" and not at
// the fate, so it is also true for rows that warn, such as Footnote and TabList. An element
// without a rule gives false, and its children are then judged one by one.
bool censusPassesOverSubtree(censusPart part, std::string_view element) {
  const rule* r = elementRule(part, element);
  return r != nullptr && r->attrs == "//";
}

}  // namespace folivant::idml
