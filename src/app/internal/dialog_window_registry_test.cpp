/*
 * Drives the registry with plain window names and made-up records, so no real window is needed.
 * The first test builds a stack of three dialogs, cuts it in the middle and empties it, checking
 * after each step which window is on top. The others cover a create() that fails and the answers
 * of the native dialog gate.
 */
#include "app/internal/dialog_window_registry.h"

#include <gtest/gtest.h>

namespace folivant::app::internal {
namespace {

// create() for addIfUnchanged: a record over `parent`, counting its calls.
auto maker(const std::string& window, const std::string& parent, int* calls) {
  // The names are copied into the closure, so it does not depend on the arguments' lifetime; the
  // copied pointer still counts in the test's own variable.
  return [=]() -> base::Result<DialogWindowRecord> {
    ++*calls;
    return DialogWindowRecord{window, parent, std::nullopt, false, "kind"};
  };
}

TEST(DialogWindowRegistry, StacksOverTheTopmostAndTakesFromTheMiddleUp) {
  DialogWindowRegistry reg("main");
  int calls = 0;
  EXPECT_EQ(reg.parentWindow(), "main");
  EXPECT_EQ(reg.lookup("a").parent, "main");
  ASSERT_EQ(reg.addIfUnchanged("a", "main", maker("dialog-a", "main", &calls)), true);
  // The parent seen before is no longer on top: nothing is made.
  EXPECT_EQ(reg.addIfUnchanged("b", "main", maker("dialog-b", "main", &calls)), false);
  // The parent is right this time, but a is already open, so the id alone causes the refusal.
  EXPECT_EQ(reg.addIfUnchanged("a", "dialog-a", maker("dialog-a", "dialog-a", &calls)), false);
  // Both refusals came before create() was called, so only the first dialog was made.
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(reg.lookup("b").parent, "dialog-a");
  ASSERT_EQ(reg.addIfUnchanged("b", "dialog-a", maker("dialog-b", "dialog-a", &calls)), true);
  ASSERT_EQ(reg.addIfUnchanged("c", "dialog-b", maker("dialog-c", "dialog-b", &calls)), true);
  EXPECT_EQ(reg.parentWindow(), "dialog-c");
  EXPECT_EQ(reg.lookup("b").focus, "dialog-b");
  // For an open id only the window to focus is filled in; the parent stays empty.
  EXPECT_EQ(reg.lookup("b").parent, "");
  ASSERT_TRUE(reg.find("b"));
  EXPECT_EQ(reg.find("b")->parent, "dialog-a");
  EXPECT_TRUE(reg.openAndNotClosing("b"));

  auto taken = reg.takeFrom("b");
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->parent, "dialog-a");
  using Pair = std::pair<std::string, std::string>;
  // Bottom first: c was opened over b and goes with it, while a stays and is on top again.
  EXPECT_EQ(taken->dialogs, (std::vector<Pair>{{"b", "dialog-b"}, {"c", "dialog-c"}}));
  EXPECT_FALSE(reg.openAndNotClosing("b"));
  EXPECT_FALSE(reg.find("c"));
  EXPECT_EQ(reg.parentWindow(), "dialog-a");
  // The first take removed b from the order, so a second one finds nothing.
  EXPECT_FALSE(reg.takeFrom("b"));
  EXPECT_TRUE(reg.takeFrom("a"));
  EXPECT_EQ(reg.parentWindow(), "main");
}

TEST(DialogWindowRegistry, AWindowThatCannotBeMadeIsNotRecorded) {
  DialogWindowRegistry reg("main");
  auto failed = reg.addIfUnchanged("a", "main", []() -> base::Result<DialogWindowRecord> {
    return base::Unexpected(base::Error("no window"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "no window");
  // Neither the record nor the order was touched, so the next dialog would still open over the
  // main window.
  EXPECT_FALSE(reg.find("a"));
  EXPECT_EQ(reg.parentWindow(), "main");
}

TEST(DialogWindowRegistry, TheNativeDialogAnswerPassesThrough) {
  DialogWindowRegistry reg("main");
  EXPECT_EQ(*reg.runNativeDialog([]() -> base::Result<std::string> { return std::string("/tmp/x"); }), "/tmp/x");
  auto failed = reg.runNativeDialog([]() -> base::Result<std::string> { return base::Unexpected(base::Error("no")); });
  ASSERT_FALSE(failed);
  // The gate is free again after a failure: the registry's own lock is
  // another, so the answer may consult it.
  EXPECT_EQ(*reg.runNativeDialog([&]() -> base::Result<std::string> { return reg.parentWindow(); }), "main");
}

}  // namespace
}  // namespace folivant::app::internal
