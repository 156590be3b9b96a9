/*
 * Runs two independent stores under one lock: the slot of the running import and the finished
 * results by job id. A job claims the slot, keeps its result and releases the slot; the result
 * then waits for take() or discard(), even while another import runs.
 */
#include "app/internal/import_jobs.h"

#include "app/app_imports.h"

namespace folivant::app::internal {

bool ImportJobs::claim(std::string id, std::function<void()> cancel) {
  std::lock_guard<std::mutex> lock(mu_);
  if (running_) return false;
  running_ = Job{std::move(id), std::move(cancel)};
  return true;
}

void ImportJobs::release(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (running_ && running_->id == id) running_.reset();
}

bool ImportJobs::cancel(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!running_ || running_->id != id) return false;
  // Only signals the job, which holds the slot until release(). The function runs under mu_ and
  // must not call back here.
  running_->cancel();
  return true;
}

void ImportJobs::keep(const std::string& id, std::shared_ptr<ImportPDFResult> result) {
  std::lock_guard<std::mutex> lock(mu_);
  // A second result under the same id replaces the first.
  results_[id] = std::move(result);
}

std::shared_ptr<ImportPDFResult> ImportJobs::take(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = results_.find(id);
  if (it == results_.end()) return nullptr;
  std::shared_ptr<ImportPDFResult> kept = std::move(it->second);
  results_.erase(it);
  return kept;
}

void ImportJobs::discard(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = results_.find(id); it != results_.end()) results_.erase(it);
}

}  // namespace folivant::app::internal
