// The GTK shell with real web views under Xvfb (see CMakeLists.txt): two
// windows on a test page exercise the bridge (calling window, results,
// errors), events to all windows and to one, runtime-ready, the closing
// hook, a native question answered from the interface thread, the quit
// guard and the end of the run.
#include "platform/shell/gtk/gtk_shell.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "base/files.h"
#include "base/json_value.h"

namespace folivant::platform::shell::gtk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: a loaded machine starts web processes slowly.
constexpr auto kWait = 90s;

// Echo hands back its raw argument array, so a ping with payload [1] is reported as pong
// [[1],"x"]: the inner [1] is p and "x" the second argument. The ping listener is registered
// before Who is called, so once a window's who line is recorded, an event sent to it finds the
// listener in place.
constexpr const char* kPage = R"(<!doctype html><html><body><script>
folivant.on("ping", function (p) {
  folivant.call("Echo", p, "x").then(function (r) { folivant.call("Report", "pong " + JSON.stringify(r)); });
});
folivant.call("Fail").catch(function (e) { folivant.call("Report", "fail " + e.message); });
folivant.call("Who").then(function (w) { folivant.call("Report", "who " + w); folivant.ready(); });
</script></body></html>)";

// An append-only log shared between the threads that run the bridge calls and the driver thread
// that waits on it; mu_ guards every access to lines_.
class Recorder {
 public:
  void add(std::string line) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      lines_.push_back(std::move(line));
    }
    // Notified after the lock is released, so a woken waiter does not block on mu_ again at once.
    cv_.notify_all();
  }
  int count(const std::string& line) {
    std::lock_guard<std::mutex> lock(mu_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
  }
  // Counts lines from the start of the run, not from the moment of the call, so a line that
  // arrived earlier satisfies the wait immediately. Answers false once kWait has passed with fewer
  // than n.
  bool waitFor(const std::string& line, int n = 1) {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate runs with mu_ held, so it counts directly; calling count() here would lock the
    // same mutex twice.
    return cv_.wait_for(lock, kWait,
                        [&] { return std::count(lines_.begin(), lines_.end(), line) >= n; });
  }
  std::string all() {
    std::lock_guard<std::mutex> lock(mu_);
    std::string s;
    for (const auto& l : lines_) s += l + "\n";
    return s;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// Finds a toplevel by its role (or a message dialog when role is empty).
GtkWindow* toplevel(const std::string& role) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  // The loop does not stop at a match, so the last matching window in the list wins. As GTK calls,
  // these belong on the interface thread, which is why the driver reaches them through
  // RunOnInterfaceThread.
  for (GList* l = all; l; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    // A window without a role yields null, which must be ruled out before it is compared with a
    // std::string.
    if (role.empty() ? GTK_IS_MESSAGE_DIALOG(w) && gtk_widget_get_visible(GTK_WIDGET(w))
                     : gtk_window_get_role(w) && role == gtk_window_get_role(w)) {
      found = w;
    }
  }
  // Frees only the list; the windows in it are not owned here.
  g_list_free(all);
  return found;
}

TEST(GtkShell, WindowsBridgeEventsDialogsAndQuit) {
  auto dir = base::MakeTempDir(fs::temp_directory_path(), "gtk-shell-test-*");
  ASSERT_TRUE(dir.has_value());
  // Each variable's name doubles as its folder name. They are set before the shell exists and
  // before the driver thread starts, since changing the environment while other threads read it is
  // not safe.
  for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
    fs::create_directories(*dir / v);
    ::setenv(v, (*dir / v).c_str(), 1);
  }

  Recorder rec;
  // Declared before the shell, so they outlive the callbacks that hold references to them.
  std::atomic<int> startups = 0, shutdowns = 0, guardCalls = 0, ready = 0, closings = 0;
  std::atomic<bool> allowQuit = false;
  ApplicationOptions o;
  o.Name = "Folivant";
  // Logged errors go into the same record, so they show up in the failure text built from
  // rec.all().
  o.LogError = [&](std::string_view what, const base::Error& err) {
    rec.add("log " + std::string(what) + ": " + err.Message());
  };
  o.OnStartup = [&](const base::Context&) { ++startups; };
  o.OnShutdown = [&] { ++shutdowns; };
  o.Call = [&](std::string_view name, std::string_view args) -> base::Result<std::string> {
    if (name == "Who") return base::JsonCompact(base::Json(CallingWindow()));
    if (name == "Echo") return std::string(args);
    if (name == "Report") {
      auto a = base::ParseJson(args, 1 << 20);
      rec.add(CallingWindow() + ": " + (a && a->is_array() && !a->empty() ? (*a)[0].get<std::string>() : "?"));
      return std::string("null");
    }
    // The page's Fail call ends here, and its catch handler reports it as "fail nope".
    return base::Unexpected(base::Error("nope"));
  };
  o.Assets = [](const AssetRequest& r) {
    if (r.Path == "/" || r.Path == "/index.html") {
      return AssetResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, kPage};
    }
    return AssetResponse{404, {{"Content-Type", "text/plain"}}, "404 page not found\n"};
  };
  o.UserDataFolder = (*dir / "profile").string();
  o.AdditionalArguments = {"--disable-gpu", "--disable-gpu-compositing"};
  o.QuitGuard = [&] {
    ++guardCalls;
    return allowQuit.load();
  };
  auto shell = std::make_shared<GtkShell>(std::move(o));

  WindowOptions main;
  main.Name = "main";
  main.Title = "Folivant";
  main.Hidden = true;
  main.Frameless = true;
  main.Background = RGBA{24, 24, 27, 255};
  // Returning true from the closing hook keeps the window open; ending the run is left to Quit and
  // the guard.
  ASSERT_TRUE(shell->NewWindow(main, WindowHooks{[&] { ++ready; }, [&] {
                                                   ++closings;
                                                   shell->Quit();
                                                   return true;
                                                 }})
                  .has_value());
  EXPECT_FALSE(shell->NewWindow(main, {}).has_value()) << "names are unique";
  WindowOptions dialog = main;
  dialog.Name = "dialog-1";
  dialog.Title = "Dialog";
  dialog.Hidden = false;
  ASSERT_TRUE(shell->NewWindow(dialog, WindowHooks{[&] { ++ready; }, nullptr}).has_value());

  // Written by the driver and read only after the join, so it needs no lock.
  std::string failure;
  std::thread driver([&] {
    // allowQuit must be set before Quit, or the guard would refuse, Run would not return and the
    // test would hang.
    auto fail = [&](std::string what) {
      failure = what + "\n" + rec.all();
      allowQuit = true;
      shell->Quit();
    };
    // Each page's calls carry its own window; errors reach the page.
    if (!rec.waitFor("main: who main") || !rec.waitFor("dialog-1: who dialog-1")) return fail("no who answers");
    if (!rec.waitFor("main: fail nope") || !rec.waitFor("dialog-1: fail nope")) return fail("no error answers");

    shell->EmitEventTo("dialog-1", "ping", std::string("[1]"));
    if (!rec.waitFor("dialog-1: pong [[1],\"x\"]")) return fail("event to one window lost");
    shell->EmitEvent("ping", std::string("{\"a\":\"</script>\"}"));
    if (!rec.waitFor("main: pong [{\"a\":\"</script>\"},\"x\"]") ||
        !rec.waitFor("dialog-1: pong [{\"a\":\"</script>\"},\"x\"]")) {
      return fail("event to all windows lost");
    }
    // Checked after main has answered the later broadcast, which gives a stray first ping time to
    // show up.
    if (rec.count("main: pong [[1],\"x\"]") != 0) return fail("an event for one window reached another");

    // A question from a worker thread, answered on the interface thread.
    std::thread answerer([&] {
      auto end = std::chrono::steady_clock::now() + kWait;
      // Shared ownership, because a posted callback may still be queued when the answerer's loop
      // has ended.
      auto done = std::make_shared<std::atomic<bool>>(false);
      // Question blocks the driver, so this thread retries until the dialog has appeared.
      while (!*done && std::chrono::steady_clock::now() < end) {
        shell->RunOnInterfaceThread([done] {
          // Several callbacks can be queued at once; only the first to find the dialog may answer
          // it.
          if (*done) return;
          if (GtkWindow* d = toplevel("")) {
            // Response 0 selects the first entry of Buttons, "Discard and Close".
            gtk_dialog_response(GTK_DIALOG(d), 0);
            *done = true;
          }
        });
        std::this_thread::sleep_for(100ms);
      }
    });
    QuestionOptions q;
    q.Title = "Unsaved Changes";
    q.Message = "Close anyway?";
    q.Buttons = {"Discard and Close", "Cancel"};
    q.CancelLabel = "Cancel";
    auto answer = shell->Question(q);
    answerer.join();
    if (!answer || *answer != "Discard and Close") return fail("question answer wrong");

    // The closing hook cancels; the quit it asks for is refused by the guard.
    shell->ShowWindow("main");  // a hidden window gets no close request
    shell->RunOnInterfaceThread([&] {
      if (GtkWindow* w = toplevel("main")) gtk_window_close(w);
    });
    auto end = std::chrono::steady_clock::now() + kWait;
    while (guardCalls < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
    // The hook raises closings before it calls Quit, so by the time the guard has been counted,
    // closings is already settled at 1.
    if (guardCalls < 1 || closings != 1 || shutdowns != 0) return fail("closing hook or guard not consulted");
    // Still running: a call still answers.
    shell->EmitEventTo("main", "ping", std::string("2"));
    if (!rec.waitFor("main: pong [2,\"x\"]")) return fail("refused quit stopped the shell");

    allowQuit = true;
    // The same path as before, hook then Quit, but the guard now agrees and Run returns.
    shell->RunOnInterfaceThread([&] {
      if (GtkWindow* w = toplevel("main")) gtk_window_close(w);
    });
  });

  // Blocks this thread as the interface thread, so the driver has to be started beforehand.
  base::Status st = shell->Run();
  driver.join();
  ASSERT_TRUE(st.has_value()) << st.error().Message();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(startups, 1);
  EXPECT_EQ(shutdowns, 1);
  EXPECT_EQ(ready, 2);
  EXPECT_EQ(rec.count("main: who main"), 1);
  // After the run a question must fail at once instead of waiting for a loop that has ended.
  auto late = shell->Question(QuestionOptions{});
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().Message(), "window shell is not running");
  struct stat info {};
  ASSERT_EQ(::stat((*dir / "profile").c_str(), &info), 0);
  // The profile folder is open to its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::error_code ec;
  // The error_code overload does not throw, so a failed cleanup cannot fail the test.
  fs::remove_all(*dir, ec);
}

}  // namespace
}  // namespace folivant::platform::shell::gtk
