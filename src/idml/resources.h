// The IDML resource stages: a Styles part to paragraph and character styles,
// a Graphic part to swatches, a Story part to stories, with every font named
// on the way recorded in the document's font list; and the colour and number
// readers the page items use too.
//
// Each conversion takes one part's bytes, the document and the report; it
// changes them and returns nothing. A part that does not decode by the rules
// of xml_record.h adds nothing and one warning ("failed to parse styles XML:
// %v", "failed to parse graphic XML: %v", "failed to parse story XML: %v").
// Lengths, sizes and tracking are copied in points, unconverted. Ids pass
// through sanitizeID.
//
//   document::Document doc = document::NewDocument("Imported IDML");
//   ImportReport report;
//   storyMap stories;
//   importStyles(doc, stylesBytes, report);
//   importGraphicSwatches(doc, graphicBytes, report);
//   importStory(doc, storyBytes, stories, report);
//
// Thread safety: the conversions change the document and report they are
// given (one thread at a time); the readers are pure.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "document/document.h"
#include "idml/import.h"
#include "idml/xml_record.h"

namespace re2 {
class RE2;
}

namespace folivant::idml {

// A story's Self as written -> its document id; the text frames look their
// stories up here.
using storyMap = std::map<std::string, std::string>;
struct idmlItemLists;
// A story's Self as written -> the page items anchored in its text.
using anchoredMap = std::map<std::string, std::shared_ptr<const idmlItemLists>>;

// ---- XML records ------------------------------------------------------------------

struct idmlColorDef {
  std::string Self, Name, Model, Space, ColorValue;
  // A mixed ink (a MixedInk element, or a colour of the mixed model): the
  // inks it mixes ("Ink/$ID/Process Cyan", "Ink/<spot name>"), decoded,
  // whose percentages InkPercentages (else ColorValue) gives in the same
  // order. Packages write the list as an InkList attribute of %-encoded
  // names separated by spaces, or as Properties>InkList>ListItem.
  bool Mixed = false;
  std::vector<std::string> Inks;
  std::string InkPercentages;
};
// An ink of the package, which may print as another ink (AliasInkName).
struct idmlInkDef {
  std::string Name, Alias;
};
// A tint of another swatch: TintValue percent of BaseColor.
struct idmlTintDef {
  std::string Self, BaseColor, TintValue;
};
struct idmlGradientStop {
  std::string StopColor, Location;
};
struct idmlGradientDef {
  std::string Self, Name;
  std::vector<idmlGradientStop> Stops;  // GradientStop children, in order
};
// A swatch that is no colour definition of its own ("Swatch/None").
struct idmlSwatchDef {
  std::string Self, Name;
};
// Root Graphic in the packaging namespace; its Color, MixedInk, Tint,
// Gradient and Swatch children. Tint values and gradient stop locations stay text (read
// leniently), so an odd one never costs the whole part.
struct idmlGraphicRoot {
  std::vector<idmlColorDef> Colors;
  std::vector<idmlTintDef> Tints;
  std::vector<idmlGradientDef> Gradients;
  std::vector<idmlSwatchDef> Swatches;
  std::vector<idmlInkDef> Inks;
};
base::Status decodeXMLRecord(const xmlElement& root, idmlGraphicRoot* out);
xmlKeep xmlKeepFor(idmlGraphicRoot*);

inline constexpr std::size_t kFormatKeys = 49;
// The formatting a style or range writes, by attribute name as written:
// those of its attributes the import reads (paragraph: Justification,
// SpaceBefore, SpaceAfter, LeftIndent, RightIndent, FirstLineIndent,
// AutoLeading, KeepWithNext, KeepAllLinesTogether, the rules, border,
// shading and drop cap switches; character: PointSize, AppliedFont,
// FontStyle, Leading, FillColor, FillTint, StrokeColor, StrokeTint,
// StrokeWeight, Tracking, HorizontalScale, VerticalScale, BaselineShift,
// Capitalization, Position, Underline, StrikeThru, AppliedLanguage,
// KerningMethod, KerningValue; and, only to count what the document cannot
// hold, StartParagraph, KeepLinesTogether, AlignToBaseline,
// ParagraphBreakType, Ligatures, NoBreak, SpanColumnType, Skew and
// CharacterRotation), the Properties children BasedOn,
// AppliedFont and Leading by their text, the Properties lists TabList and
// AllLineStyles by the number of their items, and AllNestedStyles and
// AllGREPStyles by their records (styleRecordsOf).
// Each value is kept with its attribute's place among the names above
// (formatKeyOf); an attribute written twice keeps its last value.
struct formatAttrs {
  std::vector<std::pair<std::size_t, std::string>> items;

  bool empty() const { return items.empty(); }
  // The value of the attribute named, or null.
  const std::string* get(std::string_view name) const;
  void set(std::size_t key, std::string value);
};
// The place of a formatting attribute's name, or kFormatKeys for a name
// that is not one.
std::size_t formatKeyOf(std::string_view name);
void readFormatAttrs(const xmlElement& e, formatAttrs& out);

// The bullet and numbering settings of a paragraph or paragraph style, by
// attribute name as written (BulletsAndNumberingListType, NumberingLevel,
// NumberingStartAt, NumberingContinue, NumberingExpression, NumberingFormat,
// BulletsTextAfter, AppliedNumberingList, and BulletChar's
// BulletCharacterType and BulletCharacterValue), whether given as
// attributes or as Properties children.
using listSettings = std::map<std::string, std::string>;
// Adds the list settings written on a paragraph range or style element.
void readListSettings(const xmlElement& e, listSettings& out);

struct idmlParagraphStyle {
  std::string Self, Name, BasedOn, Justification, FontStyle, AppliedFont;
  double SpaceBefore = 0, SpaceAfter = 0, LeftIndent = 0, RightIndent = 0, FirstLineIndent = 0, PointSize = 0;
  std::string BasedOnRef;  // the BasedOn attribute, else Properties>BasedOn
  listSettings List;
  formatAttrs Format;
};
struct idmlCharStyle {
  std::string Self, Name, BasedOn, FontStyle, AppliedFont;
  double PointSize = 0;
  formatAttrs Format;
};
// An object style's anchoring: the attributes of its AnchoredObjectSetting,
// whether the style sets them (EnableAnchoredObjectOptions, absent for a
// root style), and the style it is based on.
struct idmlObjectStyle {
  std::string Self, BasedOn;
  std::optional<bool> AnchoringEnabled;
  std::map<std::string, std::string> Anchoring;
  // Every attribute of the ObjectStyle element as written: its paint,
  // stroke, corners and the Enable... switches of its categories; and the
  // TextWrapMode of its TextWrapPreference.
  std::map<std::string, std::string> Attrs;
  // Its TransparencySetting, when it has one: blending and effects.
  bool HasTransparency = false;
  std::optional<double> Opacity;
  std::string BlendMode;
  std::vector<std::string> Effects;
};
// The transparency effects of a TransparencySetting (or, with `part`, of its
// fill, stroke or content counterpart) other than its blending, by kind ("a
// drop shadow", ...), each once.
void collectEffects(const xmlElement& ts, bool part, std::vector<std::string>& out);
// Root Styles in the packaging namespace; the ParagraphStyle elements under
// RootParagraphStyleGroup and the CharacterStyle elements under
// RootCharacterStyleGroup, also inside style groups (ParagraphStyleGroup,
// CharacterStyleGroup) nested to any depth, in document order. A grouped
// style's Self and Name already carry its group path ("Grp:Body").
struct idmlStyles {
  std::vector<idmlParagraphStyle> ParagraphStyles;
  std::vector<idmlCharStyle> CharacterStyles;
  std::vector<idmlObjectStyle> ObjectStyles;  // under RootObjectStyleGroup, in groups too
};
base::Status decodeXMLRecord(const xmlElement& root, idmlStyles* out);
xmlKeep xmlKeepFor(idmlStyles*);
// Object styles by Self as written.
using objectStyleMap = std::map<std::string, idmlObjectStyle>;
// Enters the frame preferences of an object style's TextFramePreference
// into its attributes: InsetSpacing (a list written as Properties is
// joined by blanks), VerticalJustification, AutoSizingType,
// FirstBaselineOffset, MinimumFirstBaselineOffset.
void readObjectFramePreferences(const xmlElement& e, std::map<std::string, std::string>& attrs);
// An item attribute as the object styles give it when the item does not
// write it: the first style of the chain from `style` through BasedOn whose
// category of the attribute is enabled (Enable<category> not "false") and
// that writes it. Without an applied style the chain starts at the root
// style "ObjectStyle/$ID/[None]". nullopt when no style writes it.
std::optional<std::string> objectStyleAttr(const objectStyleMap* styles, const std::string& style,
                                           std::string_view attr);
// The first style of the chain from `style` (as objectStyleAttr walks it)
// that has a TransparencySetting, or null.
const idmlObjectStyle* objectStyleTransparency(const objectStyleMap* styles, const std::string& style);
// Paragraph styles' list settings and bases, by Self as written.
struct paragraphListStyle {
  std::string BasedOn;
  listSettings List;
};
using paragraphStyleMap = std::map<std::string, paragraphListStyle>;
// The anchoring that applies to an item: that of the first style of the
// chain from `style` through BasedOn that sets it, overridden attribute by
// attribute by the item's own AnchoredObjectSetting.
std::map<std::string, std::string> anchoringOf(const objectStyleMap* styles, const std::string& style,
                                               const std::map<std::string, std::string>& own);

// A child element of a character range: its name and character data.
struct idmlInlineItem {
  std::string Name, Data;
};
// Where a run's text holds a page-dependent special character: the byte
// offset in the text and its code (18 the page number, 19 the section
// marker); and how many special characters were left out.
struct textMarks {
  std::vector<std::pair<std::size_t, int>> numbers;
  int64_t dropped = 0;
  // The byte offset in the text just after each paragraph break (Br).
  std::vector<std::size_t> breaks;
  // The byte offset of each end-nested-style marker, which prints nothing.
  std::vector<std::size_t> nestedEnds;
};
struct idmlCharRun {
  std::string AppliedCharacterStyle, FontStyle, AppliedFont, FillColor, StrokeColor, Underline, StrikeThru,
      Capitalization, Position, FillTint, StrokeTint;
  double PointSize = 0, StrokeWeight = 0, Tracking = 0, BaselineShift = 0;
  std::vector<idmlInlineItem> InlineItems;  // every child element, in order
  formatAttrs Format;                       // its formatting (readFormatAttrs)

  // Content elements' text, Br as a line feed, Tab as a tab, a text
  // variable's (a cross-reference's page number) its result, the special
  // characters written as processing instructions ("?ACE": 8, the right
  // indent tab, as a tab; 18 and 19, page number and section marker, noted
  // in `marks`; 3, 4 and 7, markers that print nothing, nothing; any other
  // counted as dropped); others nothing. Tables and footnotes arrive here
  // already as Content.
  std::string text(textMarks* marks = nullptr) const;
};
struct idmlParagraphRun {
  std::string AppliedParagraphStyle;
  std::vector<idmlCharRun> CharRuns;
  listSettings List;  // the range's own list settings
  formatAttrs Format;  // the range's own formatting (readFormatAttrs)
};
// A footnote's or endnote's text, to be set at the end of its story after
// its number.
struct idmlFootnote {
  std::string Number, ParagraphStyle, Text;
};
struct idmlItemLists;
struct idmlStory {
  std::string Self;
  std::vector<idmlParagraphRun> ParagraphStyleGroups;
  int64_t Tables = 0;  // tables flattened into the text
  std::vector<idmlFootnote> Footnotes;
  std::vector<idmlFootnote> Endnotes;
  int64_t DroppedSpecials = 0;  // special characters of tables and notes left out
  int64_t UnreadItems = 0;      // page items in the text of kinds the import does not read
  int64_t Hyperlinks = 0;       // text that links somewhere (HyperlinkTextSource)
  // Page items anchored in the text (inline or custom anchored); null when none.
  std::shared_ptr<idmlItemLists> Anchored;
  std::vector<std::string> AnchoredErrors;  // anchored items that could not be read
};
// Root Story in the packaging namespace; its Story children, their
// ParagraphStyleRange elements and those ranges' CharacterStyleRange elements,
// each also when wrapped in markup that only annotates the text flow
// (XMLElement for tagged content, nested to any depth, HyperlinkTextSource,
// and tracked Change elements other than deleted text). Inside a character
// range such wrappers are read through too, so their Content, Br and Tab
// become the range's inline items in document order. Paragraphs keep the
// order in which their ranges begin. Cross-reference sources are read
// through like the other wrappers. A table becomes one Content item at its
// place: a row a line, cells separated by tabs (rows by their Name's row,
// then column). A footnote becomes its number (counted from 1 in the story)
// in the text and an idmlFootnote. Page items in the text become the
// story's Anchored items, also inside table cells and notes. An
// EndnoteRange becomes an idmlFootnote of Endnotes (counted from 1 in the
// story) and leaves nothing in the text. Text written straight into a
// ParagraphStyleRange (or a Story) without a CharacterStyleRange becomes a
// range of its own. Editorial notes are not part of the flow.
struct idmlStoryRoot {
  std::vector<idmlStory> Stories;
};
base::Status decodeXMLRecord(const xmlElement& root, idmlStoryRoot* out);
xmlKeep xmlKeepFor(idmlStoryRoot*);

// ---- text formatting ----------------------------------------------------------------

class colorTable;
struct lossTally;
struct pageNumberMark;

// What the nested and GREP styles need to know of a paragraph besides its
// runs: the list labels inserted at the starts of its paragraphs (byte
// offset in the runs' joined text, and length), which the styles do not
// see, and where end-nested-style markers stood.
struct paragraphText {
  std::vector<std::pair<std::size_t, std::size_t>> labels;
  std::vector<std::size_t> nestedEnds;
};

// How a GREP expression becomes one the import's matcher reads, or why it
// cannot: lookaround and atomic groups, back references, markers the
// document's text does not hold (page numbers, anchors, footnotes, ...),
// or anything else the matcher refuses.
enum class grepFault { kNone, kLookaround, kBackReference, kMarker, kUnreadable };
struct grepTranslation {
  std::string pattern;
  grepFault fault = grepFault::kNone;
};
// The expression with its own classes and escapes spelt out: \d, \w and \s
// over all of Unicode, \l and \u (lower- and upper-case letters), \h, \<
// and \> (word edges), \n (a forced line break), the ~ characters (~_ em
// dash, ~= en dash, ~S no-break space, ~8 bullet, ~" any double quote, ...)
// and (?<name> groups. `^` and `$` stand for the paragraph's start and end.
// The fault is set for what does not translate; the pattern is then not to
// be used.
grepTranslation translateGrep(std::string_view expression);

// Formatting resolved through a chain of styles and ranges: each attribute
// readFormatAttrs reads (by its place in that list, BasedOn last), pointing
// at the value in the record that writes it; null where none does.
using formatView = std::array<const std::string*, kFormatKeys>;

// The import's text formatting: the styles' own formatting by Self, each
// resolved through its BasedOn chain (nearest first; a style based on
// nothing is based on the root style "[No paragraph style]" or "[No
// character style]"), and the paragraph styles made for ranges that set
// paragraph formatting of their own. Used on the importing thread only.
class textFormatting {
 public:
  // Records the styles of one decoded Styles part (a later Self replaces
  // an earlier one); their formatting is moved out of `styles`.
  void addStyles(idmlStyles& styles);
  // Sets the attributes of every recorded style in `doc` from its resolved
  // formatting: alignment, indents, spaces, line spacing and keeps of
  // paragraph styles; font, size, leading, colours and tints, tracking,
  // baseline shift, caps, position, underline and strike of paragraph
  // styles' default characters and of character styles. A value is written
  // when it is not the neutral one (no indent, no tracking, no caps, ...) or
  // when the style's base has another value, so that a reader that follows
  // based_on and one that does not see the same. Fonts are collected. The
  // document's language becomes that of the root paragraph style, where it
  // names one.
  void applyStyles(document::Document& doc, colorTable* colors, ImportReport& report);
  // The paragraph style of a range: its applied style's id, or, when the
  // range sets formatting of its own that differs from the style's, the id
  // of a style based on it that adds that formatting (one per distinct
  // formatting and style, made on first use). Counts in `losses` what
  // `paragraphs` paragraphs of it show that the document cannot hold.
  std::string paragraphStyleOf(document::Document& doc, const idmlParagraphRun& range, int64_t paragraphs,
                               colorTable* colors, ImportReport& report, lossTally* losses);
  // A run's own formatting as overrides over what its paragraph style (as
  // paragraphStyleOf gave it) and character style give: every value the
  // run writes that is not neutral, and a neutral one where the styles give
  // another; nullopt when there is none. Counts text scaling in `losses`.
  std::optional<document::CharAttrs> runOverrides(const idmlCharRun& run, std::string_view paragraphStyleID,
                                                  colorTable* colors, ImportReport& report, lossTally* losses);
  // Paragraphs aligned towards or away from the spine are set for a page
  // bound on its left (towards: left, away: right). Those of the stories in
  // `leftHand` (stories that start on a page bound on its right: a left-hand
  // page, or any page of single pages bound right to left) get a style
  // based on theirs with the other side, made once per style.
  void mirrorSpineAlignment(document::Document& doc, const std::map<std::string, bool>& leftHand);
  // Whether any paragraph style is aligned relative to the spine.
  bool hasSpineAlignment() const { return !spine_.empty(); }
  // The resolved formatting of a paragraph style id paragraphStyleOf gave;
  // null when it gave none.
  const formatView* paragraphFormat(std::string_view paragraphStyleID) const;
  // Sets the character styles of the paragraph style's nested styles and
  // then its GREP styles (a later one over an earlier) on the text they
  // cover, in each of the paragraphs `para` holds, splitting runs where a
  // style begins or ends. A run without a character style of its own takes
  // the style; one with a style keeps it, and the rule gives it nothing.
  // `marks` of this paragraph (index
  // `paraIndex`) follow their text into the split runs. What cannot be
  // applied is counted in `losses`.
  void applyStyleRules(document::Document& doc, document::Paragraph& para, const paragraphText& text,
                       std::vector<pageNumberMark>& marks, std::size_t paraIndex, lossTally* losses);

 private:
  const formatView& resolved(bool paragraph, std::string_view self);
  const formatView& inherited(std::string_view paragraphStyleID, std::string_view characterStyle);

  // The styles' own formatting by Self, and its view.
  std::map<std::string, std::pair<formatAttrs, formatView>, std::less<>> paragraph_, character_;
  std::map<std::string, formatView, std::less<>> resolvedParagraph_, resolvedCharacter_;
  // Paragraph style ids (applied or made) -> their resolved formatting,
  // held in resolvedParagraph_ or madeFormats_.
  std::map<std::string, const formatView*, std::less<>> byID_;
  // The styles made for ranges by id: the range's own values and the view.
  std::map<std::string, std::pair<formatAttrs, formatView>, std::less<>> madeFormats_;
  std::map<std::string, formatView, std::less<>> inherited_;
  std::map<std::string, std::string, std::less<>> made_;  // style and range formatting -> id
  int64_t madeCount_ = 0;
  // Paragraph style ids whose alignment is relative to the spine.
  std::map<std::string, bool, std::less<>> spine_;
  // GREP expressions as written -> their compiled matcher, null for one
  // that does not translate (counted once).
  std::map<std::string, std::shared_ptr<const re2::RE2>, std::less<>> grep_;
};

inline constexpr std::string_view kLossLastLine =
    "justified paragraphs whose last line is centred, right-aligned or justified were set with a flush-left last "
    "line: the document has one justified alignment (paragraphs: %d)";
inline constexpr std::string_view kLossRules =
    "paragraph rules above or below were left out: the document has no paragraph rules (paragraphs: %d)";
inline constexpr std::string_view kLossBorders =
    "paragraph borders and shading were left out: the document has neither (paragraphs: %d)";
inline constexpr std::string_view kLossDropCaps =
    "drop caps were set at the size of their text: the document has no drop caps (paragraphs: %d)";
inline constexpr std::string_view kLossTabStops =
    "tab stops were left out: the document has no tab stops, so tabs go to the default stops (paragraphs: %d)";
inline constexpr std::string_view kLossLineStyles =
    "line styles were not applied: their text keeps its paragraph's formatting (paragraphs: %d)";
inline constexpr std::string_view kLossGrepLookaround =
    "GREP styles whose expression looks ahead or behind were not applied (expressions: %d)";
inline constexpr std::string_view kLossGrepBackReference =
    "GREP styles whose expression refers back to a group were not applied (expressions: %d)";
inline constexpr std::string_view kLossGrepMarker =
    "GREP styles whose expression looks for markers the document's text does not hold (page numbers, anchors, "
    "notes) were not applied (expressions: %d)";
inline constexpr std::string_view kLossGrepUnreadable =
    "GREP styles whose expression could not be read were not applied (expressions: %d)";
inline constexpr std::string_view kLossNestedMarker =
    "nested styles that end at a marker the document's text does not hold (inline graphic, page number, section "
    "marker, indent to here, sentence) were not applied (paragraphs: %d)";
inline constexpr std::string_view kLossManualKerning =
    "manual kerning between characters was left out: the document kerns by method only (runs: %d)";
inline constexpr std::string_view kLossTextLinks =
    "hyperlinks in text were left out: the document has no links in text (links: %d)";
inline constexpr std::string_view kLossMixedInkApprox =
    "mixed-ink swatches with spot inks were set as process colours from their inks' process values, which "
    "approximate how the inks print together (swatches: %d)";
inline constexpr std::string_view kLossMixedInkUnknown =
    "mixed-ink swatches with inks the package does not define were set black (swatches: %d)";
inline constexpr std::string_view kLossMixedInkUnreadable =
    "mixed-ink swatches whose list of inks or percentages could not be read were set black (swatches: %d)";
inline constexpr std::string_view kLossMixedInkNoAlternate =
    "mixed-ink swatches with a spot ink that has no process colour of its own were set black (swatches: %d)";
inline constexpr std::string_view kLossColumnBreaks =
    "column breaks were left out: the text goes on in the same column (paragraphs and breaks: %d)";
inline constexpr std::string_view kLossFrameBreaks =
    "frame breaks were left out: the text goes on in the same frame (paragraphs and breaks: %d)";
inline constexpr std::string_view kLossPageBreaks =
    "page breaks were left out: the text goes on on the same page (paragraphs and breaks: %d)";
inline constexpr std::string_view kLossOddEvenPageBreaks =
    "breaks to the next odd or even page were left out: the text goes on on the same page (paragraphs and breaks: "
    "%d)";
inline constexpr std::string_view kLossKeepLines =
    "paragraphs keeping their first or last lines together were set without: the document keeps all lines of a "
    "paragraph together or none (paragraphs: %d)";
inline constexpr std::string_view kLossBaselineGrid =
    "paragraphs aligned to the baseline grid were set by their leading alone (paragraphs: %d)";
inline constexpr std::string_view kLossLigaturesOff =
    "text with ligatures turned off may be set with ligatures: the document has no such switch (runs: %d)";
inline constexpr std::string_view kLossNoBreak =
    "text kept from breaking across lines may break: the document has no such switch (runs: %d)";
inline constexpr std::string_view kLossSpanColumns =
    "paragraphs spanning or splitting the columns of their frame were set in one column (paragraphs: %d)";
inline constexpr std::string_view kLossSkewRotation =
    "slanted or rotated characters were set upright: the document has neither (runs: %d)";
inline constexpr std::string_view kLossTextScale =
    "text scaled horizontally or vertically was set at its normal width and height: the document has no text "
    "scaling (runs: %d)";

// ---- colour references -------------------------------------------------------------

// The package's colours by Self, as page items and texts refer to them
// ("Color/u1b4", "Tint/u1b4T50", "Swatch/None"), filled from every Graphic
// part. A reference is looked up here before its text is read at all:
//   - "None", "Swatch/None" and any swatch named None: no paint;
//   - a colour: its definition through parseGraphicColor (a spot colour keeps
//     its name, with the process value as the alternate);
//   - a tint: its base colour at TintValue percent (process components
//     scaled towards paper, a spot colour's tint set);
//   - a gradient: the colour of its first stop, with a warning, since page
//     items and texts here carry solid paints only;
//   - anything else falls back to parseIDMLColorRef with one warning per
//     distinct reference.
// Used on the importing thread only.
class colorTable {
 public:
  // Adds the definitions of one decoded Graphic part (a later Self replaces
  // an earlier one). Colour definitions that cannot be read warn here, once.
  void add(const idmlGraphicRoot& root, ImportReport& report);
  // Enters the colour of `self` as given (a mixed ink converted).
  void set(const std::string& self, const document::Color& color);
  // The paint of a reference: nullopt for no paint.
  std::optional<document::Color> resolve(std::string_view ref, ImportReport& report);

 private:
  std::optional<document::Color> lookup(std::string_view ref, ImportReport& report, int depth);

  std::map<std::string, document::Color, std::less<>> colors_;
  std::map<std::string, idmlTintDef, std::less<>> tints_;
  std::map<std::string, idmlGradientDef, std::less<>> gradients_;
  std::map<std::string, bool, std::less<>> noPaint_;  // swatches named None
  std::map<std::string, bool, std::less<>> warned_;
};

// A colour reference of a page item or a text run: through the table when
// there is one; without one (a part converted on its own) "None" and
// "Swatch/None" are no paint and anything else is read by parseIDMLColorRef.
std::optional<document::Color> resolveColorRef(colorTable* colors, std::string_view ref, ImportReport& report);

// `c` at `tint` (0..1) of its full strength: CMYK and Lab lightness move
// towards paper, RGB and gray towards white, a spot colour takes the tint.
document::Color tintedColor(const document::Color& c, double tint);

// ---- what the import could not keep ------------------------------------------------

// Constructs of the package the document model cannot hold, counted over the
// whole import by kind; the driver then gives one warning per kind naming
// the count (reportLosses). A kind is the warning's format, with one %d.
struct lossTally {
  std::map<std::string, int64_t, std::less<>> counts;
  // Kinds in the order they were first met, so the warnings come out in a
  // stable order.
  std::vector<std::string> order;
  void add(std::string_view kind, int64_t n = 1);
};
// The same for a tally that may be absent.
void addLoss(lossTally* tally, std::string_view kind, int64_t n = 1);
// One warning per kind, in the order met.
void reportLosses(const lossTally& tally, ImportReport& report);
// Warnings given more than once with the same text (a part that fails the
// same way as many others) become one, where the first stood, with the
// number of times appended ("... (40 times)").
void foldRepeatedWarnings(ImportReport& report);
// Counts one item of `kind` when there is a tally (a whole import);
// without one (a part converted on its own) warns about the item itself.
template <class... A>
void countOrWarn(lossTally* tally, std::string_view kind, ImportReport& report, std::string_view format,
                 const A&... args) {
  if (tally != nullptr) {
    addLoss(tally, kind);
  } else {
    report.warn(format, args...);
  }
}

// Items the import passed over or set another way, one warning per kind.
inline constexpr std::string_view kNoteHidden = "hidden items were left out: the document has no hidden items (items: %d)";
inline constexpr std::string_view kNoteOutside = "items outside all pages were left out (items: %d)";
inline constexpr std::string_view kNoteMasterOutside =
    "master items outside all master pages were left out (items: %d)";
inline constexpr std::string_view kNoteEmptyRect =
    "named rectangles of no width or height were left out (items: %d)";
inline constexpr std::string_view kNoteStoryMissing =
    "text frames name a story the package does not hold; they show no text (frames: %d)";
inline constexpr std::string_view kNoteTextPath =
    "texts set along a path are shown in a text frame at the path's bounds (paths: %d)";
inline constexpr std::string_view kNoteAnchorCorner =
    "items anchored in text are placed at the top-left corner of their text frame: their place in the text is not "
    "known without composing the text (items: %d)";
inline constexpr std::string_view kNoteAnchorUnread = "items anchored in text could not be read (items: %d)";
inline constexpr std::string_view kNoteAnchorNoFrame =
    "items anchored in stories that no text frame starts on a page were left out (items: %d)";
inline constexpr std::string_view kNoteTables =
    "tables were flattened into their stories' text, cells separated by tabs and rows by lines (tables: %d)";
inline constexpr std::string_view kNoteFootnotes =
    "footnotes were set as paragraphs at the end of their stories, each after its number (footnotes: %d)";
inline constexpr std::string_view kNoteEndnotes =
    "endnotes were set as paragraphs at the end of their stories, each after its number (endnotes: %d)";
inline constexpr std::string_view kNoteLinksOff =
    "linked pictures were not read: link resolution was off (pictures: %d)";

inline constexpr std::string_view kLossSpecialChars =
    "special characters of the text (such as indent-to-here markers, or page numbers in tables and notes) were "
    "left out (characters: %d)";

// Page-dependent text of a story: where its runs hold page numbers and
// section markers, to be filled in once the story's frames are on pages.
struct pageNumberMark {
  std::size_t paragraph = 0, run = 0, offset = 0;
  int code = 18;
};
using pageNumberMarks = std::map<std::string, std::vector<pageNumberMark>>;  // by story id

// What the story stage shares with the rest of the import; every member may
// be null.
struct storySupport {
  const paragraphStyleMap* paragraphStyles = nullptr;  // for list numbers and bullets
  pageNumberMarks* marks = nullptr;                     // filled with the stories' page numbers
  lossTally* losses = nullptr;
  // The styles' formatting, for the ranges' own; without it a range keeps
  // its applied style and a run's overrides are what it writes.
  textFormatting* formats = nullptr;
};

// The label (number or bullet) of each paragraph of one story, by range:
// `starts[i]` is the number of paragraphs that begin in range i (a range
// holds one paragraph per paragraph break, and one that continues the
// paragraph of the range before begins none), and the result holds that
// many labels for it ("" where a paragraph is in no list), in order. The
// settings are the range's own over its paragraph style's over that
// style's bases. Numbers count per paragraph and per level
// (NumberingLevel, from 1) through the story, start at NumberingStartAt,
// restart where NumberingContinue is false, and a level's count restarts
// after a paragraph of a higher level; NumberingExpression (default
// "^#.^t") gives the text, ^# the paragraph's number and ^1..^9 those of
// the levels above, each in its level's NumberingFormat (1, 01, 001, a, A,
// i, I). A bullet is its BulletChar (U+2022 when not given as Unicode),
// then BulletsTextAfter (default "^t").
std::vector<std::vector<std::string>> listLabels(const std::vector<idmlParagraphRun>& paragraphs,
                                                 const std::vector<int64_t>& starts,
                                                 const paragraphStyleMap* styles);

// ---- conversions ----------------------------------------------------------------

// Paragraph and character styles keyed by id (a later one replaces an
// earlier); every style adds 1 to StylesImported.
// With `objectStyles`, the object styles' anchoring is entered there.
// With `paragraphStyles`, the paragraph styles' list settings are entered there.
// With `formats`, the styles' formatting is recorded there, for the caller
// to apply once the colours are known (textFormatting::applyStyles);
// without, the styles are resolved within the part, colours read by their
// text.
void importStyles(document::Document& doc, std::string_view part, ImportReport& report,
                  objectStyleMap* objectStyles = nullptr, paragraphStyleMap* paragraphStyles = nullptr,
                  textFormatting* formats = nullptr);
// Swatches keyed by the colour's Name as written (tint 1); nameless colours
// are skipped; no counter changes.
// With `colors`, every colour, tint, gradient and swatch of the part is also
// entered there by Self.
// A mixed ink becomes the process colour of its inks: the process inks at
// their percentages, each spot ink by its alternate (CMYK as written; LAB
// and RGB converted to CMYK) scaled by its percentage, the sum held to full
// strength; an ink that prints as another (its alias) counts as that one.
// With a tally, mixed inks with spot inks (approximated) and those that
// cannot be made (black: an ink the part does not define, a spot ink
// without a process colour, a list that cannot be read) are counted there,
// each by its reason; without, each kind is one warning for the part.
void importGraphicSwatches(document::Document& doc, std::string_view part, ImportReport& report,
                           colorTable* colors = nullptr, lossTally* losses = nullptr);
// Stories keyed by id, `stories` gets Self -> id, every Story element adds 1
// to StoriesCreated (also one without paragraphs). Only runs with text are
// kept, and only paragraphs with runs. Text colours go through `colors`
// (resolveColorRef). Footnotes follow the story's paragraphs, one paragraph
// each: the number, then the note's text; a story with tables or footnotes
// gets one warning naming how many of each were flattened; endnotes follow
// the footnotes the same way. Every paragraph in a list begins with its
// number or bullet (listLabels), also each of several paragraphs in one
// range. With `support.formats`, a range's own paragraph formatting gives it
// a style of its own (textFormatting::paragraphStyleOf) and a run's
// overrides are resolved against its styles (runOverrides). With `anchored`, the items anchored in each
// story are entered there; with `support`, its members as described there.
void importStory(document::Document& doc, std::string_view part, storyMap& stories, ImportReport& report,
                 colorTable* colors = nullptr, anchoredMap* anchored = nullptr, storySupport* support = nullptr);

// A Graphic part's colour: Spot gives a spot colour whose alternate comes
// from the space (LAB/RGB/CMYK with enough values, the empty colour with too
// few, black for another space), without a warning; other models give the
// LAB/RGB/CMYK colour or, failing that, black and the warning `unparseable
// color %q (space=%s, values=%q)`.
document::Color parseGraphicColor(ImportReport& report, std::string_view name, std::string_view model,
                                  std::string_view space, std::string_view value);

// A colour reference ("Color/C=100 M=0 Y=0 K=0", "Color/Paper", "None",
// "Color/u1a"): None transparent, Black, Paper/White, Registration, C=...
// through parseCMYKString, anything else a spot colour of that name with a
// black alternate. The document's swatches are not consulted.
document::Color parseIDMLColorRef(std::string_view ref);
// "C=10 M=0 Y=0 K=50": KEY=VALUE fields split at white space, percentages;
// unknown keys and fields without "=" ignored, unreadable values 0.
document::Color parseCMYKString(std::string_view text);
// The fields of `text` that parse as finite numbers, in order; the others are
// dropped without a word, so later values move forward.
std::vector<double> parseFloatList(std::string_view text);

// Records the font under its key (family without blanks, plus "-" and the
// style without blanks unless the style is empty or "Regular"); the first
// entry of a key stays. An empty family does nothing.
void collectFont(document::Document& doc, std::string_view family, std::string_view style);
// A language as the document names it ("en-US", "de-DE", "ko") from its
// name in the package ("$ID/English: USA", "$ID/de_DE_2006"); empty for no
// language. A name not known keeps its text without "$ID/".
std::string languageTag(std::string_view name);
// Justification to "left", "right", "center" or "justify": the justified
// kinds (LeftJustified, CenterJustified, RightJustified, FullyJustified)
// all justify; towards the spine aligns left and away from it right, as on
// a right-hand page; anything unknown aligns left.
std::string mapAlignment(std::string_view justification);

}  // namespace folivant::idml
