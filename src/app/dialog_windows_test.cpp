/*
 * Tests dialog windows at two levels. The first tests call the pure functions directly with tables
 * of input and expected output. The fixture tests run bound operations on a real App over a fake
 * shell, which records what is done to windows as a list of happenings. Such a test notes the
 * length of that list, makes its calls and compares the happenings added since, so the order of
 * window actions is checked as well as the actions themselves.
 */
#include "app/dialog_windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/app.h"
#include "app/bindings.h"
#include "base/files.h"
#include "base/json_value.h"
#include "platform/shell/fake_shell.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;
using platform::shell::CallingWindowScope;
using platform::shell::FakeShell;
using platform::shell::Happening;
using platform::shell::WorkArea;

// Two well-formed ids that differ from the first character on, so a mix-up of windows shows in the
// expected lines.
const std::string kA = "0b8a3c1e-5f2d-4c7a-9e11-2a3b4c5d6e7f";
const std::string kB = "1c9b4d2f-6a3e-4d8b-8f22-3b4c5d6e7f80";

TEST(DialogWindows, UUIDsAndEscaping) {
  for (const char* good : {"0b8a3c1e-5f2d-4c7a-9e11-2a3b4c5d6e7f", "0B8A3C1E-5F2D-4C7A-9E11-2A3B4C5D6E7F",
                           "{0b8a3c1e-5f2d-4c7a-9e11-2a3b4c5d6e7f}", "urn:uuid:0b8a3c1e-5f2d-4c7a-9e11-2a3b4c5d6e7f",
                           "0b8a3c1e5f2d4c7a9e112a3b4c5d6e7f"}) {
    EXPECT_TRUE(isUUID(good)) << good;
  }
  // The near misses are one character short, have an underscore where the first hyphen belongs, or
  // end in g, which is no hex digit. The path-like text is 37 characters long, a length no
  // accepted form has.
  for (const char* bad : {"x", "", "0b8a3c1e-5f2d-4c7a-9e11-2a3b4c5d6e7", "0b8a3c1e_5f2d-4c7a-9e11-2a3b4c5d6e7f",
                          "0b8a3c1e-5f2d-4c7a-9e11-2a3b4c5d6e7g", "../../0b8a3c1e-5f2d-4c7a-9e11-2a3b4c5"}) {
    EXPECT_FALSE(isUUID(bad)) << bad;
  }
  // The accented letter is two bytes in UTF-8 and each is escaped on its own, hence %C3%A9.
  EXPECT_EQ(queryEscape("a b&c=d/é"), "a+b%26c%3Dd%2F%C3%A9");
}

TEST(DialogWindows, OptionsFollowTheKind) {
  // "progress" covers two special cases at once: it is content-sized, so its minimum is 160, and
  // it has no close button. "settings" below is the ordinary case with 200 and a button.
  auto o = dialogWindowOptions(kA, "progress", "Working");
  EXPECT_EQ(o.Name, "dialog-" + kA);
  EXPECT_EQ(o.URL, "/dialog/?id=" + kA + "&kind=progress");
  EXPECT_EQ(o.Width, 480);
  EXPECT_EQ(o.Height, 240);
  EXPECT_EQ(o.MinWidth, 360);
  EXPECT_EQ(o.MinHeight, 160);
  EXPECT_TRUE(o.Frameless && o.Hidden && o.Resizable);
  EXPECT_FALSE(o.CloseButton);
  EXPECT_EQ(o.Background, (platform::shell::RGBA{24, 24, 27, 255}));
  auto s = dialogWindowOptions(kA, "settings", "Settings");
  EXPECT_EQ(s.MinHeight, 200);
  EXPECT_TRUE(s.CloseButton);
  EXPECT_FALSE(dialogWindowOptions(kA, "recovery", "").CloseButton);
}

TEST(DialogWindows, ContentSizedHeight) {
  struct Case {
    const char* message;
    int current, max;
    std::optional<int> want;
  };
  // In the first row the frame is 260 - 220 = 40, and 40 + 130 = 170. The next two have the same
  // frame of 40 but hit the limits: 5040 is cut to 300 and 50 is raised to 160. A maximum of 159
  // leaves no valid range, so there is no height. 1e308 is still finite and is therefore cut to
  // the maximum, not refused.
  const Case cases[] = {
      {R"({"contentHeight":130,"viewport":[460,220,1]})", 260, 260, 170},
      {R"({"contentHeight":5000,"viewport":[480,260,1]})", 300, 300, 300},
      {R"({"contentHeight":10,"viewport":[480,260,1]})", 300, 300, 160},
      {R"({"contentHeight":10,"viewport":[480,260,1]})", 300, 159, std::nullopt},
      {R"({"contentHeight":130.2,"viewport":[460,220,1.5]})", 260, 260, 171},
      // The page larger than the window: no negative frame.
      {R"({"contentHeight":200,"viewport":[460,400,1]})", 260, 260, 200},
      {R"({"contentHeight":130,"viewport":[460,220,1]})", 0, 260, std::nullopt},
      {R"({"contentHeight":0,"viewport":[460,220,1]})", 260, 260, std::nullopt},
      {R"({"contentHeight":-5,"viewport":[460,220,1]})", 260, 260, std::nullopt},
      {R"({"contentHeight":130,"viewport":[460,0,1]})", 260, 260, std::nullopt},
      {R"({"contentHeight":130,"viewport":[460,220]})", 260, 260, std::nullopt},
      {R"({"contentHeight":"130","viewport":[460,220,1]})", 260, 260, std::nullopt},
      {R"({"contentHeight":1e308,"viewport":[460,220,1]})", 260, 260, 260},
      {R"({"viewport":[460,220,1]})", 260, 260, std::nullopt},
      {R"([1,2])", 260, 260, std::nullopt},
      {R"({"contentHeight":130,)", 260, 260, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A message that does not parse has no height.
    auto m = base::ParseJson(c.message, kMaxDialogMessageBytes);
    // The parse result is tested first, since the last row is cut off in the middle of the object
    // and yields no value to dereference.
    EXPECT_EQ(m ? layoutDialogHeight(*m, c.current, c.max) : std::nullopt, c.want);
  }
}

TEST(DialogWindows, ResizedY) {
  const WorkArea area{0, 0, 1920, 1040};
  // The top moves by half the height difference: 390 + (260 - 170) / 2 = 435, and growing back
  // from 170 to 260 at the same top gives 390 - 45 = 345.
  EXPECT_EQ(resizedDialogY(390, 260, 170, area), 435);
  EXPECT_EQ(resizedDialogY(390, 170, 260, area), 345);
  EXPECT_EQ(resizedDialogY(5, 170, 260, area), 0);          // above the top
  // Unclamped this would be 1000 - 65 = 935; the lowest top that keeps 300 pixels inside 1040 is
  // 740.
  EXPECT_EQ(resizedDialogY(1000, 170, 300, area), 740);     // below the bottom
  EXPECT_EQ(resizedDialogY(10, 100, 2000, area), 0);        // taller than the area
  EXPECT_EQ(resizedDialogY(5, 170, 260, std::nullopt), -40);  // no area: unclamped
  // The difference is 91, and integer division makes half of it 45.
  EXPECT_EQ(resizedDialogY(0, 261, 170, area), 45);         // truncated towards zero
}

// Gives each test an App with its own temporary directory, a log it can read and a fake shell that
// already has a "main" window. The shell is shared between the App and the fixture, so a test can
// look at the happenings and fire window events itself.
class DialogWindowOps : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "dialog-windows-*");
    ASSERT_TRUE(dir.has_value());
    root_ = *dir;
    AppOptions o;
    o.Shell = shell_;
    o.Logger = applog::New(logs_, true, 100);
    o.ConfigDir = root_;
    o.TempDir = root_;
    app_ = std::make_unique<App>(std::move(o));
    platform::shell::WindowOptions main;
    main.Name = "main";
    main.Width = 1400;
    main.Height = 900;
    // The dialog operations treat the window called "main" as the editor, so it has to exist
    // before a test opens a dialog. Creating it is recorded too, which is why tests count from a
    // mark and not from zero.
    ASSERT_TRUE(shell_->NewWindow(main, {}).has_value());
  }
  void TearDown() override {
    // The App goes first, because its config and temp directories are the one removed below.
    app_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string call(std::string_view as, std::string_view op, std::string_view args) {
    // Sets which window the call appears to come from for as long as the scope lives. The
    // operations give different answers to the editor, to a dialog and to an empty name.
    CallingWindowScope scope{std::string(as)};
    auto r = CallBound(*app_, op, args);
    // Success and failure share one string, so a test can compare either with a single EXPECT_EQ.
    // A successful operation without a result reads "null".
    return r ? *r : "ERR " + r.error().Message();
  }
  // The happenings after the first n, as short lines.
  std::vector<std::string> lines(std::size_t from) const {
    // Turns happenings into text so that a whole sequence can be compared at once and a mismatch
    // is readable. Pass the list's size from before the calls under test.
    std::vector<std::string> out;
    auto all = shell_->Happenings();
    for (std::size_t i = from; i < all.size(); ++i) {
      const Happening& h = all[i];
      switch (h.kind) {
        case Happening::Kind::Event: out.push_back("event " + h.Window + " " + h.Name + " " + h.Payload.value_or(""));
          break;
        case Happening::Kind::NewWindow: out.push_back("create " + h.Name); break;
        case Happening::Kind::CloseWindow: out.push_back("close " + h.Name); break;
        case Happening::Kind::FocusWindow: out.push_back("focus " + h.Name); break;
        case Happening::Kind::EnableWindow: out.push_back("enable " + h.Name); break;
        case Happening::Kind::DisableWindow: out.push_back("disable " + h.Name); break;
        case Happening::Kind::ShowWindow: out.push_back("show " + h.Name); break;
        case Happening::Kind::SizeWindow:
          out.push_back("size " + h.Name + " " + std::to_string(h.Width) + "x" + std::to_string(h.Height));
          break;
        case Happening::Kind::MoveWindow:
          out.push_back("move " + h.Name + " " + std::to_string(h.X) + "," + std::to_string(h.Y));
          break;
        case Happening::Kind::CenterWindow: out.push_back("center " + h.Name); break;
        // A kind not listed above still takes up a line, so an unexpected action breaks the
        // comparison instead of going unnoticed.
        default: out.push_back("other");
      }
    }
    return out;
  }
  // The arguments are pasted into the JSON text without escaping, so they must not contain quotes
  // or backslashes.
  std::string open(std::string_view id, std::string_view kind, std::string_view title) {
    return call("main", "OpenDialogWindow", "[\"" + std::string(id) + "\",\"" + std::string(kind) + "\",\"" +
                                                std::string(title) + "\"]");
  }

  fs::path root_;
  // Declared before app_ and so destroyed after it, because the App's logger writes here.
  std::ostringstream logs_;
  std::shared_ptr<FakeShell> shell_ = std::make_shared<FakeShell>();
  std::unique_ptr<App> app_;
};

// Each new dialog disables the window below it, so only the topmost takes input, and dialogParent
// names that topmost window.
TEST_F(DialogWindowOps, StackAndCloseTopmostFirst) {
  const std::size_t start = shell_->Happenings().size();
  EXPECT_EQ(open(kA, "settings", "Settings"), "null");
  EXPECT_EQ(app_->core().dialogParent(), "dialog-" + kA);
  EXPECT_EQ(open(kB, "confirm", "Confirm"), "null");
  EXPECT_EQ(app_->core().dialogParent(), "dialog-" + kB);
  const std::string a = "dialog-" + kA, b = "dialog-" + kB;
  EXPECT_EQ(lines(start), (std::vector<std::string>{"create " + a, "disable main", "create " + b, "disable " + a}));
  // The first happening after the mark is the creation of the first dialog; Made carries the
  // options it was created with.
  auto made = shell_->Happenings()[start].Made;
  EXPECT_EQ(made.URL, "/dialog/?id=" + kA + "&kind=settings");
  EXPECT_EQ(made.Title, "Settings");

  // Opening an open id only focuses it.
  std::size_t mark = shell_->Happenings().size();
  EXPECT_EQ(open(kA, "settings", "Settings"), "null");
  EXPECT_EQ(lines(mark), (std::vector<std::string>{"focus " + a}));

  mark = shell_->Happenings().size();
  // Closing the lower dialog takes the one above with it, topmost first, and the editor gets a
  // "closed" event after each. The lower dialog is not enabled in between, as it is about to close
  // too. Main is enabled and focused once, at the end.
  EXPECT_EQ(call("main", "CloseDialogWindow", "[\"" + kA + "\"]"), "null");
  EXPECT_EQ(lines(mark), (std::vector<std::string>{
                             "close " + b, "event main dialog:" + kB + " {\"type\":\"closed\"}", "close " + a,
                             "event main dialog:" + kA + " {\"type\":\"closed\"}", "enable main", "focus main"}));
  EXPECT_EQ(app_->core().dialogParent(), "main");
  // Closing again: nothing to do.
  mark = shell_->Happenings().size();
  // A repeated close succeeds and does nothing, so a caller need not know whether the dialog is
  // still there.
  EXPECT_EQ(call("main", "CloseDialogWindow", "[\"" + kA + "\"]"), "null");
  EXPECT_TRUE(lines(mark).empty());
}

TEST_F(DialogWindowOps, PlainErrorsChangeNothing) {
  // ASSERT and not EXPECT, because the cases below mean nothing unless both dialogs are open.
  ASSERT_EQ(open(kA, "settings", "Settings"), "null");
  ASSERT_EQ(open(kB, "confirm", "Confirm"), "null");
  const std::string a = "dialog-" + kA, b = "dialog-" + kB;
  const std::size_t mark = shell_->Happenings().size();
  struct Case {
    std::string as, op, args, want;
  };
  // kMaxDialogMessageBytes is 67,108,864, so this message is exactly one byte over the limit.
  const std::string big = "\"" + std::string(67'108'863, 'x') + "\"";  // 67,108,865 bytes with its quotes
  // The cases pair a caller with a call it may not make. Only main may open or close, only the
  // dialog itself may show itself, and a dialog may send messages only for its own id. The rest
  // are malformed input: an unknown kind, a bad id, a message that is too long and an id that was
  // never opened.
  const Case cases[] = {
      {a, "OpenDialogWindow", "[\"" + kB + "\",\"confirm\",\"C\"]", "ERR only the editor may open dialog windows"},
      {a, "CloseDialogWindow", "[\"" + kB + "\"]", "ERR only the editor may close dialog windows"},
      {"", "CloseDialogWindow", "[\"" + kB + "\"]", "ERR only the editor may close dialog windows"},
      {"main", "OpenDialogWindow", "[\"" + kB + "\",\"Settings\",\"S\"]", "ERR invalid dialog window"},
      {"main", "OpenDialogWindow", "[\"x\",\"settings\",\"S\"]", "ERR invalid dialog window"},
      {"main", "ShowDialogWindow", "[\"" + kB + "\"]", "ERR invalid dialog session"},
      {a, "ShowDialogWindow", "[\"" + kB + "\"]", "ERR invalid dialog session"},
      {a, "DialogWindowMessage", "[\"" + kB + "\",{\"type\":\"x\"}]", "ERR dialog window does not own this session"},
      {"main", "DialogWindowMessage", "[\"" + kB + "\"," + big + "]", "ERR invalid dialog message"},
      {"main", "DialogWindowMessage", "[\"2c9b4d2f-6a3e-4d8b-8f22-3b4c5d6e7f80\",{}]", "ERR dialog window is closed"},
      {"", "DialogWindowMessage", "[\"" + kB + "\",{}]", "ERR dialog window is closed"},
  };
  for (const Case& c : cases) {
    // The arguments are cut to 80 characters to keep the 64 MiB message out of the failure output.
    SCOPED_TRACE(c.as + " " + c.op + " " + c.args.substr(0, 80));
    EXPECT_EQ(call(c.as, c.op, c.args), c.want);
  }
  // Checked once after all the cases: no refused call left a happening behind.
  EXPECT_TRUE(lines(mark).empty());
  // The same unopened id that is an error for a message is accepted for a close.
  EXPECT_EQ(call("main", "CloseDialogWindow", "[\"2c9b4d2f-6a3e-4d8b-8f22-3b4c5d6e7f80\"]"), "null");
}

TEST_F(DialogWindowOps, LayoutSizesContentSizedKindsAndRelays) {
  ASSERT_EQ(open(kA, "settings", "Settings"), "null");
  ASSERT_EQ(open(kB, "confirm", "Confirm"), "null");
  const std::string a = "dialog-" + kA, b = "dialog-" + kB;
  std::size_t mark = shell_->Happenings().size();
  // The dialog makes this call for itself; the same call from main is refused in the test above.
  EXPECT_EQ(call(b, "ShowDialogWindow", "[\"" + kB + "\"]"), "null");
  EXPECT_EQ(lines(mark), (std::vector<std::string>{"show " + b, "focus " + b}));
  EXPECT_NE(logs_.str().find("Showing dialog window"), std::string::npos);
  EXPECT_NE(logs_.str().find("\"kind\":\"confirm\""), std::string::npos);

  // The extra nested value plays no part in the layout. It is there to check that the relay passes
  // on the whole message and not only the fields used here.
  const std::string layout = R"({"type":"layout","contentHeight":130,"viewport":[460,220,1],"extra":[1,{"a":2}]})";
  mark = shell_->Happenings().size();
  EXPECT_EQ(call(b, "DialogWindowMessage", "[\"" + kB + "\"," + layout + "]"), "null");
  // The frame is 260 - 220 = 40, so the height is 40 + 130 = 170, and the width stays 460. The
  // dialog remains centred: (1920 - 460) / 2 = 730 and (1040 - 170) / 2 = 435. The window changes
  // come before the relay to main.
  EXPECT_EQ(lines(mark), (std::vector<std::string>{"size " + b + " 460x170", "move " + b + " 730,435",
                                                   "event main dialog:" + kB + " " + layout}));
  // The same report again: the height already fits, only the relay.
  mark = shell_->Happenings().size();
  // The window is now 170 high and reports an inner height of 130, so the frame is still 40 and
  // the result is 170 again. Without this stable point each report would cause another resize.
  EXPECT_EQ(call(b, "DialogWindowMessage", "[\"" + kB + "\"," + R"({"type":"layout","contentHeight":130,"viewport":[460,130,1]})" + "]"), "null");
  EXPECT_EQ(lines(mark).size(), 1u);

  // A settings dialog is not content-sized; a message from main goes to the dialog.
  mark = shell_->Happenings().size();
  EXPECT_EQ(call(a, "DialogWindowMessage", "[\"" + kA + "\"," + layout + "]"), "null");
  EXPECT_EQ(call("main", "DialogWindowMessage", "[\"" + kA + "\",{\"type\":\"ping\"}]"), "null");
  EXPECT_EQ(call("main", "DialogWindowMessage", "[\"" + kA + "\",[1,2]]"), "null");  // no type: still relayed
  // The first line has no size or move before it although the layout numbers are valid, because
  // the kind has a fixed height. Direction follows the sender: the dialog's message goes to main,
  // and main's go to the dialog.
  EXPECT_EQ(lines(mark), (std::vector<std::string>{"event main dialog:" + kA + " " + layout,
                                                   "event " + a + " dialog:" + kA + " {\"type\":\"ping\"}",
                                                   "event " + a + " dialog:" + kA + " [1,2]"}));
  EXPECT_NE(logs_.str().find("Dialog layout"), std::string::npos);
}

TEST_F(DialogWindowOps, HiddenDialogIsCentredOnItsWorkArea) {
  ASSERT_EQ(open(kB, "prompt", "Prompt"), "null");
  const std::string b = "dialog-" + kB;
  const std::size_t mark = shell_->Happenings().size();
  // A prompt opens 300 high, so an inner height of 260 leaves the frame of 40 used below.
  // ShowDialogWindow has not been called, so the window is still hidden as created.
  EXPECT_EQ(call(b, "DialogWindowMessage", "[\"" + kB + "\"," + R"({"type":"layout","contentHeight":100,"viewport":[480,260,1]})" + "]"), "null");
  // frame 40 + 100 = 140 → 160; centred: (1920-480)/2, (1040-160)/2.
  EXPECT_EQ(lines(mark), (std::vector<std::string>{"size " + b + " 480x160", "move " + b + " 720,440",
                                                   "event main dialog:" + kB + " " + R"({"type":"layout","contentHeight":100,"viewport":[480,260,1]})"}));
}

TEST_F(DialogWindowOps, UserCloseAsksTheEditor) {
  ASSERT_EQ(open(kB, "confirm", "Confirm"), "null");
  const std::string b = "dialog-" + kB;
  const std::size_t mark = shell_->Happenings().size();
  // True means the close was cancelled. The user's close is only a request: the window stays and
  // the editor gets "close", as distinct from the "closed" sent once a dialog is gone. The editor
  // then ends it with CloseDialogWindow.
  EXPECT_TRUE(shell_->FireClosing(b));  // cancelled
  EXPECT_EQ(lines(mark), (std::vector<std::string>{"event main dialog:" + kB + " {\"type\":\"close\"}"}));
  EXPECT_EQ(call("main", "CloseDialogWindow", "[\"" + kB + "\"]"), "null");
  EXPECT_FALSE(shell_->FireClosing(b));  // gone
}

TEST_F(DialogWindowOps, QuestionAttachesToTheTopmostDialog) {
  ASSERT_EQ(open(kA, "settings", "Settings"), "null");
  // The answer is queued before the question is asked, since there is no user to press a button in
  // the fake shell.
  shell_->QueueAnswer(platform::shell::FakeAnswer::Label("No"));
  auto r = app_->core().questionDialog("Load Linked IDML Assets?", "Load?", {"Yes", "No"}, "No");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "No");
  auto all = shell_->Happenings();
  // The question is the last happening, and its parent is the open dialog and not main, which is
  // disabled while the dialog is up.
  EXPECT_EQ(all.back().Ask.Parent, "dialog-" + kA);
}

}  // namespace
}  // namespace folivant::app
