/*
 * Checks the text, identity, causes and typed details of errors as Wrap, Errorf, MakeTyped and
 * Guard pass them on. Sentinels are looked for with Is, which compares identity, while details are
 * looked for with As or IsFault; the messages are compared separately, because equal text proves
 * neither.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/fault.h"

namespace folivant::base {
namespace {

const Error ErrNotExist = NewSentinel("file does not exist");

TEST(ErrorTest, WrapBuildsTextAndKeepsIdentity) {
  Error e = Wrap(Wrap(ErrNotExist, "open x"), "read csv");
  EXPECT_EQ(e.Message(), "read csv: open x: file does not exist");
  EXPECT_TRUE(Is(e, ErrNotExist));
  // Same text but a rep of its own, so it is a different error.
  EXPECT_FALSE(Is(Error("file does not exist"), ErrNotExist));
  // Three wraps deep.
  EXPECT_TRUE(Is(Wrap(e, "load"), ErrNotExist));
}

TEST(ErrorTest, TwoCausesAreBothFound) {
  const Error other = NewSentinel("other");
  // ErrNotExist sits two wraps down the second branch, so Is must go on after the first branch
  // fails.
  Error two("a: b", {Wrap(other, "x"), Wrap(Wrap(ErrNotExist, "y"), "z")});
  EXPECT_TRUE(Is(two, other));
  EXPECT_TRUE(Is(Wrap(two, "outer"), ErrNotExist));
}

TEST(ErrorfTest, WrapVerbKeepsCauseAndText) {
  Error e = Errorf("read csv: %w", Errorf("open %s: %w", "x", ErrNotExist));
  EXPECT_EQ(e.Message(), "read csv: open x: file does not exist");
  EXPECT_TRUE(Is(e, ErrNotExist));
  // Only the inner Errorf result is a direct cause; ErrNotExist is one level further down.
  ASSERT_EQ(e.Causes().size(), 1u);
}

TEST(ErrorfTest, SentinelFoundThroughThreeWraps) {
  Error e = Errorf("c: %w", Errorf("b: %w", Errorf("a: %w", ErrNotExist)));
  EXPECT_EQ(e.Message(), "c: b: a: file does not exist");
  EXPECT_TRUE(Is(e, ErrNotExist));
}

TEST(ErrorfTest, TwoCauseWrapKeepsBoth) {
  const Error other = NewSentinel("render failed");
  Error two = Errorf("%w: %w", other, Wrap(ErrNotExist, "open font"));
  EXPECT_EQ(two.Message(), "render failed: open font: file does not exist");
  EXPECT_EQ(two.Causes().size(), 2u);
  EXPECT_TRUE(Is(two, other));
  EXPECT_TRUE(Is(two, ErrNotExist));
  // And through further wraps around the two-cause error.
  EXPECT_TRUE(Is(Errorf("export: %w", Wrap(two, "page 2")), ErrNotExist));
}

TEST(ErrorfTest, OtherVerbsDoNotWrap) {
  Error v = Errorf("x: %v", ErrNotExist);
  EXPECT_EQ(v.Message(), "x: file does not exist");
  EXPECT_FALSE(Is(v, ErrNotExist));
  EXPECT_TRUE(v.Causes().empty());
  Error s = Errorf("%s and %q", ErrNotExist, ErrNotExist);
  EXPECT_EQ(s.Message(), "file does not exist and \"file does not exist\"");
  EXPECT_FALSE(Is(s, ErrNotExist));
  // %w on a non-error prints the misuse diagnostic and wraps nothing.
  Error bad = Errorf("bad: %w", "text");
  EXPECT_EQ(bad.Message(), "bad: %!w(string=text)");
  EXPECT_TRUE(bad.Causes().empty());
  // Each Errorf result is a new identity.
  EXPECT_FALSE(Errorf("a").SameAs(Errorf("a")));
}

// Its Error() method lets the one-argument MakeTyped take the message from the value itself.
struct Blocked {
  std::string family;
  std::string Error() const { return "font " + family + " is blocked"; }
};

TEST(ErrorTest, TypedDetailFoundThroughWraps) {
  base::Error e = Wrap(MakeTyped(Blocked{"Arial"}), "build");
  const Blocked* b = As<Blocked>(e);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->family, "Arial");
  EXPECT_EQ(e.Message(), "build: font Arial is blocked");
  // The stored type must equal the requested one, and no cause holds an int.
  EXPECT_EQ(As<int>(e), nullptr);
}

// Odd negative values fail too, since their remainder is -1 and not 0.
Result<int> Half(int v) {
  if (v % 2 != 0) return Errorf("odd number %d", v);
  return v / 2;
}
Result<int> Quarter(int v) {
  // Expands to several statements in this scope, so h stays visible below.
  FV_ASSIGN_OR_RETURN(int h, Half(v));
  return Half(h);
}

TEST(ErrorTest, ResultPropagation) {
  EXPECT_EQ(*Quarter(8), 2);
  // 6 halves to 3 and the second Half rejects 3, so the message names 3, not 6.
  EXPECT_EQ(Quarter(6).error().Message(), "odd number 3");
}

TEST(FaultTest, GuardTurnsFaultIntoError) {
  // Panic never returns, so the return type is spelled out to make Guard yield a Result<int>.
  auto r = Guard("PDF generation", []() -> Result<int> { Panic("boom"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "PDF generation panicked: boom");
  // A plain int comes back as Result<int>, and a void callable below as a Status.
  auto ok = Guard("x", [] { return 3; });
  EXPECT_EQ(*ok, 3);
  Status s = Guard("y", [] {});
  EXPECT_TRUE(s);
}

// The fault kind travels with the error, through wrapping, and is never
// read from the text: an ordinary error may say " panicked: " too.
TEST(FaultTest, FaultKindIsFoundByDetailNotText) {
  Status fault = Guard("reader", [] { Panic("boom"); });
  ASSERT_FALSE(fault);
  // Guard catches any exception, so one that is not a Fault gets the same Panicked detail.
  Status thrown = Guard("reader", []() -> Status { throw std::runtime_error("lost"); });
  ASSERT_FALSE(thrown);
  const struct {
    Error err;
    bool is_fault;
  } cases[] = {
      {fault.error(), true},
      {thrown.error(), true},
      {Wrap(fault.error(), "open"), true},
      {Errorf("load %q: %w", "a.json", fault.error()), true},
      {Error("x panicked: y"), false},
      {Errorf("bad key %q", "k panicked: v"), false},
      {Errorf("read: %v", fault.error()), false},  // %v keeps the text only
  };
  for (const auto& c : cases) EXPECT_EQ(IsFault(c.err), c.is_fault) << c.err.Message();

  // The wrap is a temporary, but p stays valid: the detail lives in the rep that fault still
  // holds.
  const Panicked* p = As<Panicked>(Wrap(fault.error(), "open"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->label, "reader");
  EXPECT_EQ(p->what, "boom");
  EXPECT_EQ(fault.error().Message(), "reader panicked: boom");
  EXPECT_EQ(thrown.error().Message(), "reader panicked: lost");
}

}  // namespace
}  // namespace folivant::base
