#include "base/error.h"

#include <gtest/gtest.h>

#include "base/fault.h"

namespace folivant::base {
namespace {

const Error ErrNotExist = NewSentinel("file does not exist");

TEST(ErrorTest, WrapBuildsTextAndKeepsIdentity) {
  Error e = Wrap(Wrap(ErrNotExist, "open x"), "read csv");
  EXPECT_EQ(e.Message(), "read csv: open x: file does not exist");
  EXPECT_TRUE(Is(e, ErrNotExist));
  EXPECT_FALSE(Is(Error("file does not exist"), ErrNotExist));
  // Three wraps deep.
  EXPECT_TRUE(Is(Wrap(e, "load"), ErrNotExist));
}

TEST(ErrorTest, TwoCausesAreBothFound) {
  const Error other = NewSentinel("other");
  Error two("a: b", {Wrap(other, "x"), Wrap(Wrap(ErrNotExist, "y"), "z")});
  EXPECT_TRUE(Is(two, other));
  EXPECT_TRUE(Is(Wrap(two, "outer"), ErrNotExist));
}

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
  EXPECT_EQ(As<int>(e), nullptr);
}

Result<int> Half(int v) {
  if (v % 2 != 0) return Error("odd");
  return v / 2;
}
Result<int> Quarter(int v) {
  FV_ASSIGN_OR_RETURN(int h, Half(v));
  return Half(h);
}

TEST(ErrorTest, ResultPropagation) {
  EXPECT_EQ(*Quarter(8), 2);
  EXPECT_EQ(Quarter(6).error().Message(), "odd");
}

TEST(FaultTest, GuardTurnsFaultIntoError) {
  auto r = Guard("PDF generation", []() -> Result<int> { Panic("boom"); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "PDF generation panicked: boom");
  auto ok = Guard("x", [] { return 3; });
  EXPECT_EQ(*ok, 3);
  Status s = Guard("y", [] {});
  EXPECT_TRUE(s);
}

}  // namespace
}  // namespace folivant::base
