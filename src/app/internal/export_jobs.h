// The two export slots: the single background PDF export, and the batch
// export now running (whose start cancels the one before).
//
// Thread safety: locked internally, one lock per slot, never held together.
// Each lock guards its slot only; a slot's cancel function runs under it
// (it only ends a context).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace folivant::app::internal {

class ExportJobs {
 public:
  // Takes the PDF export slot for job `id`; false when a job holds it.
  bool claimPDFExport(std::string id, std::function<void()> cancel);
  // Frees the slot when job `id` still holds it.
  void releasePDFExport(std::string_view id);
  // Cancels job `id`; false when it is not the one running.
  bool cancelPDFExport(std::string_view id);

  // Registers a starting batch, cancelling the one running; answers the
  // token that tells the batch its own entry.
  uint64_t startBatch(std::function<void()> cancel);
  // Forgets the batch of `token` when it is still the registered one.
  void endBatch(uint64_t token);
  // Cancels the running batch, if any.
  void cancelBatch();

 private:
  struct Job {
    std::string id;
    std::function<void()> cancel;
  };
  struct Batch {
    uint64_t token = 0;
    std::function<void()> cancel;
  };
  std::mutex exportMu_;
  std::optional<Job> export_;  // under exportMu_
  std::mutex batchMu_;
  std::optional<Batch> batch_;  // under batchMu_
  uint64_t batchTokens_ = 0;    // under batchMu_
};

}  // namespace folivant::app::internal
