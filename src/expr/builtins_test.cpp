/*
 * Runs expression texts through Parse and Eval and compares the resulting text, value kind or
 * error message with tables of expected results. The record tests go through run(), which turns
 * success and failure alike into one string. Tests of notes hang an EvalNotes on the scope and
 * evaluate directly, since run() has no way to return what was collected. The later tests build
 * their own records, from numbers written with their source text up to whole invoices, whose
 * subtotal, tax and total are nested expressions checked as printed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "expr/expr.h"

namespace folivant::expr {
namespace {

using base::ValueList;
using base::ValueMap;

// Gives the text of the result, or "error: " and the message whether parsing or evaluation failed,
// so a table can expect either in the same column. The text hides the kind of the value: a number
// 1 and a string "1" look alike here, which is why KindsAreKept evaluates for itself.
std::string run(std::string_view text, const base::Record* data, std::string_view tag = "en") {
  auto node = Parse(text);
  if (!node) return "error: " + node.error().Message();
  // The tag picks the locale of the scope. Under the default "en" the cases below expect pounds
  // and day-first dates: 2024-03-05 prints as 05/03/2024.
  auto v = (*node)->Eval(NewScope(data, tag));
  if (!v) return "error: " + v.error().Message();
  return v->String();
}

class BuiltinsTest : public ::testing::Test {
 protected:
  // The lines of "items" take the different ways through the field mode of the aggregates: a
  // number, a numeric text, a blank amount, a line without the field, and an element that is no
  // map. Only the first two add to a sum of "amount", 10 + 5 = 15. In "bad" the second amount is a
  // word, which fails the whole sum instead of being skipped.
  base::Record rec{
      {"items", ValueList{ValueMap{{"amount", 10}}, ValueMap{{"amount", "5"}}, ValueMap{{"amount", " "}},
                          ValueMap{{"other", 1}}, 3}},
      {"bad", ValueList{ValueMap{{"amount", 10}}, ValueMap{{"amount", "x"}}}},
      {"nums", ValueList{1, 2, 3}},
      {"texts", ValueList{"a", "b"}},
      {"tags", ValueList{"red", "blue"}},
      {"reddish", ValueList{"reddish"}},
      {"a", 1},
      {"b", "2"},
      {"c", true},
      {"d", ValueList{3, "4", ValueList{1, 2}}},
      {"rec", ValueMap{{"x", 1}, {"y", 2}}},
      {"nothing", nullptr},
      {"qty", 0},
      {"totals", ValueMap{{"total", 1234.5}, {"tax_rate", 0.256}}},
      {"when", "2024-03-05"},
      {"nan", std::nan("")},
      {"comma", "1,234"},
  };
};

// Expected texts for calls that succeed. Changing a value in the fixture's record changes several
// of these results, because the cases share it.
TEST_F(BuiltinsTest, Results) {
  struct Case {
    const char* in;
    const char* want;
  };
  // Some results follow from the choice of mode or argument. sum(nums, '5') is a list and a
  // string, so '5' is a field name; the elements are no maps and nothing is left to add.
  // number(1.5, 0.9) truncates the decimals to 0 and prints 2, and number(2.5, -3) clamps them to
  // 0 and prints 3. round(1, 'x') keeps 0 digits. contains() compares whole elements of a list, so
  // 'red' is not found in "reddish", but searches inside a text. The calls to nosuchfunction()
  // stand in arguments that are not evaluated.
  const Case cases[] = {
      // aggregates
      {"sum(items, 'amount')", "15"},
      {"sum(nums, '5')", "0"},
      {"sum(a, b, c, d)", "13"},
      {"sum(a, nothing, rec)", "1"},
      {"avg(1, 2)", "1.5"},
      {"min(3, 1, 2)", "1"},
      {"max('10', 9)", "10"},
      {"min(0, -0)", "-0"},
      {"max(-0, 0)", "0"},
      {"sum(nums)", "6"},
      {"SUM(nums)", "6"},
      // count, len
      {"count(null)", "0"},
      {"count('abc')", "1"},
      {"count(nums)", "3"},
      {"count(rec)", "2"},
      {"len('h\xC3\xA9llo')", "5"},
      {"len(12.50)", "4"},
      {"len(null)", "0"},
      {"len(nums)", "3"},
      // rounding
      {"round(1234.5678, 2)", "1234.57"},
      {"round(1250, -2)", "1300"},
      {"round(1, 'x')", "1"},
      {"round(2.5)", "3"},
      {"round(-2.5)", "-3"},
      // On the decimal value, halves away from zero: 1.005 and 72.335 are
      // just below their halves in binary.
      {"round(1.005, 2)", "1.01"},
      {"round(-1.005, 2)", "-1.01"},
      {"round(314.5 * 23 / 100, 2)", "72.34"},
      {"round(2.675, 2)", "2.68"},
      {"round(999.995, 2)", "1000"},
      {"round(0.004, 2)", "0"},
      {"round(0.005, 2)", "0.01"},
      {"round(1.25, 5)", "1.25"},
      {"round(-0.4)", "-0"},
      {"floor(-1.5)", "-2"},
      {"ceil(-1.5)", "-1"},
      {"ceil(0 - 0.5)", "-0"},
      {"abs('-3')", "3"},
      // text
      {"upper('stra\xC3\x9F" "e')", "STRA\xC3\x9F" "E"},
      {"lower('\xC3\x84RGER')", "\xC3\xA4rger"},
      {"trim('  a  ')", "a"},
      {"concat('a', 1, true, null)", "a1true"},
      {"concat()", ""},
      {"contains('Hello', 'ell')", "true"},
      {"contains(tags, 'red')", "true"},
      {"contains(reddish, 'red')", "false"},
      {"contains('abc', '')", "true"},
      // choice
      {"if(qty > 0, 'yes')", ""},
      {"if(qty == 0, 'yes', 'no')", "yes"},
      {"if(true, 1, nosuchfunction())", "1"},
      {"default(null, '  ', 'x')", "x"},
      {"default(0, 5)", "0"},
      {"default(nothing, x)", ""},
      {"default('a', nosuchfunction())", "a"},
      // formatting
      {"number('abc')", ""},
      {"currency('abc')", ""},
      {"percent('abc')", ""},
      {"number(1.5, 0.9)", "2"},
      {"number(0.5, 0)", "1"},
      {"number(1234.5)", "1,234.50"},
      {"number(12345678, 0)", "12,345,678"},
      {"number(2.5, -3)", "3"},
      {"number(1.005, 2)", "1.01"},
      {"currency(314.5 * 23 / 100)", "\xC2\xA3" "72.34"},
      {"currency(-0.125)", "-\xC2\xA3" "0.13"},
      {"percent(0.125)", "12.5%"},  // the rate as given
      {"percent(0.125, 0)", "13%"},
      {"percent(1 / 3)", "33.3333333333%"},
      {"number(12345678901234567890, 0)", "12,345,678,901,234,567,890"},
      {"sum(items, 'amount', 0)", "15"},
      {"currency(totals.total)", "\xC2\xA3" "1,234.50"},
      {"currency(5, 'USD')", "USD5.00"},
      {"currency(5, '', 0)", "\xC2\xA3" "5"},
      {"currency(5, '', 'x')", "\xC2\xA3" "5.00"},
      {"percent(totals.tax_rate, 1)", "25.6%"},
      {"percent(0.5)", "50%"},
      {"date('')", ""},
      {"date('   ')", ""},
      {"date('not a date')", "not a date"},
      {"date(when)", "05/03/2024"},
      {"date(when, 'long')", "5 March 2024"},
      {"date(when, 'iso')", "2024-03-05"},
      {"date('03/04/2024', 'iso')", "2024-04-03"},
  };
  for (const Case& c : cases) {
    // The cases share one EXPECT line, so the trace is what tells which expression failed.
    SCOPED_TRACE(c.in);
    EXPECT_EQ(run(c.in, &rec), c.want);
  }
}

// Messages are compared in full, so rewording an error in the built-ins means changing it here
// too.
TEST_F(BuiltinsTest, Errors) {
  struct Case {
    const char* in;
    const char* want;
  };
  // An error in an argument is passed on, not taken for a missing value: default(1 / 0, 2) fails
  // although a second argument is there. The count cases with 1 / 0 tell the order of the checks
  // apart, since evaluating first would give "division by zero".
  const Case cases[] = {
      {"if(1)", "if() takes 2 or 3 arguments"},
      {"if(1, 2, 3, 4)", "if() takes 2 or 3 arguments"},
      {"default()", "default() takes at least one argument"},
      {"sum()", "sum() takes at least one argument"},
      {"avg()", "avg() takes at least one argument"},
      {"min()", "min() takes at least one argument"},
      {"max()", "max() takes at least one argument"},
      {"count()", "count() takes exactly one argument"},
      {"count(1, 2)", "count() takes exactly one argument"},
      {"round()", "round() takes 1 or 2 arguments"},
      {"round('abc')", "round() needs a number"},
      {"floor('x')", "expected a number"},
      {"floor()", "expected exactly one argument"},
      {"ceil(1, 2)", "expected exactly one argument"},
      {"abs()", "expected exactly one argument"},
      {"upper()", "expected exactly one argument"},
      {"lower(1, 2)", "expected exactly one argument"},
      {"trim()", "expected exactly one argument"},
      {"len()", "len() takes exactly one argument"},
      {"contains('a')", "contains() takes exactly two arguments"},
      {"number()", "number() takes 1 or 2 arguments"},
      {"currency(1, 2, 3, 4)", "currency() takes 1 to 3 arguments"},
      {"percent()", "percent() takes 1 or 2 arguments"},
      {"date()", "date() takes 1 or 2 arguments"},
      {"default(1 / 0, 2)", "division by zero"},
      {"default(null, 1 / 0)", "division by zero"},
      {"concat('a', -'b')", "cannot negate \"b\""},
      // An amount from the data that is not a number is never left out of a sum.
      {"avg(texts)", "avg() met \"a\", not a number"},
      {"sum(bad, 'amount')", "sum() met \"x\", not a number"},
      {"sum(items, 'amount', 'x')", "sum() needs whole decimals"},
      // The count is checked before any argument is evaluated.
      {"count(1 / 0, 2)", "count() takes exactly one argument"},
      {"date(1, 2, 1 / 0)", "date() takes 1 or 2 arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // run() puts the prefix before the message, so the table holds the bare message.
    EXPECT_EQ(run(c.in, &rec), std::string("error: ") + c.want);
  }
}

TEST_F(BuiltinsTest, KindsAreKept) {
  // Hands back the value itself so that its kind can be compared. The result is dereferenced
  // without a check, so the expressions passed in must evaluate without an error.
  auto eval = [&](std::string_view text) {
    auto node = Parse(text);
    EXPECT_TRUE(node.has_value());
    return *(*node)->Eval(NewScope(&rec, "en"));
  };
  EXPECT_EQ(eval("if(true, 1)").Kind, KindNumber);
  // The text of 0 is "0", which is not blank, so default() returns its first argument unchanged,
  // still a number.
  EXPECT_EQ(eval("default(0, 5)").Kind, KindNumber);
  // With a false condition and no third argument if() gives an empty string, not null.
  EXPECT_EQ(eval("if(false, 1)").Kind, KindString);
  EXPECT_EQ(eval("contains('a', 'a')").Kind, KindBool);
  // NaN wins wherever it stands: min goes from 1 to NaN, and comparing NaN with 2 keeps NaN. The
  // two lines put it in the middle and at the front.
  EXPECT_TRUE(eval("min(1, nan, 2)").Num.IsNaN());
  EXPECT_TRUE(eval("max(nan, 1)").Num.IsNaN());
}

// The same record and expressions under different tags, so that separators, currency, digits and
// date order can come from nowhere but the scope's locale.
TEST_F(BuiltinsTest, FormattingFollowsTheScopeLocale) {
  struct Case {
    const char* tag;
    const char* in;
    const char* want;
  };
  // The yen case expects no decimals because currency() without a third argument takes the
  // locale's own digit count. The text '03/04/2024' is read as March 4 under en-US, while the "en"
  // case in Results reads it as 3 April.
  const Case cases[] = {
      {"de-DE", "currency(totals.total)", "1.234,50\u00A0\u20AC"},
      {"fr-CH", "currency(totals.total)", "1\u202F" "234.50\u00A0CHF"},
      {"ja-JP", "currency(totals.total)", "\u00A5" "1,235"},  // half away from zero
      {"en-IN", "number(12345678, 0)", "1,23,45,678"},
      {"de-DE", "percent(totals.tax_rate, 1)", "25,6\u00A0%"},
      {"de-DE", "percent(0.055)", "5,5\u00A0%"},
      // "1,234" could be 1.234 or 1234: no regional format decides it.
      {"de-DE", "currency(comma)",
       "error: currency() met \"1,234\", which could be 1.234 or 1234: set the source's numberFormat "
       "(\"plain\" or a regional format such as \"de-DE\") to say which"},
      {"en-GB", "currency(comma)",
       "error: currency() met \"1,234\", which could be 1.234 or 1234: set the source's numberFormat "
       "(\"plain\" or a regional format such as \"de-DE\") to say which"},
      {"en-US", "date('03/04/2024', 'long')", "March 4, 2024"},
      {"de-DE", "date(when, 'long')", "5. M\u00E4rz 2024"},
  };
  for (const Case& c : cases) {
    // The tag belongs in the trace because one expression appears under several tags.
    SCOPED_TRACE(std::string(c.tag) + " " + c.in);
    EXPECT_EQ(run(c.in, &rec, c.tag), c.want);
  }
}

// quantity() prints a number with the digits it has and the regional
// format's decimal separator, never grouped, padded or rounded; what is not
// plainly one number prints as written.
TEST(QuantityTest, OwnDigitsInTheRegionalFormat) {
  // Each field takes another way through quantity(). "cell", "comma" and "declared" are numbers
  // that carry their source text, so the reading made at the source decides: "declared" prints
  // 2125. "either" has the same text as a bare string, with nothing to say which number is meant,
  // and so fails. "long" is a string whose 18 decimals must come through whole.
  const base::Record rec{
      {"q", 0.75},
      {"two", 2},
      {"thousand", 1000},
      {"range", "2-3"},
      {"cell", base::Value(1.5, "1.50")},  // a CSV cell keeps its trailing zero
      {"comma", base::Value(0.75, "0,75")},
      {"tiny", 1e-7},
      {"long", "0.123456789012345678"},
      {"none", nullptr},
      {"yes", true},
      {"either", "2.125"},
      {"declared", base::Value(2125.0, "2.125", "2125")},  // a source declared a decimal comma
  };
  struct Case {
    const char* in;
    // Expected under en-GB; the next field is the same expression under de-DE. Where both are
    // equal, the value has no decimal separator to swap, or is not printed as a number.
    const char* en;
    const char* de;
  };
  const Case cases[] = {
      {"quantity(q)", "0.75", "0,75"},
      {"quantity(two)", "2", "2"},
      {"quantity(thousand)", "1000", "1000"},
      {"quantity(range)", "2-3", "2-3"},
      {"quantity(cell)", "1.50", "1,50"},
      {"quantity(comma)", "0.75", "0,75"},
      {"quantity(tiny)", "0.0000001", "0,0000001"},
      {"quantity(long)", "0.123456789012345678", "0,123456789012345678"},
      {"quantity(0.1 + 0.2)", "0.3", "0,3"},
      {"quantity(none)", "", ""},
      {"quantity(yes)", "true", "true"},
      {"quantity('approx. 4')", "approx. 4", "approx. 4"},
      {"quantity(declared)", "2125", "2125"},
      {"quantity(either)",
       "error: quantity() met \"2.125\", which could be 2.125 or 2125: set the source's numberFormat (\"plain\" or a "
       "regional format such as \"de-DE\") to say which",
       "error: quantity() met \"2.125\", which could be 2.125 or 2125: set the source's numberFormat (\"plain\" or a "
       "regional format such as \"de-DE\") to say which"},
      {"quantity()", "error: quantity() takes exactly one argument", "error: quantity() takes exactly one argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(run(c.in, &rec, "en-GB"), c.en);
    EXPECT_EQ(run(c.in, &rec, "de-DE"), c.de);
  }
  // A third locale with a decimal comma, so the result is not tied to German alone.
  EXPECT_EQ(run("quantity(q)", &rec, "hu-HU"), "0,75");
}

// A number or boolean read from a text (a CSV or XLSX cell) prints as that
// text and computes as its number or truth.
TEST(SourceTextTest, PrintedAsWrittenComputedAsNumber) {
  // The number or boolean comes first and the text of the cell second. "ref" has more digits than
  // a double holds exactly, so printing it right depends on the text being kept. "sent" is false
  // with a text that is not empty, which shows whether a condition looks at the truth value or at
  // the text.
  const base::Record rec{
      {"phone", base::Value(442079460321.0, "+44 20 7946 0321")},
      {"ref", base::Value(12345678901234567890.0, "12345678901234567890")},
      {"amount", base::Value(1234.5, "1.234,50")},
      {"zip", base::Value(11455.0, "114 55")},
      {"list", ValueList{base::Value(1000.0, "1E3"), 2}},
      {"paid", base::Value(true, "Yes")},
      {"sent", base::Value(false, "FALSE")},
  };
  struct Case {
    const char* in;
    const char* want;
  };
  // Printing, joining and len() use the text: len(zip) counts the six characters of "114 55".
  // Arithmetic uses the number and its result no longer prints as the cell did: zip + 1 is 11456.
  // sum(list) adds 1000 and 2, although the first prints as 1E3.
  const Case cases[] = {
      {"phone", "+44 20 7946 0321"},
      {"ref", "12345678901234567890"},
      {"zip", "114 55"},
      {"default(zip, 'x')", "114 55"},
      {"if(true, zip)", "114 55"},
      {"concat('Tel. ', phone)", "Tel. +44 20 7946 0321"},
      {"zip + ' Stockholm'", "114 55 Stockholm"},
      {"list", "1E3, 2"},
      {"len(zip)", "6"},
      {"zip + 1", "11456"},
      {"-zip", "-11455"},
      {"amount * 2", "2469"},
      {"amount == 1234.5", "true"},
      {"amount > 1000", "true"},
      {"number(amount)", "1,234.50"},
      {"currency(amount)", "\xC2\xA3" "1,234.50"},
      {"sum(list)", "1002"},
      {"round(amount)", "1235"},
      {"paid", "Yes"},
      {"sent", "FALSE"},
      {"concat(paid, '/', sent)", "Yes/FALSE"},
      {"if(paid, 'paid', 'open')", "paid"},
      {"if(sent, 'sent', 'kept')", "kept"},
      {"paid == true", "true"},
      {"sent == false", "true"},
      {"!paid", "false"},
      {"paid && !sent", "true"},
      // A truth word from a cell is no number: "+" joins texts, as it does
      // for the JSON string "Yes".
      {"paid + 1", "Yes1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(run(c.in, &rec, "en-GB"), c.want);
  }
}

// What an evaluation notes for a caller that collects: values that do not
// read as numbers where one is needed (named by their path, list elements
// counted from 1), and bare placeholder paths the record lacks.
TEST(EvalNotesTest, NotNumbersAndMissingFields) {
  const base::Record rec{
      {"items", ValueList{ValueMap{{"amount", 10}}, ValueMap{{"amount", "abc"}}, ValueMap{{"amount", ""}},
                          ValueMap{{"amount", nullptr}}}},
      {"tax", "twenty"},
      {"price", "n/a"},
      {"blank", "  "},
      {"ok", 5},
  };
  struct Case {
    const char* in;
    // The path the note must name. It is empty when the value is a literal, as with 'x' in (ok -
    // 'x') + 1, since a literal has no path.
    const char* field;
    const char* value;
    const char* use;
    // Whether evaluation must also return an error, besides leaving the note.
    bool fails;
  };
  const Case cases[] = {
      {"sum(items, 'amount')", "items[2].amount", "abc", "sum", true},
      {"currency(price)", "price", "n/a", "currency", true},
      {"number(price, 2)", "price", "n/a", "number", true},
      {"percent(tax)", "tax", "twenty", "percent", true},
      {"tax / 100", "tax", "twenty", "/", true},
      {"100 * tax", "tax", "twenty", "*", true},
      {"ok + 1 - tax", "tax", "twenty", "-", true},
      {"(ok - 'x') + 1", "", "x", "-", true},
      {"round(tax, 2)", "tax", "twenty", "round", true},
      {"-tax", "tax", "twenty", "-", true},
      {"max(ok, tax)", "tax", "twenty", "max", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // A new object for each case, because notes are appended and the count is checked below. The
    // scope holds just a pointer to it, so it has to live until the evaluation is done.
    EvalNotes notes;
    Scope scope = NewScope(&rec, "en");
    scope.Notes = &notes;
    auto node = Parse(c.in);
    ASSERT_TRUE(node.has_value());
    auto v = (*node)->Eval(scope);
    EXPECT_EQ(!v.has_value(), c.fails);
    // Exactly one note: an outer operator that receives the error passes it on without noting the
    // value again. The assertion stops the test here because element 0 is read next.
    ASSERT_EQ(notes.notNumbers.size(), 1u);
    EXPECT_EQ(notes.notNumbers[0].field, c.field);
    EXPECT_EQ(notes.notNumbers[0].value, c.value);
    EXPECT_EQ(notes.notNumbers[0].use, c.use);
  }
  // Null and blank values are "no value", not a wrong one.
  for (const char* in : {"currency(blank)", "number(nothing)", "sum(items, 'other')", "currency(ok)"}) {
    // formatArg calls noteNotANumber before it looks whether the value is blank, so the first two
    // cases depend on that function passing over null and blank values. In the third, lines
    // without "other" go to leftOut, not to notNumbers.
    EvalNotes notes;
    Scope scope = NewScope(&rec, "en");
    scope.Notes = &notes;
    (void)(*Parse(in))->Eval(scope);
    EXPECT_TRUE(notes.notNumbers.empty()) << in;
  }

  EvalNotes notes;
  Scope scope = NewScope(&rec, "en");
  scope.Notes = &notes;
  // The empty last argument means no fallback. A placeholder the record lacks then stays in the
  // text exactly as written, inner spaces included, while its note holds the bare path.
  RenderResult r = RenderIn("{{ok}} {{ invoice.number }} {{customer.name}}", scope, "");
  EXPECT_EQ(r.text, "5 {{ invoice.number }} {{customer.name}}");
  EXPECT_EQ(notes.missing, (std::vector<std::string>{"invoice.number", "customer.name"}));
  // With a fallback nothing is printed as written, so nothing is missing.
  EvalNotes withFallback;
  // Pointing the scope at a fresh object keeps the two paths noted above out of this check.
  scope.Notes = &withFallback;
  EXPECT_EQ(RenderIn("{{customer.name}}", scope, "-").text, "-");
  EXPECT_TRUE(withFallback.missing.empty());
}

// Aggregates over a list the record lacks, or an empty one, are zero at the
// decimals asked for; a line without the field added is noted, never left
// out in silence.
TEST(AggregateTest, NothingIsZeroAndEmptyLinesAreNoted) {
  // Of the six lines in "items", the second and sixth have an amount. The first, third and fourth
  // have a description but no amount and are noted. The fifth holds nothing but a blank amount, so
  // it counts as an empty line and leaves no note.
  const base::Record rec{
      {"empty", ValueList{}},
      {"blank", ""},
      {"items", ValueList{ValueMap{{"description", "Hosting"}, {"amount", ""}},
                          ValueMap{{"description", "Support"}, {"amount", 50}},
                          ValueMap{{"description", "Setup"}},
                          ValueMap{{"description", "Travel"}, {"amount", nullptr}},
                          ValueMap{{"amount", " "}},
                          ValueMap{{"description", "Licence"}, {"amount", "130"}}}},
  };
  // The list is absent, empty or a blank text. All three end with no numbers collected, and the
  // aggregate returns before it takes the first element or, for avg, divides by the count.
  for (const char* in : {"sum(noitems, 'amount', 2)", "sum(empty, 'amount', 2)", "sum(blank, 'amount', 2)",
                         "avg(noitems, 'amount')", "min(empty, 'amount')", "max(noitems, 'amount', 2)"}) {
    SCOPED_TRACE(in);
    // A plain number prints without padding, so two decimals still give "0"; the formatters tried
    // next write "0.00".
    EXPECT_EQ(run(in, &rec), "0");
  }
  EXPECT_EQ(run("currency(sum(noitems, 'amount', 2))", &rec), "\u00A3" "0.00");
  EXPECT_EQ(run("number(sum(noitems, 'amount', 2) * 1.2, 2)", &rec), "0.00");
  EXPECT_EQ(run("sum(noitems, 'amount', 2) + 5", &rec), "5");

  EvalNotes notes;
  Scope scope = NewScope(&rec, "en");
  // Lines left out are recorded only when the scope has a notes object; without one the sum is the
  // same but silent.
  scope.Notes = &notes;
  auto v = (*Parse("sum(items, 'amount', 2)"))->Eval(scope);
  ASSERT_TRUE(v.has_value());
  // 50 from a number and 130 from a text; the four lines without an amount add nothing.
  EXPECT_EQ(v->String(), "180");
  ASSERT_EQ(notes.leftOut.size(), 3u);
  EXPECT_EQ(notes.leftOut[0].field, "items[1].amount");
  EXPECT_EQ(notes.leftOut[1].field, "items[3].amount");
  EXPECT_EQ(notes.leftOut[2].field, "items[4].amount");
  EXPECT_EQ(notes.leftOut[0].use, "sum");
  EXPECT_TRUE(notes.notNumbers.empty());
}

// The built-in invoices' sums: each line counts as printed (rounded at the
// currency's digits, halves away from zero), the subtotal adds the printed
// lines, the tax is the subtotal times the rate rounded once, the total the
// two added. All of it on the decimal values as written, whether the data
// holds numbers or texts.
TEST(InvoiceSumsTest, AddUpOnPaper) {
  struct Case {
    const char* name;
    std::vector<base::Value> amounts;
    base::Value rate;
    const char* subtotal;
    const char* tax;
    const char* total;
    const char* printedRate;
  };
  // The first case shows why lines are rounded before adding: 1.005 becomes 1.01 three times,
  // 3.03, where rounding the sum 3.015 would give 3.02. "tax of the sum" shows why tax is taken
  // once: 23 % of 137.50 is 31.625, printed 31.63, while rounding the tax of each line would add
  // up to 31.62.
  const Case cases[] = {
      // Texts a source declared plain ("1.005" alone could be 1005).
      {"three half cents as texts", {base::Value(1.005, "1.005", "1.005"), base::Value(1.005, "1.005", "1.005"),
                                     base::Value(1.005, "1.005", "1.005")}, 0, "3.03", "0.00", "3.03", "0%"},
      {"three half cents as numbers", {1.005, 1.005, 1.005}, 0, "3.03", "0.00", "3.03", "0%"},
      {"tax of the sum", {120.0, 0.88, 9.95, 6.67}, 23, "137.50", "31.63", "169.13", "23%"},
      {"tax of the sum, texts", {"120.0", "0.88", "9.95", "6.67"}, 23, "137.50", "31.63", "169.13", "23%"},
      {"0.1 + 0.2", {0.1, 0.2}, 0, "0.30", "0.00", "0.30", "0%"},
      {"2.675", {2.675}, 0, "2.68", "0.00", "2.68", "0%"},
      {"just below a half", {1.0049999}, 0, "1.00", "0.00", "1.00", "0%"},
      {"10.075", {10.075}, 0, "10.08", "0.00", "10.08", "0%"},
      {"0.285 at 100 %", {0.285}, 100, "0.29", "0.29", "0.58", "100%"},
      {"1.45 at 10 %", {1.45}, 10, "1.45", "0.15", "1.60", "10%"},
      {"1.15 at 50 %", {"1.15"}, 50, "1.15", "0.58", "1.73", "50%"},
      {"4.35 at 50 %", {4.35}, 50, "4.35", "2.18", "6.53", "50%"},
      {"3 x 0.70 at 5 %", {0.7, 0.7, 0.7}, 5, "2.10", "0.11", "2.21", "5%"},
      {"314.50 at 23 %", {314.5}, 23, "314.50", "72.34", "386.84", "23%"},
      {"half rate", {0.1, 0.1, 0.1}, 2.5, "0.30", "0.01", "0.31", "2.5%"},
      {"rate 5.5 as text", {"100"}, "5.5", "100.00", "5.50", "105.50", "5.5%"},
      {"negative half", {-2.675}, 0, "-2.68", "0.00", "-2.68", "0%"},
      {"large quantities", {1000.0, 10000.0, 25000.0, 1234567890.12}, 20, "1,234,603,890.12",
       "246,920,778.02", "1,481,524,668.14", "20%"},
  };
  const std::string sub = "sum(items, 'amount', 2)";
  // The subtotal is written out again inside the tax, so the tax rests on the rounded lines. The
  // rate is a percentage, hence the division by 100.
  const std::string tax = "round(" + sub + " * invoice.tax_rate / 100, 2)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValueList items;
    for (const base::Value& a : c.amounts) items.push_back(ValueMap{{"amount", a}});
    const base::Record rec{{"items", items}, {"invoice", ValueMap{{"tax_rate", c.rate}}}};
    // As the invoices print them: a zero tax on a negative subtotal is
    // "£0.00", never "-£0.00".
    const std::string pound = "\u00A3";
    // Puts the pound sign after a minus, as currency() does: "-2.68" becomes "-£2.68". The text
    // must not be empty, since its first character is read.
    auto amount = [&](std::string_view s) {
      return s.front() == '-' ? "-" + pound + std::string(s.substr(1)) : pound + std::string(s);
    };
    EXPECT_EQ(run("currency(" + sub + ")", &rec), amount(c.subtotal));
    EXPECT_EQ(run("currency(" + tax + ")", &rec), amount(c.tax));
    // Both parts are already rounded to two decimals, so the total matches what a reader adds up
    // from the printed lines: 137.50 + 31.63 = 169.13.
    EXPECT_EQ(run("currency(" + sub + " + " + tax + ")", &rec), amount(c.total));
    // percent() multiplies by 100 again and, without a decimals argument, prints the rate as
    // given: 5.5 becomes 0.055 and then "5.5%".
    EXPECT_EQ(run("percent(invoice.tax_rate / 100)", &rec), c.printedRate);
  }
}

}  // namespace
}  // namespace folivant::expr
