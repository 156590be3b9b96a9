// The two export slots, each owned by the topic that runs its jobs: the
// single background PDF export (the export topic) and the batch export now
// running, whose start cancels the one before (the data merge topic).
//
// Thread safety: each slot is locked internally by its own lock, which
// guards that slot only; a slot's cancel function runs under it (it only
// ends a context).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace folivant::app::internal {

class PDFExportSlot {
 public:
  // Takes the slot for job `id`; false when a job holds it.
  bool claimPDFExport(std::string id, std::function<void()> cancel);
  // Frees the slot when job `id` still holds it.
  void releasePDFExport(std::string_view id);
  // Cancels job `id`; false when it is not the one running.
  bool cancelPDFExport(std::string_view id);

 private:
  struct Job {
    std::string id;
    std::function<void()> cancel;
  };
  std::mutex mu_;
  std::optional<Job> export_;  // under mu_
};

class BatchExportSlot {
 public:
  // Registers a starting batch, cancelling the one running; answers the
  // token that tells the batch its own entry.
  uint64_t startBatch(std::function<void()> cancel);
  // Forgets the batch of `token` when it is still the registered one.
  void endBatch(uint64_t token);
  // Cancels the running batch, if any.
  void cancelBatch();

 private:
  struct Batch {
    uint64_t token = 0;
    std::function<void()> cancel;
  };
  std::mutex mu_;
  std::optional<Batch> batch_;  // under mu_
  uint64_t batchTokens_ = 0;    // under mu_
};

}  // namespace folivant::app::internal
