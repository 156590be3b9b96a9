/*
 * Decides under a lock whether a progress report goes on to the sink, which must not call Emit on
 * the same emitter again.
 */
#include "app/stage_emitter.h"

namespace folivant::app {

throttledStageEmitter::throttledStageEmitter(Sink sink, std::string terminalStage,
                                             std::function<Clock::time_point()> now)
    : sink_(std::move(sink)), terminal_(std::move(terminalStage)), now_(std::move(now)) {
  if (!now_) now_ = [] { return Clock::now(); };
}

bool throttledStageEmitter::Emit(std::string_view stage, const std::string& payloadJSON) {
  std::lock_guard<std::mutex> lock(mu_);
  const Clock::time_point at = now_();
  // Dropped reports leave lastAt_ alone: at 0, 60 and 120 ms within one stage, the first and third
  // go out.
  if (last_ && *last_ == stage && stage != terminal_ && at - lastAt_ < kStageThrottle) return false;
  last_ = std::string(stage);
  lastAt_ = at;
  if (sink_) sink_(payloadJSON);
  return true;
}

}  // namespace folivant::app
