// The JSON form of a template: one table per record, walked by the writer
// and the reader alike.
#include "template/template_json.h"

#include "fontpkg/manifest_json.h"
#include "models/models_json.h"
#include "template/package_values.h"
#include "template/template_json_p.h"

namespace folivant::tmpl {
namespace jd = models::jsondecode;
using base::Json;
using base::jsonrec::Field;
using base::jsonrec::Member;
using base::jsonrec::Omit;
template <class T>
using Fields = base::jsonrec::Table<JsonRules, T>;

// The tables, found by argument-dependent lookup.
Fields<Metadata> JsonFields(base::jsonrec::Tag<JsonRules, Metadata>);
Fields<PaletteSwatch> JsonFields(base::jsonrec::Tag<JsonRules, PaletteSwatch>);
Fields<DataSchemaField> JsonFields(base::jsonrec::Tag<JsonRules, DataSchemaField>);
Fields<Template> JsonFields(base::jsonrec::Tag<JsonRules, Template>);

namespace {

// Marks a row that is left out when its value is empty. A row without it is written regardless, so
// a template with no pages still carries "pages":[].
constexpr Omit kOmit = Omit::kEmpty;

// The rows' order is the order of the keys in the output. Tags has no kOmit, so an empty list
// appears as "tags":[].
constexpr Field<JsonRules, Metadata> kMetadata[] = {
    Member<&Metadata::Author>("author"),
    Member<&Metadata::Description>("description"),
    Member<&Metadata::Tags>("tags"),
    Member<&Metadata::Thumbnail>("thumbnail", kOmit),
    Member<&Metadata::QuickStart>("quick_start", kOmit),
    Member<&Metadata::Complexity>("complexity", kOmit),
};

constexpr Field<JsonRules, PaletteSwatch> kPaletteSwatch[] = {
    Member<&PaletteSwatch::Name>("name"),
    Member<&PaletteSwatch::Color>("color"),
};

// Every row may be omitted, so a field with nothing set is written as {}. Item and Fields name
// DataSchemaMap as their converter, which is how the nesting depth gets passed down to the
// entries.
constexpr Field<JsonRules, DataSchemaField> kDataSchemaField[] = {
    Member<&DataSchemaField::Type>("type", kOmit),
    Member<&DataSchemaField::Required>("required", kOmit),
    Member<&DataSchemaField::Item, DataSchemaMap>("item", kOmit),
    Member<&DataSchemaField::Fields, DataSchemaMap>("fields", kOmit),
};

// Moving a row changes the bytes written, which the fixture test compares. The two times have no
// kOmit, so a zero time is written out as 0001-01-01T00:00:00Z.
constexpr Field<JsonRules, Template> kTemplate[] = {
    Member<&Template::ID>("id"),
    Member<&Template::Name>("name"),
    Member<&Template::Category>("category"),
    Member<&Template::Version>("version"),
    Member<&Template::Locale>("locale", kOmit),
    Member<&Template::FormatLocale>("format_locale", kOmit),
    Member<&Template::CreatedAt>("created_at"),
    Member<&Template::UpdatedAt>("updated_at"),
    Member<&Template::Metadata>("metadata"),
    Member<&Template::Settings>("settings"),
    Member<&Template::Pages>("pages"),
    Member<&Template::DataSchema, DataSchemaMap>("data_schema", kOmit),
    Member<&Template::Palette>("palette", kOmit),
    Member<&Template::Builtin>("builtin", kOmit),
    Member<&Template::BuiltinRev>("builtin_rev", kOmit),
    Member<&Template::Fonts>("fonts", kOmit),
    Member<&Template::DefaultFontRef>("default_font_ref", kOmit),
};

}  // namespace

// These definitions must stay outside the unnamed namespace: argument-dependent lookup searches
// folivant::tmpl, where the tag's template arguments live, but doesn't go on into an unnamed
// namespace within it.
Fields<Metadata> JsonFields(base::jsonrec::Tag<JsonRules, Metadata>) { return kMetadata; }
Fields<PaletteSwatch> JsonFields(base::jsonrec::Tag<JsonRules, PaletteSwatch>) { return kPaletteSwatch; }
Fields<DataSchemaField> JsonFields(base::jsonrec::Tag<JsonRules, DataSchemaField>) { return kDataSchemaField; }
Fields<Template> JsonFields(base::jsonrec::Tag<JsonRules, Template>) { return kTemplate; }

// ---- the module's values --------------------------------------------------------------

Json JsonRules::Write(const Timestamp& t) { return FormatTimestamp(t); }

// A null member ends up as the zero time without passing through here, since this function would
// refuse it as not being a string. A wrong kind is reported with the member's path, whereas a
// malformed time returns the parser's message as it is, without the path.
base::Status JsonRules::Read(const Json& v, const At& at, Timestamp& out) {
  if (!v.is_string()) return base::Unexpected(jd::TypeError(v, at.Text(), "time.Time"));
  FV_ASSIGN_OR_RETURN(out, ParseTimestamp(v.get_ref<const std::string&>()));
  return base::Ok();
}

Json JsonRules::Write(const models::PageSettings& s) { return models::PageSettingsToJson(s); }

base::Status JsonRules::Read(const Json& v, const At&, models::PageSettings& out) {
  FV_ASSIGN_OR_RETURN(out, models::PageSettingsFromJson(v));
  return base::Ok();
}

Json JsonRules::Write(const models::Page& p) { return models::PageToJson(p); }

// The position goes unused because a page is read from its own root: a bad rotation inside pages
// is reported as "Element.rotation", with no mention of the template or the page index.
base::Status JsonRules::Read(const Json& v, const At&, models::Page& out) {
  FV_ASSIGN_OR_RETURN(out, models::PageFromJson(v));
  return base::Ok();
}

Json JsonRules::Write(const fontpkg::Binding& b) { return fontpkg::BindingToJson(b); }

base::Status JsonRules::Read(const Json& v, const At&, fontpkg::Binding& out) {
  FV_ASSIGN_OR_RETURN(out, fontpkg::BindingFromJson(v));
  return base::Ok();
}

Json DataSchemaMap::Write(const std::map<std::string, DataSchemaField>& m) {
  return base::jsonrec::Write<JsonRules>(m);
}

// Reads the entries into a local map and moves it to out only at the end, so a bad entry leaves
// out as it was.
base::Status DataSchemaMap::Read(const Json& v, const jd::At& at, std::map<std::string, DataSchemaField>& out) {
  if (!v.is_object()) return base::Unexpected(jd::TypeError(v, at.Text(), "map[string]DataSchemaField"));
  std::map<std::string, DataSchemaField> fields;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // This call and DataSchemaFieldFromJson recurse into each other; the added 1 is what makes the
    // depth limit take effect. An entry under a field at depth 64 is asked for at depth 65 and
    // refused.
    FV_ASSIGN_OR_RETURN(DataSchemaField f, DataSchemaFieldFromJson(it.value(), at.depth + 1));
    fields[it.key()] = std::move(f);
  }
  out = std::move(fields);
  return base::Ok();
}

// ---- records ---------------------------------------------------------------------

Json DataSchemaFieldToJson(const DataSchemaField& f) { return base::jsonrec::Write<JsonRules>(f); }

// The depth is checked before anything is read, which bounds the recursion. The value is then read
// as a normal field, and only if that yields no type, item or fields is it tried as the short
// form.
base::Result<DataSchemaField> DataSchemaFieldFromJson(const Json& v, int depth) {
  if (depth > kMaxDataSchemaDepth) {
    return base::Errorf("data schema nests deeper than %d levels", kMaxDataSchemaDepth);
  }
  DataSchemaField f;
  FV_TRY(jd::ReadRoot<JsonRules>(v, "DataSchemaField", f, depth));
  // Required is not part of the test, so {"required":true} also enters here. With
  // {"name":{"type":"string"}} the first reading finds no key it knows and leaves f empty; the
  // second yields Fields["name"] with Type "string".
  if (f.Type.empty() && f.Fields.empty() && f.Item.empty() && v.is_object()) {
    // The short form: a nested record written as a bare object of members.
    std::map<std::string, DataSchemaField> members;
    // A failure here is dropped, not returned, and f stays as first read: {"note":"free text"}
    // gives an empty field because its value is no object, and {"required":true} keeps its flag.
    // Passing depth on makes short-form members count as one level deeper, just like those under
    // "fields".
    if (DataSchemaMap::Read(v, jd::At::Root("DataSchemaField", depth), members) && !members.empty()) {
      f.Fields = std::move(members);
    }
  }
  return f;
}

Json TemplateToJson(const Template& t) { return base::jsonrec::Write<JsonRules>(t); }

// Applies no size limit of its own; ParseTemplateJSON and ReadTemplateJSON check the size before
// they call it.
base::Result<Template> TemplateFromJson(const Json& v) {
  Template t;
  FV_TRY(jd::ReadRoot<JsonRules>(v, "Template", t));
  return t;
}

std::string TemplateJSON(const Template& t, bool indent) {
  Json j = TemplateToJson(t);
  return indent ? base::JsonIndent(j) : base::JsonCompact(j);
}

base::Result<Template> ParseTemplateJSON(std::string_view text) {
  // Tested ahead of parsing, so an oversized text costs no parse and gets the template's own size
  // error. A text of exactly the limit passes.
  if (text.size() > kMaxTemplatePayloadBytes) return errTemplatePayloadTooLarge();
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxTemplatePayloadBytes));
  return TemplateFromJson(v);
}

base::Result<Template> ReadTemplateJSON(const Json& v) {
  // Measures the value as compact text, so whitespace in the text it was parsed from doesn't count
  // towards the limit.
  if (base::JsonCompactSize(v) > kMaxTemplatePayloadBytes) return errTemplatePayloadTooLarge();
  return TemplateFromJson(v);
}

base::Result<DataSchemaField> ParseDataSchemaFieldJSON(std::string_view text) {
  FV_ASSIGN_OR_RETURN(Json v, base::ParseJson(text, kMaxTemplatePayloadBytes));
  // The outermost field is depth 0, so 64 further levels may nest inside it.
  return DataSchemaFieldFromJson(v, 0);
}

std::string DataSchemaFieldJSON(const DataSchemaField& f) {
  return base::JsonCompact(DataSchemaFieldToJson(f));
}

}  // namespace folivant::tmpl
