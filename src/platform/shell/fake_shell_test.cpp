#include "platform/shell/fake_shell.h"

#include <gtest/gtest.h>

#include <thread>

namespace folivant::platform::shell {
namespace {

TEST(FakeShell, DialogsTakeQueuedAnswersInOrderAndCancelWhenEmpty) {
  FakeShell shell;
  shell.QueueAnswer(FakeAnswer::Label("/tmp/a.pdf"));
  shell.QueueAnswer(FakeAnswer::Cancel());
  shell.QueueAnswer(FakeAnswer::Failure("the parameter is incorrect"));
  shell.QueueAnswer(FakeAnswer::Label("Cancel"));

  FileDialogOptions open;
  open.Title = "Import PDF File";
  auto a = shell.FileDialog(FileDialogKind::Open, open);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, "/tmp/a.pdf");
  auto b = shell.FileDialog(FileDialogKind::Save, {});
  ASSERT_FALSE(b.has_value());
  EXPECT_TRUE(base::Is(b.error(), ErrCancelledByUser));
  auto c = shell.FileDialog(FileDialogKind::Folder, {});
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error().Message(), "the parameter is incorrect");
  QuestionOptions q;
  q.Title = "Q";
  q.Buttons = {"OK", "Cancel"};
  q.CancelLabel = "Cancel";
  auto d = shell.Question(q);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(*d, "Cancel");
  // Nothing queued: a question answers the empty label, a file dialog cancels.
  auto e = shell.Question({});
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(*e, "");

  auto h = shell.Happenings();
  ASSERT_EQ(h.size(), 5u);
  EXPECT_EQ(h[0].kind, Happening::Kind::OpenDialog);
  EXPECT_EQ(h[0].File.Title, "Import PDF File");
  EXPECT_EQ(h[1].kind, Happening::Kind::SaveDialog);
  EXPECT_EQ(h[2].kind, Happening::Kind::FolderDialog);
  EXPECT_EQ(h[3].kind, Happening::Kind::Question);
  EXPECT_EQ(h[3].Answer.Text, "Cancel");
}

TEST(FakeShell, WaitForEventSeesEmissionsFromOtherThreads) {
  FakeShell shell;
  std::thread t([&] {
    shell.EmitEvent("templates:ready", std::nullopt);
    shell.EmitEvent("templates:ready", std::string("1"));
  });
  EXPECT_TRUE(shell.WaitForEvent("templates:ready", 2, std::chrono::seconds(60)));
  t.join();
  EXPECT_EQ(shell.EventCount("templates:ready"), 2);
  EXPECT_EQ(shell.EventCount("app:degraded"), 0);
  // Already-met counts answer at once.
  EXPECT_FALSE(shell.WaitForEvent("app:degraded", 1, std::chrono::milliseconds(0)));
}

}  // namespace
}  // namespace folivant::platform::shell
