/*
 * Checks how a batch turns patterns and records into output names, mostly with tables of input and
 * expected text run through one loop. The stages are tested apart: cleaning a name, filling
 * placeholders from a record, following dotted keys, and keeping names distinct within a batch.
 * The pattern cases run the first three stages together, so a change to cleaning or key lookup can
 * break them too.
 */
#include <gtest/gtest.h>

#include "export/batch.h"

namespace folivant::batchexport {
namespace {

// Wraps one value in a one-key map; nesting the calls builds the levels a dotted path walks
// through.
base::Record nested(std::string key, base::Value v) {
  base::ValueMap m;
  m.emplace(std::move(key), std::move(v));
  return m;
}

// Only the last path element survives, and a run of refused bytes gives one underscore: the nine
// UTF-8 bytes before ".pdf" become a single "_". A bare "C:" leaves nothing after its volume,
// which counts as a lone separator and so gives "_".
TEST(SanitizeFilenameTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"   ", ""},
      {"Annual Report", "Annual Report"},
      {"Müller & Co", "M_ller _ Co"},
      {"12/05/24", "24"},
      {"a\\b\\c.pdf", "c.pdf"},
      {"dir/", "dir"},
      {"C:report", "report"},
      {"C:", "_"},
      {"\\\\server\\share", "_"},
      {"\\\\server\\share\\x.pdf", "x.pdf"},
      {"///", "_"},
      {"1e+06", "1e_06"},
      {"<nil>", "_nil_"},
      {" ..hidden. ", "hidden"},
      {"...", ""},
      {"a\tb", "a_b"},
      {"日本語.pdf", "_.pdf"},
      {"x\xff\xfey", "x_y"},
      {"keep_this-1.2 ok", "keep_this-1.2 ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitizeFilename(c.in), c.want);
  }
}

// Cleaning follows substitution, so slashes inside a value cut the name: "12/05/24" leaves "24".
// In "{{{name}}}" the match ends at the first "}}", giving "a}" and then "a_.pdf".
TEST(ResolveFilenameTest, Table) {
  base::Record record = {
      {"customer", base::Value(nested("name", base::Value("Müller & Co")))},
      {"million", base::Value(1000000.0)},
      {"small", base::Value(2.5e-05)},
      {"count", base::Value(int64_t{42})},
      {"paid", base::Value(true)},
      {"none", base::Value()},
      {"date", base::Value("12/05/24")},
      {"list", base::Value(base::ValueList{base::Value(1.0), base::Value("b")})},
      {"name", base::Value("a")},
  };
  struct Case {
    const char* pattern;
    const char* templateName;
    int64_t n;
    const char* want;
  } cases[] = {
      {"", "Offer", 1, "Offer-1.pdf"},
      {"  ", "Offer", 2, "Offer-2.pdf"},
      {"", "", 1, "document-1.pdf"},
      {"", "Q1/Report?", 3, "Report_-3.pdf"},
      {"{{customer.name}}", "T", 1, "M_ller _ Co.pdf"},
      {"Invoice-{{ INDEX }}", "T", 3, "Invoice-3.pdf"},
      {"{{index}}-{{Index}}", "T", 7, "7-7.pdf"},
      {"{{million}}", "T", 1, "1e_06.pdf"},
      {"{{small}}", "T", 1, "2.5e-05.pdf"},
      {"{{count}}", "T", 1, "42.pdf"},
      {"{{paid}}", "T", 1, "true.pdf"},
      {"{{none}}", "T", 1, "_nil_.pdf"},
      {"{{date}}", "T", 1, "24.pdf"},
      {"{{list}}", "T", 1, "_1 b_.pdf"},
      {"{{missing}}", "T", 4, "document-4.pdf"},
      {"{{customer.name.first}}", "T", 5, "document-5.pdf"},
      {"{{name.x}}", "T", 6, "document-6.pdf"},
      {"report.PDF", "T", 1, "report.PDF"},
      {"report", "T", 1, "report.pdf"},
      {"{{{name}}}", "T", 1, "a_.pdf"},
      {"{{}}{{name}", "T", 1, "_name_.pdf"},
      {"{{ name }}.pdf", "T", 1, "a.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(resolveFilename(c.pattern, c.templateName, record, c.n), c.want);
  }
}

TEST(LookupTest, DottedPaths) {
  base::Record record = {
      {"a", base::Value(nested("b", base::Value(nested("c", base::Value("deep")))))},
      {"n", base::Value()},
      {"s", base::Value("x")},
  };
  EXPECT_EQ(lookup(record, "a.b.c"), base::Value("deep"));
  // An empty optional never equals a value, so this fails if the null were treated as a missing
  // key.
  EXPECT_EQ(lookup(record, "n"), base::Value());  // null is found
  EXPECT_FALSE(lookup(record, "a.x"));
  // The path goes on past a text, which has no keys to descend into.
  EXPECT_FALSE(lookup(record, "s.length"));
  EXPECT_FALSE(lookup(record, "a.b.c.d"));
  EXPECT_FALSE(lookup(record, ""));
  EXPECT_TRUE(lookup(record, "a.b")->kind() == base::Value::Kind::Map);
}

// A repeat counts up from its own name's counter and skips taken results: with "a-1.pdf" already
// handed out, the second "a.pdf" tries 1, then gets "a-2.pdf".
TEST(UniqueNamesTest, SuffixedNamesNeverCollide) {
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> want;
  } cases[] = {
      {"three alike", {"a.pdf", "a.pdf", "a.pdf"}, {"a.pdf", "a-1.pdf", "a-2.pdf"}},
      {"suffix taken later", {"a.pdf", "a.pdf", "a-1.pdf"}, {"a.pdf", "a-1.pdf", "a-1-1.pdf"}},
      {"suffix taken first", {"a-1.pdf", "a.pdf", "a.pdf"}, {"a-1.pdf", "a.pdf", "a-2.pdf"}},
      {"no extension", {"doc", "doc"}, {"doc", "doc-1"}},
      {"case differs", {"A.pdf", "a.pdf"}, {"A.pdf", "a.pdf"}},
      {"dotted stem", {"v1.2.pdf", "v1.2.pdf"}, {"v1.2.pdf", "v1.2-1.pdf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueNames names;
    std::vector<std::string> got;
    for (const auto& n : c.in) got.push_back(names.Take(n));
    EXPECT_EQ(got, c.want);
    // Read back in the order they were handed out.
    std::vector<std::string> kept;
    // The view points into the object's own buffer, so each name is copied out.
    names.ForEach([&](std::string_view n) { kept.emplace_back(n); });
    EXPECT_EQ(kept, c.want);
  }
}

}  // namespace
}  // namespace folivant::batchexport
