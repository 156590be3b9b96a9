#include "platform/shell/fake_shell.h"

#include <utility>

namespace folivant::platform::shell {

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

void FakeShell::record(Happening h) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (h.kind == Happening::Kind::Event) ++eventCounts_[h.Name];
    happenings_.push_back(h);
  }
  cv_.notify_all();
  if (observer_) observer_(h);
}

void FakeShell::EmitEvent(std::string_view name, const std::optional<std::string>& payload) {
  Happening h;
  h.kind = Happening::Kind::Event;
  h.Name = std::string(name);
  h.Payload = payload;
  record(std::move(h));
}

void FakeShell::ShowWindow(std::string_view window) {
  Happening h;
  h.kind = Happening::Kind::ShowWindow;
  h.Name = std::string(window);
  record(std::move(h));
}

base::Result<std::string> FakeShell::Question(const QuestionOptions& options) {
  Happening h;
  h.kind = Happening::Kind::Question;
  h.Ask = options;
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
  if (a.Text.empty()) return base::Unexpected(ErrCancelledByUser);
  return a.Text;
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
