/*
 * Checks how definitions are validated, rendered, assigned to reset periods and carried through
 * JSON. Most tests walk a table of cases, with SCOPED_TRACE naming the case that failed. The
 * process's time zone is the one state they share: the fixture sets it to UTC once, and the test
 * that switches to Tokyo has to put it back. Times are written as RFC 3339 text and converted by a
 * small helper.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "base/rfc3339.h"
#include "sequence/sequence.h"

namespace folivant::sequence {
namespace {

// Dates are local; every test here runs in UTC.
class DefinitionTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test, not before each one. tzset makes the C library take
  // up the changed TZ.
  static void SetUpTestSuite() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

// Unparsable text is recorded as a failure, and the test goes on with a default time point instead
// of dereferencing an empty result.
base::TimePoint at(const char* rfc3339) {
  auto t = base::ParseRFC3339(rfc3339);
  EXPECT_TRUE(t.has_value()) << rfc3339;
  return t.value_or(base::TimePoint{});
}

// The first definition needs every default and correction: a format of blanks is replaced, and
// Next 3 is raised to Start 10. The second holds usable values, which must survive apart from the
// trimmed name.
TEST_F(DefinitionTest, ValidateNormalises) {
  Definition d;
  d.ID = "  inv-2026_a ";
  d.Format = "   ";
  d.Start = 10;
  d.Next = 3;
  ASSERT_TRUE(d.Validate());
  EXPECT_EQ(d.ID, "inv-2026_a");
  EXPECT_EQ(d.Name, "inv-2026_a");
  EXPECT_EQ(d.Format, "{n:0000}");
  EXPECT_EQ(d.Step, 1);
  EXPECT_EQ(d.Reset, "never");
  EXPECT_EQ(d.Next, 10);

  Definition kept;
  kept.ID = "a";
  kept.Name = "  Invoices ";
  kept.Format = " INV {n} ";
  kept.Step = 5;
  kept.Next = 7;
  ASSERT_TRUE(kept.Validate());
  EXPECT_EQ(kept.Name, "Invoices");
  EXPECT_EQ(kept.Format, " INV {n} ");  // surrounding spaces of a real format stay
  EXPECT_EQ(kept.Step, 5);
  EXPECT_EQ(kept.Next, 7);
}

TEST_F(DefinitionTest, ValidateRejects) {
  // One character over the limit; the 64-character id at the end of this test is the longest that
  // passes.
  const std::string longID(65, 'a');
  struct Case {
    const char* name;
    Definition def;
    const char* message;
  } cases[] = {
      {"leading hyphen", {.ID = "-x"},
       "invalid sequence: id must be 1-64 characters of letters, digits, '-' or '_'"},
      {"empty id", {.ID = "  "},
       "invalid sequence: id must be 1-64 characters of letters, digits, '-' or '_'"},
      {"65 characters", {.ID = longID},
       "invalid sequence: id must be 1-64 characters of letters, digits, '-' or '_'"},
      {"non-ASCII id", {.ID = "rechnung-\xc3\xa4"},
       "invalid sequence: id must be 1-64 characters of letters, digits, '-' or '_'"},
      {"no token", {.ID = "a", .Format = "INV-"},
       "invalid sequence: format must contain a {n} or {n:0000} counter token"},
      {"width not zeros", {.ID = "a", .Format = "{n:5}"},
       "invalid sequence: format must contain a {n} or {n:0000} counter token"},
      {"other word", {.ID = "a", .Format = "{name}"},
       "invalid sequence: format must contain a {n} or {n:0000} counter token"},
      {"empty pad", {.ID = "a", .Format = "{n:}"},
       "invalid sequence: format must contain a {n} or {n:0000} counter token"},
      {"negative step", {.ID = "a", .Step = -1}, "invalid sequence: step must be positive"},
      {"negative start", {.ID = "a", .Start = -1}, "invalid sequence: start must not be negative"},
      {"capital reset", {.ID = "a", .Reset = "Monthly"},
       "invalid sequence: unknown reset policy \"Monthly\""},
  };
  // Cases are taken by non-const reference because Validate modifies the definition.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.def.Validate();
    // Asserted, not expected, because the next lines read the error, which exists only on failure.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Message(), c.message);
    // The message text alone would not show that the sentinel is wrapped, so callers' base::Is
    // test is checked separately.
    EXPECT_TRUE(base::Is(st.error(), ErrInvalidSequence));
  }
  Definition max{.ID = std::string(64, 'z')};
  EXPECT_TRUE(max.Validate());
}

TEST_F(DefinitionTest, Render) {
  const base::TimePoint march = at("2026-03-05T10:00:00Z");
  struct Case {
    std::string format;
    int64_t value;
    std::string want;
  } cases[] = {
      {"{n:0000}", 7, "0007"},
      {"{n:0000}", 12345, "12345"},
      {"{n}", 42, "42"},
      {"{n:" + std::string(25, '0') + "}", 7, std::string(19, '0') + "7"},
      {"INV-{YY}{MM}-{n}", 12, "INV-2603-12"},
      {"{YYYY}/{DD}/{n:00}", 3, "2026/05/03"},
      {"{n:5}-{n}", 9, "{n:5}-9"},
      {"{{n}}", 1, "{1}"},
      {"{yyyy}{N}{n:0a}{", 1, "{yyyy}{N}{n:0a}{"},
      {"{n}{n}", 8, "88"},
      {"{n:00}", 9223372036854775807LL, "9223372036854775807"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    // Validate is deliberately not called: it would refuse formats without a counter token, such
    // as "{yyyy}{N}{n:0a}{", whose verbatim copying is tested here.
    Definition d{.ID = "a", .Format = c.format};
    EXPECT_EQ(d.Render(c.value, march), c.want);
  }
  // The last second of 1999 in UTC; any zone ahead of UTC would already render 2000.
  Definition early{.ID = "a", .Format = "{YYYY}"};
  EXPECT_EQ(early.Render(1, at("1999-12-31T23:59:59Z")), "1999");
}

// At 23:30 UTC the day is still the 5th, so the daily key also depends on the fixture's zone.
// Policies compare by exact case, which is why "Monthly" gives an empty key.
TEST_F(DefinitionTest, PeriodKey) {
  const base::TimePoint t = at("2026-03-05T23:30:00Z");
  struct Case {
    const char* reset;
    const char* key;
  } cases[] = {{"yearly", "2026"}, {"monthly", "2026-03"}, {"daily", "2026-03-05"},
               {"never", ""}, {"", ""}, {"Monthly", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reset);
    Definition d{.ID = "a", .Reset = c.reset};
    EXPECT_EQ(d.periodKey(t), c.key);
  }
}

TEST_F(DefinitionTest, PeriodKeyUsesLocalCalendar) {
  // This changes the zone for the whole process, not just for this test.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  Definition d{.ID = "a", .Format = "{YYYY}-{MM}-{DD}", .Reset = "daily"};
  const base::TimePoint t = at("2026-12-31T20:00:00Z");  // 05:00 on 1 January in Tokyo
  // Nine hours ahead, the time falls in a new day, month and year at once. The key and the
  // rendered date must agree, or numbers would restart on a different day from the one they show.
  EXPECT_EQ(d.periodKey(t), "2027-01-01");
  EXPECT_EQ(d.Render(1, t), "2027-01-01");
  // The suite's setup does not run again, so later tests rely on this. The checks above are
  // EXPECTs, which let a failing test still reach it.
  setenv("TZ", "UTC", 1);
  tzset();
}

// Next is the largest signed 64-bit value, which a double cannot hold exactly, so any detour
// through floating point would break the round trip.
TEST_F(DefinitionTest, JsonRoundTrip) {
  Definition d{.ID = "inv", .Name = "Invoices", .Format = "INV-{n}", .Start = 1, .Step = 2,
               .Next = 9223372036854775807LL, .Reset = "monthly", .LastReset = "2026-03"};
  d.CreatedAt = tmpl::Timestamp::FromTimePoint(at("2026-03-05T10:00:00.5Z"));
  d.UpdatedAt = d.CreatedAt;
  d.Audit.push_back({5, "INV-5", d.CreatedAt, "batch: Offer"});
  // An empty context must leave its key out of the text and still read back as an equal entry.
  d.Audit.push_back({7, "INV-7", d.CreatedAt, ""});
  const std::string text = DefinitionJSON(d);
  EXPECT_EQ(text,
            "{\"id\":\"inv\",\"name\":\"Invoices\",\"format\":\"INV-{n}\",\"start\":1,\"step\":2,"
            "\"next\":9223372036854775807,\"reset\":\"monthly\",\"lastReset\":\"2026-03\","
            "\"createdAt\":\"2026-03-05T10:00:00.5Z\",\"updatedAt\":\"2026-03-05T10:00:00.5Z\","
            "\"audit\":[{\"value\":5,\"number\":\"INV-5\",\"issuedAt\":\"2026-03-05T10:00:00.5Z\","
            "\"context\":\"batch: Offer\"},{\"value\":7,\"number\":\"INV-7\","
            "\"issuedAt\":\"2026-03-05T10:00:00.5Z\"}]}");
  auto back = ParseDefinitionJSON(text);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(*back, d);

  // Written without validation, so empty strings and zeros appear as they are, while lastReset and
  // audit are left out.
  Definition bare{.ID = "a"};
  EXPECT_EQ(DefinitionJSON(bare),
            "{\"id\":\"a\",\"name\":\"\",\"format\":\"\",\"start\":0,\"step\":0,\"next\":0,"
            "\"reset\":\"\",\"createdAt\":\"0001-01-01T00:00:00Z\","
            "\"updatedAt\":\"0001-01-01T00:00:00Z\"}");
}

// Covers wrong kinds, a fraction, an integer one above the signed 64-bit maximum, an unreadable
// timestamp, valid JSON that is not an object, and broken JSON.
TEST_F(DefinitionTest, JsonRejectsWrongKinds) {
  const char* bad[] = {
      "{\"id\":1}",
      "{\"id\":\"a\",\"start\":1.5}",
      "{\"id\":\"a\",\"next\":9223372036854775808}",
      "{\"id\":\"a\",\"createdAt\":\"yesterday\"}",
      "{\"id\":\"a\",\"audit\":{}}",
      "[1]",
      "{",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseDefinitionJSON(text));
  }
  // A null member counts as absent, leaving Start at its default, and an unknown key is ignored
  // whatever it holds.
  auto ok = ParseDefinitionJSON("{\"id\":\"a\",\"start\":null,\"extra\":[1,2]}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Start, 0);
}

}  // namespace
}  // namespace folivant::sequence
