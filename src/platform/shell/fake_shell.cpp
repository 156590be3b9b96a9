/*
 * Plays the shell without opening windows or dialogs: requests are written down as Happenings, and
 * dialogs are answered from a queue filled beforehand. Window hooks and states are kept by name
 * under mu_, which is released before record or a stored callback runs. Recording wakes threads
 * blocked in WaitForEvent, and the Fire methods run the hooks a window was made with.
 */
#include "platform/shell/fake_shell.h"

#include <utility>

namespace folivant::platform::shell {

// Question and FileDialog take from this one queue, first in first out, so answers must be queued
// in the order the dialogs will open.
void FakeShell::QueueAnswer(FakeAnswer answer) {
  std::lock_guard<std::mutex> lock(mu_);
  answers_.push_back(std::move(answer));
}

FakeAnswer FakeShell::nextAnswer() {
  std::lock_guard<std::mutex> lock(mu_);
  if (answers_.empty()) return FakeAnswer::Cancel();
  FakeAnswer a = std::move(answers_.front());
  answers_.pop_front();
  return a;
}

// Callers must not hold mu_: it is locked here, and one thread can't lock a std::mutex twice. Both
// callbacks run unlocked, so they may call the fake. observer_ runs before the happening is in the
// list, afterRecord_ once it is there, by which time a waiting thread may already be running.
void FakeShell::record(Happening h) {
  if (observer_) observer_(h);
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (h.kind == Happening::Kind::Event) ++eventCounts_[h.Name];
    happenings_.push_back(h);
  }
  cv_.notify_all();
  if (afterRecord_) afterRecord_(h);
}

void FakeShell::EmitEvent(std::string_view name, const std::optional<std::string>& payload) {
  Happening h;
  h.kind = Happening::Kind::Event;
  h.Name = std::string(name);
  h.Payload = payload;
  record(std::move(h));
}

// An unknown window is still recorded; only the change of Visible needs a known one.
void FakeShell::ShowWindow(std::string_view window) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (auto it = states_.find(window); it != states_.end()) it->second.Visible = true;
  }
  Happening h;
  h.kind = Happening::Kind::ShowWindow;
  h.Name = std::string(window);
  record(std::move(h));
}

base::Result<std::string> FakeShell::Question(const QuestionOptions& options) {
  Happening h;
  h.kind = Happening::Kind::Question;
  h.Ask = options;
  // Taken before record runs, so an answer queued by observer_ or afterRecord_ serves a later
  // dialog.
  h.Answer = nextAnswer();
  FakeAnswer a = h.Answer;
  record(std::move(h));
  if (a.ErrorText) return base::Unexpected(base::Error(*a.ErrorText));
  return a.Text;
}

base::Result<std::string> FakeShell::FileDialog(FileDialogKind kind, const FileDialogOptions& options) {
  Happening h;
  h.kind = kind == FileDialogKind::Open   ? Happening::Kind::OpenDialog
           : kind == FileDialogKind::Save ? Happening::Kind::SaveDialog
                                          : Happening::Kind::FolderDialog;
  h.File = options;
  h.Answer = nextAnswer();
  FakeAnswer a = h.Answer;
  record(std::move(h));
  if (a.ErrorText) return base::Unexpected(base::Error(*a.ErrorText));
  // Empty text counts as cancelling here, whereas Question returns it as a normal answer.
  if (a.Text.empty()) return base::Unexpected(ErrCancelledByUser);
  return a.Text;
}

// Checks and insertion share one lock, so of two threads using the same new name just one
// succeeds. A refused window leaves no happening. windows_ and states_ gain the name together, and
// CloseWindow drops it from both.
base::Status FakeShell::NewWindow(const WindowOptions& options, WindowHooks hooks) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (options.Name.empty()) return base::Unexpected(base::Error("window name is empty"));
    if (windows_.contains(options.Name)) {
      return base::Unexpected(base::Errorf("window %q already exists", options.Name));
    }
    windows_.emplace(options.Name, std::move(hooks));
    WindowState st;
    st.Width = options.Width;
    st.Height = options.Height;
    // Centres the window: one 200 narrower than the work area starts 100 from its left edge.
    st.X = kFakeWorkArea.X + (kFakeWorkArea.Width - options.Width) / 2;
    st.Y = kFakeWorkArea.Y + (kFakeWorkArea.Height - options.Height) / 2;
    st.Visible = !options.Hidden;
    st.Screen = kFakeWorkArea;
    states_[options.Name] = st;
  }
  Happening h;
  h.kind = Happening::Kind::NewWindow;
  h.Name = options.Name;
  h.Made = options;
  record(std::move(h));
  return base::Ok();
}

// Closing an unknown or already closed window adds no happening. The Closing hook isn't asked;
// FireClosing does that and closes nothing itself.
void FakeShell::CloseWindow(std::string_view window) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(window);
    if (it == windows_.end()) return;
    windows_.erase(it);
    states_.erase(std::string(window));
  }
  Happening h;
  h.kind = Happening::Kind::CloseWindow;
  h.Name = std::string(window);
  record(std::move(h));
}

// The window isn't checked, and EventCount goes by event name alone: one EmitEvent and one
// EmitEventTo of the same name count 2.
void FakeShell::EmitEventTo(std::string_view window, std::string_view name,
                            const std::optional<std::string>& payload) {
  Happening h;
  h.kind = Happening::Kind::Event;
  h.Name = std::string(name);
  h.Window = std::string(window);
  h.Payload = payload;
  record(std::move(h));
}

// Runs fn on the caller's own thread before returning, so fn must not lock a plain mutex the
// caller holds.
void FakeShell::RunOnInterfaceThread(std::function<void()> fn) {
  if (fn) fn();
}

base::Status FakeShell::OpenURL(std::string_view url) {
  Happening h;
  h.kind = Happening::Kind::OpenURL;
  h.Name = std::string(url);
  record(std::move(h));
  return base::Ok();
}

// Without a guard quitting is allowed. The callbacks are copied out and run unlocked, so they can
// use the fake themselves. The happening is recorded, allowed or refused, before shutdown runs, so
// whatever shutdown records comes after it.
void FakeShell::Quit() {
  std::function<bool()> guard;
  std::function<void()> shutdown;
  {
    std::lock_guard<std::mutex> lock(mu_);
    guard = quitGuard_;
    shutdown = onShutdown_;
  }
  const bool allowed = !guard || guard();
  Happening h;
  h.kind = Happening::Kind::Quit;
  h.Answer = FakeAnswer::Label(allowed ? "allowed" : "refused");
  record(std::move(h));
  if (allowed && shutdown) shutdown();
}

// Focus and input are recorded for any name (the developer tool's main
// window is not made on the fake); sizing and moving need a known window.
void FakeShell::FocusWindow(std::string_view window) {
  Happening h;
  h.kind = Happening::Kind::FocusWindow;
  h.Name = std::string(window);
  record(std::move(h));
}

void FakeShell::SetWindowEnabled(std::string_view window, bool enabled) {
  Happening h;
  h.kind = enabled ? Happening::Kind::EnableWindow : Happening::Kind::DisableWindow;
  h.Name = std::string(window);
  record(std::move(h));
}

// The position stays as it was, so a centred window needs CenterWindow again after a resize.
void FakeShell::SetWindowSize(std::string_view window, int width, int height) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = states_.find(window);
    if (it == states_.end()) return;
    it->second.Width = width;
    it->second.Height = height;
  }
  Happening h;
  h.kind = Happening::Kind::SizeWindow;
  h.Name = std::string(window);
  h.Width = width;
  h.Height = height;
  record(std::move(h));
}

void FakeShell::SetWindowPosition(std::string_view window, int x, int y) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = states_.find(window);
    if (it == states_.end()) return;
    it->second.X = x;
    it->second.Y = y;
  }
  Happening h;
  h.kind = Happening::Kind::MoveWindow;
  h.Name = std::string(window);
  h.X = x;
  h.Y = y;
  record(std::move(h));
}

void FakeShell::CenterWindow(std::string_view window) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = states_.find(window);
    if (it == states_.end()) return;
    it->second.X = kFakeWorkArea.X + (kFakeWorkArea.Width - it->second.Width) / 2;
    it->second.Y = kFakeWorkArea.Y + (kFakeWorkArea.Height - it->second.Height) / 2;
  }
  Happening h;
  h.kind = Happening::Kind::CenterWindow;
  h.Name = std::string(window);
  record(std::move(h));
}

std::optional<WindowState> FakeShell::GetWindowState(std::string_view window) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = states_.find(window);
  if (it == states_.end()) return std::nullopt;
  return it->second;
}

void FakeShell::SetQuitGuard(std::function<bool()> guard) {
  std::lock_guard<std::mutex> lock(mu_);
  quitGuard_ = std::move(guard);
}

void FakeShell::SetOnShutdown(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(mu_);
  onShutdown_ = std::move(hook);
}

void FakeShell::FireRuntimeReady(std::string_view window) {
  std::function<void()> ready;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(window);
    // A copy, because the hook may close its own window, and that erases the entry it came from.
    if (it != windows_.end()) ready = it->second.RuntimeReady;
  }
  if (ready) ready();
}

bool FakeShell::FireClosing(std::string_view window) {
  std::function<bool()> closing;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = windows_.find(window);
    if (it != windows_.end()) closing = it->second.Closing;
  }
  // False for an unknown window as well as for one without a hook.
  return closing ? closing() : false;
}

std::vector<std::string> FakeShell::Windows() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::string> names;
  for (const auto& [name, hooks] : windows_) names.push_back(name);
  return names;
}

std::vector<Happening> FakeShell::Happenings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return happenings_;
}

int FakeShell::EventCount(std::string_view name) const {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = eventCounts_.find(name);
  return it == eventCounts_.end() ? 0 : it->second;
}

// Looks at the running total, not at events since this call: with n = 2 and two already recorded
// it returns true at once. False means the timeout passed first.
bool FakeShell::WaitForEvent(std::string_view name, int n, std::chrono::steady_clock::duration timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [&] {
    auto it = eventCounts_.find(name);
    return it != eventCounts_.end() && it->second >= n;
  });
}

void FakeShell::RecordSplashClosed() {
  Happening h;
  h.kind = Happening::Kind::SplashClosed;
  record(std::move(h));
}

// Each call counts, so closing twice gives 2 and, with a shell, two happenings. The splash's own
// lock is released before the shell takes its lock.
void FakeSplash::Close() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    ++closed_;
  }
  if (shell_) shell_->RecordSplashClosed();
}

int FakeSplash::Closed() const {
  std::lock_guard<std::mutex> lock(mu_);
  return closed_;
}

}  // namespace folivant::platform::shell
