// The application object's service hooks, initialisers, events and locks on
// the fake shell.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "app/app.h"
#include "base/files.h"
#include "orvaneclient/client.h"
#include "orvaneclient/profile.h"
#include "pdf/service/service.h"
#include "storage/file_system.h"
#include "storage/settings.h"
#include "template/repository.h"
#include "platform/shell/fake_shell.h"
#include "recovery/recovery.h"
#include "sequence/sequence.h"

namespace folivant::app {
namespace {

namespace fs = std::filesystem;
using platform::shell::FakeShell;
using platform::shell::Happening;

// An upper bound for waits on other threads. A passing test goes on as soon as its event arrives,
// so a large value costs nothing.
constexpr auto kWait = std::chrono::seconds(60);

// Gives each test its own root folder with the configuration folder already in it, and an App set
// up by options() to work there. What the App did is then read from the captured log through
// count() and from the fake shell through events(). An App is a local of the test body, so it is
// destroyed before the log stream it writes to.
class ServiceStartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = base::MakeTempDir(fs::temp_directory_path(), "app-startup-test-*");
    // A fatal failure here skips the test body, so no test runs with an empty root_.
    ASSERT_TRUE(dir.has_value());
    root_ = *dir;
    fs::create_directories(root_ / "config" / "Folivant");
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw when a file cannot be removed.
    fs::remove_all(root_, ec);
  }
  AppOptions options(std::shared_ptr<platform::shell::Application> shell) {
    AppOptions o;
    o.Shell = std::move(shell);
    o.Logger = applog::New(logs_, false, 100);
    o.ConfigDir = root_ / "config";
    o.TempDir = root_;
    // A default-constructed service stands in for the PDF factory; the other factories keep what
    // AppOptions gives them.
    o.Services.PDF = []() -> base::Result<std::unique_ptr<pdf::Service>> {
      return std::make_unique<pdf::Service>();
    };
    o.ShutdownWait = kWait;
    return o;
  }
  int count(std::string_view needle) const {
    std::string s = logs_.str();
    int n = 0;
    for (std::size_t at = s.find(needle); at != std::string::npos; at = s.find(needle, at + 1)) ++n;
    return n;
  }
  std::vector<Happening> events(const FakeShell& shell, std::string_view name) const {
    // Returns copies in the order the shell recorded them, leaving out window calls and other
    // happenings that are not events.
    std::vector<Happening> out;
    for (auto& h : shell.Happenings()) {
      if (h.kind == Happening::Kind::Event && h.Name == name) out.push_back(h);
    }
    return out;
  }
  fs::path folder() const { return root_ / "config" / "Folivant"; }

  fs::path root_;
  std::ostringstream logs_;
};

TEST_F(ServiceStartupTest, CorruptNumberingFileIsMovedAsideAndTheStoreKept) {
  {
    // The inner scope closes the stream, so the text is on disk before startup reads it. A lone
    // brace is not complete JSON.
    std::ofstream(folder() / "sequences.json") << "{";
  }
  auto shell = std::make_shared<FakeShell>();
  App a(options(shell));
  a.ServiceStartup(base::Context::Background());
  // Startup goes on in the background after ServiceStartup returns; the test takes this event as
  // the sign that the stores can be asked for.
  ASSERT_TRUE(shell->WaitForEvent("templates:ready", 1, kWait));

  auto seq = a.core().requireSequences();
  ASSERT_TRUE(seq.has_value()) << "the quarantining store works from an empty set";
  EXPECT_TRUE((*seq)->List().empty());
  sequence::Definition d;
  d.ID = "invoice";
  // An empty list alone could also come from a store that refuses work, so a definition is saved
  // and listed again.
  ASSERT_TRUE((*seq)->Save(d).has_value());
  EXPECT_EQ((*seq)->List().size(), 1u);

  EXPECT_EQ(count(R"("msg":"Document numbering: sequences file was corrupt and has been moved to )"), 1);
  // A store that recovered by starting empty does not count as a degraded start.
  EXPECT_TRUE(events(*shell, "app:degraded").empty());
  // The damaged file must survive under its new name with its content unchanged.
  std::ifstream moved(folder() / "sequences.json.corrupt");
  std::stringstream body;
  body << moved.rdbuf();
  EXPECT_EQ(body.str(), "{");
  a.ServiceShutdown();
  EXPECT_EQ(count(R"("msg":"Folivant shutting down")"), 1);
}

TEST_F(ServiceStartupTest, InitialisersRunSideBySideAndTheRemoteOneInItsOrder) {
  // Every initialiser waits until all six have begun: run one after the
  // other they would never all begin, and the wait would give up.
  std::mutex mu;
  std::condition_variable cv;
  int begun = 0;
  bool allBegan = true;
  std::vector<std::string> remoteOrder;
  // Counts an arrival and waits for the rest. The wait releases mu, which lets the next
  // initialiser in, and begun only grows, so a late waker still finds the condition true. A
  // timeout clears allBegan instead of hanging the test.
  auto meet = [&] {
    std::unique_lock<std::mutex> lock(mu);
    ++begun;
    cv.notify_all();
    if (!cv.wait_for(lock, kWait, [&] { return begun >= 6; })) allBegan = false;
  };
  auto shell = std::make_shared<FakeShell>();
  AppOptions o = options(shell);
  // The wrappers capture this copy by value, so they still reach the real constructors after the
  // entries in o.Services have been replaced.
  ServiceFactories real = DefaultServiceFactories();
  ServiceFactories& f = o.Services;
  f.FileSystem = [&, real](const fs::path& d) { meet(); return real.FileSystem(d); };
  f.Templates = [&, real](const fs::path& d) { meet(); return real.Templates(d); };
  f.PDF = [&]() -> base::Result<std::unique_ptr<pdf::Service>> { meet(); return std::make_unique<pdf::Service>(); };
  f.Settings = [&, real](const fs::path& p) { meet(); return real.Settings(p); };
  f.Sequences = [&, real](const fs::path& p, std::optional<base::Error>* n) { meet(); return real.Sequences(p, n); };
  // This is the sixth arrival and the first step of the remote chain. The profile and client
  // factories do not call meet(), because they run after this one and not beside it.
  f.Credentials = [&, real](const fs::path& p) {
    meet();
    // Taken only after meet() has returned: meet() locks the same mutex, which cannot be locked
    // twice by one thread.
    std::lock_guard<std::mutex> lock(mu);
    remoteOrder.push_back("credentials " + p.filename().string());
    return real.Credentials(p);
  };
  f.Profiles = [&, real](const fs::path& p) -> base::Result<std::unique_ptr<orvaneclient::ProfileStore>> {
    std::lock_guard<std::mutex> lock(mu);
    remoteOrder.push_back("profiles " + p.filename().string());
    // Fails on purpose, to see whether the client is still constructed afterwards.
    return base::Unexpected(base::Error("profiles unreadable"));
  };
  f.Client = [&, real] {
    std::lock_guard<std::mutex> lock(mu);
    remoteOrder.push_back("client");
    return real.Client();
  };
  // The options are moved away here, so f must not be used to change a factory from this point on.
  App a(std::move(o));
  a.startup(base::Context::Background());
  ASSERT_TRUE(shell->WaitForEvent("templates:ready", 1, kWait));
  EXPECT_TRUE(allBegan);
  EXPECT_EQ(remoteOrder, (std::vector<std::string>{"credentials orvane-credentials.enc",
                                                   "profiles orvane-profiles.json", "client"}));
  // A later constructor still runs after an earlier one failed, and the
  // failure is logged once with its label.
  EXPECT_EQ(count(R"("msg":"Orvane instance profiles: profiles unreadable")"), 1);
  EXPECT_TRUE(events(*shell, "app:degraded").empty());
  a.shutdown(a.ctx());
}

TEST_F(ServiceStartupTest, EventsCarryTheirFirstPayloadOnly) {
  auto shell = std::make_shared<FakeShell>();
  App a(options(shell));
  // Of the two values only "1" may arrive; the empty list below must give an event without a
  // payload, not one with an empty text.
  a.core().emitEvent("x", std::vector<std::string>{"1", "2"});
  a.core().emitEvent("y", std::vector<std::string>{});
  // A single string is passed on as it stands, so JSON text is not quoted a second time.
  a.core().emitEvent("z", std::string(R"({"a":1})"));
  auto h = shell->Happenings();
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h[0].Name, "x");
  EXPECT_EQ(h[0].Payload, std::optional<std::string>("1"));
  EXPECT_EQ(h[1].Name, "y");
  EXPECT_FALSE(h[1].Payload.has_value());
  EXPECT_EQ(h[2].Payload, std::optional<std::string>(R"({"a":1})"));

  // Without a shell the event is dropped, from any thread.
  App none(options(nullptr));
  none.core().emitEvent("x", std::vector<std::string>{"1"});
  none.goBackground([&none](const base::Context&) { none.core().emitEvent("templates:ready"); });
  EXPECT_TRUE(none.awaitBackground(kWait));
}

// A shell whose file dialog fails by a fault the first time.
class FaultyDialogShell final : public platform::shell::Application {
 public:
  void EmitEvent(std::string_view, const std::optional<std::string>&) override {}
  void ShowWindow(std::string_view) override {}
  base::Result<std::string> Question(const platform::shell::QuestionOptions&) override { return std::string(); }
  base::Result<std::string> FileDialog(platform::shell::FileDialogKind,
                                       const platform::shell::FileDialogOptions&) override {
    // The counter is raised before the throw takes effect: the first call sees 0 and throws, the
    // second sees 1 and returns a path.
    if (calls_++ == 0) throw std::runtime_error("dialog crashed");
    return std::string("/tmp/picked.json");
  }
  base::Status NewWindow(const platform::shell::WindowOptions&, platform::shell::WindowHooks) override {
    return base::Ok();
  }
  void CloseWindow(std::string_view) override {}
  void EmitEventTo(std::string_view, std::string_view, const std::optional<std::string>&) override {}
  // Runs the function at once on the calling thread, so no interface loop is needed.
  void RunOnInterfaceThread(std::function<void()> fn) override { fn(); }
  void Quit() override {}

 private:
  int calls_ = 0;
};

TEST_F(ServiceStartupTest, DialogLockIsReleasedWhenTheDialogFaults) {
  App a(options(std::make_shared<FaultyDialogShell>()));
  // The exception has to reach the caller as it was thrown, which means the lock can only be
  // released by unwinding.
  EXPECT_THROW((void)a.core().openFileDialog({}), std::runtime_error);
  // Were the dialog lock still held, this would never return: run it on a
  // task and give it generous time.
  a.goBackground([&a](const base::Context&) {
    auto r = a.core().saveFileDialog({});
    EXPECT_TRUE(r.has_value());
    if (r) EXPECT_EQ(*r, "/tmp/picked.json");
  });
  EXPECT_TRUE(a.awaitBackground(kWait));
}

TEST_F(ServiceStartupTest, BuiltinInstallLockIsReleasedOnEveryWayOut) {
  auto shell = std::make_shared<FakeShell>();
  App a(options(shell));
  // Not started: no template store, the installation fails; cancelled, it
  // stops first. Each answer releases the lock for the next.
  base::CancelableContext cancelled = base::WithCancel(base::Context::Background());
  cancelled.cancel();
  // Both reasons to fail hold here, a cancelled context and no store. Expecting the cancellation
  // pins down that it is tested first.
  auto first = a.templates().installBuiltinTemplates(cancelled.ctx);
  ASSERT_FALSE(first.has_value());
  EXPECT_TRUE(base::Is(first.error(), base::ErrCanceled));
  // Runs on a background task so that a lock still held shows as a timed-out wait below.
  a.goBackground([&a](const base::Context& ctx) {
    auto second = a.templates().installBuiltinTemplates(ctx);
    // Inside the lambda a failed ASSERT leaves only the lambda; the failure is still recorded for
    // the test.
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().Message(), "template repository not initialized");
  });
  EXPECT_TRUE(a.awaitBackground(kWait));
}

TEST_F(ServiceStartupTest, PreviewSlotsHoldTwoAndComeBackOnEveryWayOut) {
  App a(options(nullptr));
  base::CancelableContext cancelled = base::WithCancel(base::Context::Background());
  cancelled.cancel();
  auto render = [&a](bool fail) -> base::Status {
    FV_TRY(a.templates().takePreviewSlot(base::Context::Background()));
    // Created only after the slot was obtained. If taking it fails, FV_TRY returns first and no
    // slot is given back that was never held.
    PreviewSlotGuard slot(a.templates());
    if (fail) throw std::runtime_error("renderer crashed");
    return base::Ok();
  };
  // Renderings that end normally or by a fault give their slot back.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(render(false).has_value());
  // Five rounds outnumber the two slots: if a throw lost its slot, the third round would wait on a
  // context that is never cancelled.
  for (int i = 0; i < 5; ++i) EXPECT_THROW((void)render(true), std::runtime_error);

  ASSERT_TRUE(a.templates().takePreviewSlot(base::Context::Background()).has_value());
  ASSERT_TRUE(a.templates().takePreviewSlot(base::Context::Background()).has_value());
  // The cancelled context makes a full house answer at once; with the background context this call
  // would block.
  auto third = a.templates().takePreviewSlot(cancelled.ctx);
  ASSERT_FALSE(third.has_value()) << "both slots are taken";
  EXPECT_TRUE(base::Is(third.error(), base::ErrCanceled));
  // One release must admit exactly one more taker. After that both slots are held again, which the
  // two releases at the end balance.
  a.templates().releasePreviewSlot();
  EXPECT_TRUE(a.templates().takePreviewSlot(base::Context::Background()).has_value());
  a.templates().releasePreviewSlot();
  a.templates().releasePreviewSlot();
}

}  // namespace
}  // namespace folivant::app
