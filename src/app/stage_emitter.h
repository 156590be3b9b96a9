// The progress emitter of every operation that reports stages: it drops a
// report that repeats the last emitted stage within 100 ms, unless the
// stage is the terminal one. So the first report of each stage, every
// terminal report and at most one report per 100 ms within a stage reach
// the interface.
//
//   throttledStageEmitter em(emit, "completed", now);
//   em.Emit("rendering", payloadJSON);
//
// Thread safety: Emit may be called from any thread; each emitter has its
// own lock, held while the event goes out so reports keep their order.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace folivant::app {

inline constexpr auto kStageThrottle = std::chrono::milliseconds(100);

class throttledStageEmitter {
 public:
  using Clock = std::chrono::steady_clock;
  // Sends one report (its payload as compact JSON).
  using Sink = std::function<void(const std::string& payloadJSON)>;

  throttledStageEmitter(Sink sink, std::string terminalStage, std::function<Clock::time_point()> now = {});

  // Sends the payload unless the report is dropped; true when it was sent.
  bool Emit(std::string_view stage, const std::string& payloadJSON);

 private:
  Sink sink_;
  std::string terminal_;
  std::function<Clock::time_point()> now_;
  std::mutex mu_;
  std::optional<std::string> last_;
  Clock::time_point lastAt_{};
};

}  // namespace folivant::app
