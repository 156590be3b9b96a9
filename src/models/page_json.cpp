// The JSON form of Page, PageSettings and the page-size rows: one table per
// record, walked by the writer and the reader alike.
#include "models/models_json.h"

#include <limits>

#include "models/json_decode.h"

namespace folivant::models {
namespace jd = jsondecode;
using base::Json;
using base::jsonrec::Field;
using base::jsonrec::Member;
using base::jsonrec::Omit;
using Rules = jd::Rules;

// The tables, found by argument-dependent lookup.
jd::Fields<Margins> JsonFields(base::jsonrec::Tag<Rules, Margins>);
// These sit directly in folivant::models, the namespace of the record types, because that is where
// the lookup on Tag<Rules, T> searches.
jd::Fields<HeaderFooterBlock> JsonFields(base::jsonrec::Tag<Rules, HeaderFooterBlock>);
jd::Fields<HeaderFooterSettings> JsonFields(base::jsonrec::Tag<Rules, HeaderFooterSettings>);
jd::Fields<FoldSettings> JsonFields(base::jsonrec::Tag<Rules, FoldSettings>);
jd::Fields<PageSettings> JsonFields(base::jsonrec::Tag<Rules, PageSettings>);
jd::Fields<Page> JsonFields(base::jsonrec::Tag<Rules, Page>);
jd::Fields<PageSizeDef> JsonFields(base::jsonrec::Tag<Rules, PageSizeDef>);

namespace {

// For number and text members the empty value decides. For Margins and FoldSettings,
// Rules::IsEmpty below does, so a bleed with no side set disappears while "margins", which lacks
// this mark, is written even when all zero.
constexpr Omit kOmit = Omit::kEmpty;

// A page's elements, each read as an element on its own (so one given as
// null is a visible element with nothing set).
struct Elements {
  static Json Write(const std::vector<Element>& elements) {
    // Starting from an array rather than a default Json makes an empty page write [] and not null.
    Json arr = Json::array();
    for (const Element& e : elements) arr.push_back(ElementToJson(e));
    return arr;
  }
  static base::Status Read(const Json& v, const jd::At& at, std::vector<Element>& out) {
    if (!v.is_array()) return Rules::Mismatch(v, at, base::jsonrec::Want::kList);
    // Elements are gathered in a local list, so a failure part way leaves the caller's list
    // untouched.
    std::vector<Element> elements;
    elements.reserve(v.size());
    for (const Json& item : v) {
      // Each item starts from its own root, so an error inside it is reported as "Element.<key>"
      // and not under "Page.elements". The first bad element ends the reading.
      FV_ASSIGN_OR_RETURN(Element e, ElementFromJson(item));
      elements.push_back(std::move(e));
    }
    out = std::move(elements);
    return base::Ok();
  }
};

// A whole number that fits an int.
struct Int {
  static Json Write(int v) { return v; }
  static base::Status Read(const Json& v, const jd::At& at, int& out) {
    int64_t n = 0;
    // The range is tested only after IntegerOf has filled n. With a 32-bit int, 2147483648 fits
    // the int64_t but is above 2147483647, so it gives the same type error as a fraction.
    if (!base::jsonrec::IntegerOf(v, n) || n < std::numeric_limits<int>::min() ||
        n > std::numeric_limits<int>::max()) {
      return Rules::Mismatch(v, at, base::jsonrec::Want::kInteger);
    }
    out = static_cast<int>(n);
    return base::Ok();
  }
};

// The order of entries in this and the following tables is the order in which keys are written, so
// moving a line changes the output.
constexpr Field<Rules, Margins> kMargins[] = {
    Member<&Margins::Top>("top"),
    Member<&Margins::Right>("right"),
    Member<&Margins::Bottom>("bottom"),
    Member<&Margins::Left>("left"),
};

constexpr Field<Rules, HeaderFooterBlock> kHeaderFooterBlock[] = {
    Member<&HeaderFooterBlock::Enabled>("enabled"),
    Member<&HeaderFooterBlock::Content>("content"),
    Member<&HeaderFooterBlock::Alignment>("alignment"),
    Member<&HeaderFooterBlock::FontSize>("font_size"),
    Member<&HeaderFooterBlock::Color>("color"),
};

constexpr Field<Rules, HeaderFooterSettings> kHeaderFooter[] = {
    Member<&HeaderFooterSettings::Header>("header"),
    Member<&HeaderFooterSettings::Footer>("footer"),
};

constexpr Field<Rules, FoldSettings> kFolds[] = {
    Member<&FoldSettings::Type>("type", kOmit),
    Member<&FoldSettings::Axis>("axis", kOmit),
    Member<&FoldSettings::Positions>("positions", kOmit),
};

// The four omitted keys are the optional ones: a page of a named size with no bleed or folds
// writes just the first six. Nested records such as "margins" are handled through their own
// tables.
constexpr Field<Rules, PageSettings> kPageSettings[] = {
    Member<&PageSettings::PageSize>("page_size"),
    Member<&PageSettings::Orientation>("orientation"),
    Member<&PageSettings::Margins>("margins"),
    Member<&PageSettings::Unit>("unit"),
    Member<&PageSettings::BackgroundColor>("background_color"),
    Member<&PageSettings::HeaderFooter>("header_footer"),
    Member<&PageSettings::CustomWidth>("custom_width", kOmit),
    Member<&PageSettings::CustomHeight>("custom_height", kOmit),
    Member<&PageSettings::Bleed>("bleed", kOmit),
    Member<&PageSettings::Folds>("folds", kOmit),
};

// "elements" names its own reader and writer, the struct above, so that page elements go through
// ElementToJson and ElementFromJson.
constexpr Field<Rules, Page> kPage[] = {
    Member<&Page::ID>("id"),
    Member<&Page::Order>("order"),
    Member<&Page::Elements, Elements>("elements"),
};

// Written only (the page-size table), with its camelCase keys.
constexpr Field<Rules, PageSizeDef> kPageSizeDef[] = {
    Member<&PageSizeDef::ID>("id"),
    Member<&PageSizeDef::Group>("group"),
    Member<&PageSizeDef::DisplayName>("displayName"),
    Member<&PageSizeDef::WidthMM>("widthMm"),
    Member<&PageSizeDef::HeightMM>("heightMm"),
    Member<&PageSizeDef::DefaultOrientation>("defaultOrientation"),
    Member<&PageSizeDef::NativeUnit>("nativeUnit"),
    Member<&PageSizeDef::RecognitionPriority, Int>("recognitionPriority"),
};

}  // namespace

// The definitions follow the arrays because each one hands back the array for its record.
jd::Fields<Margins> JsonFields(base::jsonrec::Tag<Rules, Margins>) { return kMargins; }
jd::Fields<HeaderFooterBlock> JsonFields(base::jsonrec::Tag<Rules, HeaderFooterBlock>) { return kHeaderFooterBlock; }
jd::Fields<HeaderFooterSettings> JsonFields(base::jsonrec::Tag<Rules, HeaderFooterSettings>) { return kHeaderFooter; }
jd::Fields<FoldSettings> JsonFields(base::jsonrec::Tag<Rules, FoldSettings>) { return kFolds; }
jd::Fields<PageSettings> JsonFields(base::jsonrec::Tag<Rules, PageSettings>) { return kPageSettings; }
jd::Fields<Page> JsonFields(base::jsonrec::Tag<Rules, Page>) { return kPage; }
jd::Fields<PageSizeDef> JsonFields(base::jsonrec::Tag<Rules, PageSizeDef>) { return kPageSizeDef; }

// A negative side counts as set here, although NormalizedBleed turns it into 0. A bleed with Top =
// -5 is therefore still written, while HasBleed says false.
bool jd::Rules::IsEmpty(const Margins& m) { return m.Top == 0 && m.Right == 0 && m.Bottom == 0 && m.Left == 0; }

// One filled field is enough to keep the record. Folds with just an axis are written as an object
// holding only "axis", since the empty members are omitted one by one.
bool jd::Rules::IsEmpty(const FoldSettings& f) { return f.Type.empty() && f.Axis.empty() && f.Positions.empty(); }

// None of the four sides is marked omit-empty, so zero margins still write all four keys.
Json MarginsToJson(const Margins& m) { return base::jsonrec::Write<Rules>(m); }

Json PageToJson(const Page& p) { return base::jsonrec::Write<Rules>(p); }

// A null value yields a default-made page. On an error the partly filled p is dropped and only the
// error is returned.
base::Result<Page> PageFromJson(const Json& v) {
  Page p;
  FV_TRY(jd::ReadRoot<Rules>(v, "Page", p));
  return p;
}

Json PageSettingsToJson(const PageSettings& s) { return base::jsonrec::Write<Rules>(s); }

// Absent keys keep what a default-made PageSettings holds; the values of DefaultPageSettingsFor
// are not applied. Texts are not checked against the known choices either: an unknown page_size is
// read as it stands, and GetDimensions later measures it as A4.
base::Result<PageSettings> PageSettingsFromJson(const Json& v) {
  PageSettings s;
  FV_TRY(jd::ReadRoot<Rules>(v, "PageSettings", s));
  return s;
}

Json PageSizeDefToJson(const PageSizeDef& d) { return base::jsonrec::Write<Rules>(d); }

}  // namespace folivant::models
