// A scripted window shell for tests and the developer tool: answers to
// dialogs come from a queue filled beforehand, and every happening (event,
// shown window, dialog with its answer, splash closed) is recorded and
// handed to an optional observer as it happens.
//
// Example:
//   auto shell = std::make_shared<FakeShell>();
//   shell->QueueAnswer(FakeAnswer::Label("Cancel"));
//   ... the application asks its question ...
//   shell->Happenings()  // [{Kind::Question, ..., Answer "Cancel"}]
//
// A dialog with no queued answer is answered as a cancel (the empty label,
// or ErrCancelledByUser for file dialogs).
//
// Thread safety: safe from any thread; one mutex guards the queue and the
// record, and the observer is called with no lock held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/shell.h"

namespace folivant::platform::shell {

// One queued answer: a path or label, a cancel ("" as text), or a failure.
struct FakeAnswer {
  std::string Text;
  std::optional<std::string> ErrorText;
  static FakeAnswer Label(std::string text) { return FakeAnswer{std::move(text), std::nullopt}; }
  static FakeAnswer Cancel() { return FakeAnswer{}; }
  static FakeAnswer Failure(std::string text) { return FakeAnswer{{}, std::move(text)}; }
};

struct Happening {
  enum class Kind {
    Event,
    ShowWindow,
    Question,
    OpenDialog,
    SaveDialog,
    FolderDialog,
    SplashClosed,
    NewWindow,
    CloseWindow,
    Quit,
    FocusWindow,
    EnableWindow,
    DisableWindow,
    SizeWindow,
    MoveWindow,
    CenterWindow,
    OpenURL
  };
  Kind kind = Kind::Event;
  std::string Name;                    // event name, window name or opened address
  std::string Window;                  // events sent to one window: its name
  WindowOptions Made;                  // NewWindow: the options
  std::optional<std::string> Payload;  // event payload (compact JSON)
  FileDialogOptions File;              // file dialogs
  QuestionOptions Ask;                 // question boxes
  FakeAnswer Answer;                   // what a dialog answered
  int X = 0, Y = 0;                    // MoveWindow: the position
  int Width = 0, Height = 0;           // SizeWindow: the size
};

// The fake's one screen.
inline constexpr WorkArea kFakeWorkArea{0, 0, 1920, 1040};

class FakeShell final : public Application {
 public:
  using Observer = std::function<void(const Happening&)>;

  FakeShell() = default;
  // `observer` sees each happening before it is counted, so a thread woken
  // by WaitForEvent finds everything the observer did for that event done
  // (a printed line stays in the order the events were sent); `afterRecord`
  // runs once it is counted (a hook that blocks the sender goes there).
  explicit FakeShell(Observer observer, Observer afterRecord = {})
      : observer_(std::move(observer)), afterRecord_(std::move(afterRecord)) {}

  void QueueAnswer(FakeAnswer answer);

  void EmitEvent(std::string_view name, const std::optional<std::string>& payload) override;
  void ShowWindow(std::string_view window) override;
  base::Result<std::string> Question(const QuestionOptions& options) override;
  base::Result<std::string> FileDialog(FileDialogKind kind, const FileDialogOptions& options) override;
  base::Status NewWindow(const WindowOptions& options, WindowHooks hooks) override;
  void CloseWindow(std::string_view window) override;
  void EmitEventTo(std::string_view window, std::string_view name,
                   const std::optional<std::string>& payload) override;
  // Runs fn at once on the calling thread (the fake has no interface thread).
  void RunOnInterfaceThread(std::function<void()> fn) override;
  // Records the request with Answer "allowed" or "refused" (the quit guard's
  // word; no guard allows) and, when allowed, runs the shutdown hook.
  void Quit() override;
  // Windows live on one screen whose work area is kFakeWorkArea; a new
  // window is centred on it, visible unless made hidden. Focus and enable
  // are recorded for any name; size, move and centre only for known windows.
  void FocusWindow(std::string_view window) override;
  void SetWindowEnabled(std::string_view window, bool enabled) override;
  void SetWindowSize(std::string_view window, int width, int height) override;
  void SetWindowPosition(std::string_view window, int x, int y) override;
  void CenterWindow(std::string_view window) override;
  std::optional<WindowState> GetWindowState(std::string_view window) override;
  // Records the address (Kind::OpenURL, Name); never fails.
  base::Status OpenURL(std::string_view url) override;

  void SetQuitGuard(std::function<bool()> guard);
  void SetOnShutdown(std::function<void()> hook);
  // Plays the shell's side of a window: its page became ready, the user
  // asks to close it (answers whether the hook cancelled the close; an
  // unknown window or no hook: false).
  void FireRuntimeReady(std::string_view window);
  bool FireClosing(std::string_view window);
  // The names of the open windows, sorted.
  std::vector<std::string> Windows() const;

  // A copy of everything recorded so far, in order.
  std::vector<Happening> Happenings() const;
  // How often the event was emitted so far.
  int EventCount(std::string_view name) const;
  // Waits until the event has been emitted at least n times; false when the
  // timeout passed first.
  bool WaitForEvent(std::string_view name, int n, std::chrono::steady_clock::duration timeout) const;

  // Records a closed splash (used by FakeSplash).
  void RecordSplashClosed();

 private:
  void record(Happening h);
  FakeAnswer nextAnswer();

  Observer observer_;
  Observer afterRecord_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::deque<FakeAnswer> answers_;
  std::vector<Happening> happenings_;
  std::map<std::string, int, std::less<>> eventCounts_;
  std::map<std::string, WindowHooks, std::less<>> windows_;
  std::map<std::string, WindowState, std::less<>> states_;
  std::function<bool()> quitGuard_;
  std::function<void()> onShutdown_;
};

// A splash handle that records its closing on a fake shell (or only counts
// it when the shell is none).
class FakeSplash final : public Splash {
 public:
  explicit FakeSplash(std::shared_ptr<FakeShell> shell) : shell_(std::move(shell)) {}
  void Close() override;
  int Closed() const;

 private:
  std::shared_ptr<FakeShell> shell_;
  mutable std::mutex mu_;
  int closed_ = 0;
};

}  // namespace folivant::platform::shell
