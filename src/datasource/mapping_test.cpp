/*
 * Checks how records are rebuilt under a mapping, which field paths a template yields and in what
 * order, and how columns are matched to those paths. Records are compared as compact JSON text,
 * and one small template built by hand serves both the field listing and the automatic mapping
 * tests.
 */
#include "datasource/mapping.h"

#include <gtest/gtest.h>

#include "base/json_value.h"
#include "base/value_json.h"
#include "template/template.h"

namespace folivant::datasource {
namespace {

// Compact text makes nesting visible in one string, but it also makes the comparison exact: key
// order counts, and the number 5.0 has to come out as 5.
std::string jsonOf(const base::Record& r) {
  return base::JsonCompact(base::JsonFromValue(base::Value(r)));
}

TEST(ApplyMapping, Cases) {
  struct Case {
    const char* name;
    base::Record record;
    FieldMapping mapping;
    const char* want;
  } cases[] = {
      {"nested targets",
       {{"Name", "Ann"}, {"City", "Oslo"}, {"Zip", "0150"}},
       {{"Name", "customer.name"}, {"City", "customer.city"}},
       R"({"City":"Oslo","Name":"Ann","Zip":"0150","customer":{"city":"Oslo","name":"Ann"}})"},
      {"dotted column nests without mapping",
       {{"order.total", 5.0}},
       {},
       R"({"order":{"total":5}})"},
      {"blank target, missing column, trimmed target",
       {{"a", 1.0}, {"b", 2.0}},
       {{"a", "  "}, {"missing", "x"}, {"b", " t.u "}},
       R"({"a":1,"b":2,"t":{"u":2}})"},
      {"text replaced by nested record",
       {{"customer", "Ann"}, {"n", "N"}},
       {{"n", "customer.name"}},
       R"({"customer":{"name":"N"},"n":"N"})"},
      {"longer path replaces the shorter",
       {{"x", "X"}, {"y", "Y"}},
       {{"x", "c.name"}, {"y", "c"}},
       R"({"c":{"name":"X"},"x":"X","y":"Y"})"},
      {"double dot nests under the empty key",
       {{"v", 1.0}},
       {{"v", "a..b"}},
       R"({"a":{"":{"b":1}},"v":1})"},
      {"same target: the column sorting last wins",
       {{"p", 1.0}, {"q", 2.0}},
       {{"q", "t"}, {"p", "t"}},
       R"({"p":1,"q":2,"t":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The copy shows that ApplyMapping leaves its input alone, including where a nested target
    // replaces a text value in the result.
    base::Record before = c.record;
    EXPECT_EQ(jsonOf(ApplyMapping(c.record, c.mapping)), c.want);
    EXPECT_EQ(c.record, before);
  }
}

// Combines an object nested two levels deep, an array with an item field, and bound tables, so
// that each source of paths except placeholders and conditions is covered.
tmpl::Template schemaTemplate() {
  tmpl::Template t;
  tmpl::DataSchemaField city;
  tmpl::DataSchemaField address;
  address.Fields["city"] = city;
  tmpl::DataSchemaField customer;
  customer.Fields["name"] = tmpl::DataSchemaField{};
  customer.Fields["address"] = address;
  tmpl::DataSchemaField items;
  items.Type = "array";
  items.Item["qty"] = tmpl::DataSchemaField{};
  // Added before "customer" on purpose of order: the expected list still starts with "customer",
  // because schema names are walked sorted.
  t.DataSchema["items"] = items;
  t.DataSchema["customer"] = customer;

  models::Page page;
  models::Element table;
  table.Binding = models::Binding{"lines", "array", ""};
  table.Columns.push_back(models::TableColumn{"SKU", "sku", 10, ""});
  table.Columns.push_back(models::TableColumn{"Qty", "qty", 10, ""});
  // The same table twice must not repeat "lines" or its columns, and the element without a binding
  // must add nothing.
  models::Element again = table;
  models::Element unbound;
  page.Elements = {table, again, unbound};
  t.Pages.push_back(page);
  return t;
}

TEST(TemplateFields, SchemaThenBindings) {
  // Parents come before their children, and "address" with its "city" before "name". The table
  // paths follow the schema's.
  EXPECT_EQ(TemplateFields(schemaTemplate()),
            (std::vector<std::string>{"customer", "customer.address", "customer.address.city",
                                      "customer.name", "items", "items.qty", "lines", "lines.sku",
                                      "lines.qty"}));
}

TEST(AutoMap, WholePathThenLastPiece) {
  // "Customer Name" matches the whole path "customer.name", while "NAME" matches only its last
  // piece. For "qty" both "items.qty" and "lines.qty" qualify, and the schema's path wins because
  // it is listed first. "Unrelated" gets no entry at all.
  FieldMapping m = AutoMap({"Customer Name", "NAME", "qty", "Unrelated"}, schemaTemplate());
  EXPECT_EQ(m, (FieldMapping{{"Customer Name", "customer.name"},
                             {"NAME", "customer.name"},
                             {"qty", "items.qty"}}));
  // The last-piece index keeps the first field with a key; the whole-path
  // index the last.
  EXPECT_EQ(AutoMapFields({"name"}, {"a.name", "b.name"}), (FieldMapping{{"name", "a.name"}}));
  // A bare column is the customer's where the company has a field of the
  // same name before it (the invoices' sender block comes first); a whole
  // path still maps where it says.
  EXPECT_EQ(AutoMapFields({"City", "Postcode", "Company Name", "Phone", "Website"},
                          {"company.name", "company.city", "company.postcode", "company.phone", "company.website",
                           "customer.name", "customer.postcode", "customer.city", "customerx.phone"}),
            (FieldMapping{{"City", "customer.city"},
                          {"Postcode", "customer.postcode"},
                          {"Company Name", "company.name"},
                          {"Phone", "company.phone"},
                          {"Website", "company.website"}}));
}

}  // namespace
}  // namespace folivant::datasource
