/*
 * Checks the fake shell from the outside: dialog answers against the record they leave, event
 * counts fed by another thread, the life of a window together with the quit guard, and placement
 * on the fake screen. Tests that need a shell build their own, so no queue or record leaks from
 * one to the next. One test needs no shell and covers the calling-window scope, which bound
 * operations use to learn who called them.
 */
#include "platform/shell/fake_shell.h"

#include <gtest/gtest.h>

#include <thread>

namespace folivant::platform::shell {
namespace {

// Answers are taken from one queue whatever the kind of dialog, so the four queued here must line
// up with the first four dialogs below.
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
  // The queued cancel holds an empty text, which a file dialog must turn into ErrCancelledByUser
  // instead of a successful empty path.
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
  // Five dialogs ran, and the cancelled, the failed and the unscripted one are recorded like the
  // others.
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
  // The wait ends as soon as the second emission is counted; the minute only bounds a hanging run.
  EXPECT_TRUE(shell.WaitForEvent("templates:ready", 2, std::chrono::seconds(60)));
  t.join();
  EXPECT_EQ(shell.EventCount("templates:ready"), 2);
  EXPECT_EQ(shell.EventCount("app:degraded"), 0);
  // Already-met counts answer at once.
  EXPECT_FALSE(shell.WaitForEvent("app:degraded", 1, std::chrono::milliseconds(0)));
}

TEST(FakeShell, WindowsHooksAndQuitGuard) {
  FakeShell shell;
  int ready = 0, shutdowns = 0;
  bool allow = false;
  WindowOptions main;
  main.Name = "main";
  main.Hidden = true;
  // The Closing hook answers true, which means the close is cancelled, so FireClosing("main")
  // below is true and the window stays open.
  ASSERT_TRUE(shell.NewWindow(main, WindowHooks{[&] { ++ready; }, [] { return true; }}).has_value());
  EXPECT_FALSE(shell.NewWindow(main, {}).has_value()) << "names are unique";
  EXPECT_FALSE(shell.NewWindow(WindowOptions{}, {}).has_value()) << "a window needs a name";
  shell.FireRuntimeReady("main");
  shell.FireRuntimeReady("nope");
  EXPECT_EQ(ready, 1);
  EXPECT_TRUE(shell.FireClosing("main"));
  EXPECT_FALSE(shell.FireClosing("nope"));

  // The guard captures allow by reference, so flipping the variable changes the next answer
  // without setting a new guard.
  shell.SetQuitGuard([&] { return allow; });
  shell.SetOnShutdown([&] { ++shutdowns; });
  shell.Quit();
  EXPECT_EQ(shutdowns, 0) << "a refused quit stops nothing";
  allow = true;
  shell.Quit();
  EXPECT_EQ(shutdowns, 1);

  shell.EmitEventTo("main", "x", std::string("1"));
  shell.CloseWindow("main");
  // The second close finds no window and must leave no record, hence the single closing "main||"
  // in the list below.
  shell.CloseWindow("main");
  EXPECT_TRUE(shell.Windows().empty());
  std::vector<std::string> seen;
  for (const Happening& h : shell.Happenings()) {
    std::string line = h.Name + "|" + h.Window + "|" + h.Answer.Text;
    seen.push_back(line);
  }
  // The first entry is the one successful NewWindow. Refused windows, ready and closing calls add
  // nothing, and the events and closes follow the two quits in call order.
  EXPECT_EQ(seen, (std::vector<std::string>{"main||", "||refused", "||allowed", "x|main|", "main||"}));
}

TEST(FakeShell, CallingWindowFollowsTheScopeOnItsThreadOnly) {
  EXPECT_EQ(CallingWindow(), "");
  {
    CallingWindowScope outer("main");
    EXPECT_EQ(CallingWindow(), "main");
    {
      CallingWindowScope inner("dialog-1");
      EXPECT_EQ(CallingWindow(), "dialog-1");
      // Starts with a value CallingWindow() does not give here, so an empty result proves the
      // thread really wrote it.
      std::string other = "unset";
      std::thread([&] { other = CallingWindow(); }).join();
      EXPECT_EQ(other, "");
    }
    EXPECT_EQ(CallingWindow(), "main");
  }
  EXPECT_EQ(CallingWindow(), "");
}

TEST(FakeShell, WindowsAreCentredAndKeepTheirPlacement) {
  FakeShell shell;
  WindowOptions o;
  o.Name = "dialog-1";
  o.Width = 460;
  o.Height = 260;
  o.Hidden = true;
  ASSERT_TRUE(shell.NewWindow(o, {}).has_value());
  auto st = shell.GetWindowState("dialog-1");
  ASSERT_TRUE(st.has_value());
  // Centred on 1920 by 1040: (1920 - 460) / 2 = 730 and (1040 - 260) / 2 = 390.
  EXPECT_EQ(st->X, 730);
  EXPECT_EQ(st->Y, 390);
  EXPECT_FALSE(st->Visible);
  EXPECT_EQ(st->Screen, kFakeWorkArea);
  shell.ShowWindow("dialog-1");
  shell.SetWindowSize("dialog-1", 460, 170);
  shell.SetWindowPosition("dialog-1", 10, 20);
  st = shell.GetWindowState("dialog-1");
  EXPECT_TRUE(st->Visible);
  EXPECT_EQ((std::pair{st->Width, st->Height}), (std::pair{460, 170}));
  EXPECT_EQ((std::pair{st->X, st->Y}), (std::pair{10, 20}));
  shell.CenterWindow("dialog-1");
  st = shell.GetWindowState("dialog-1");
  // The height is now 170, so Y becomes (1040 - 170) / 2 = 435, while the unchanged width keeps X
  // at 730.
  EXPECT_EQ((std::pair{st->X, st->Y}), (std::pair{730, 435}));
  // Unknown windows: no state and no sizing record.
  const std::size_t before = shell.Happenings().size();
  shell.SetWindowSize("nope", 1, 1);
  shell.SetWindowPosition("nope", 1, 1);
  shell.CenterWindow("nope");
  EXPECT_EQ(shell.Happenings().size(), before);
  EXPECT_FALSE(shell.GetWindowState("nope").has_value());
  shell.CloseWindow("dialog-1");
  EXPECT_FALSE(shell.GetWindowState("dialog-1").has_value());
}

}  // namespace
}  // namespace folivant::platform::shell
