#include "app/internal/export_jobs.h"

namespace folivant::app::internal {

bool ExportJobs::claimPDFExport(std::string id, std::function<void()> cancel) {
  std::lock_guard<std::mutex> lock(exportMu_);
  if (export_) return false;
  export_ = Job{std::move(id), std::move(cancel)};
  return true;
}

void ExportJobs::releasePDFExport(std::string_view id) {
  std::lock_guard<std::mutex> lock(exportMu_);
  if (export_ && export_->id == id) export_.reset();
}

bool ExportJobs::cancelPDFExport(std::string_view id) {
  std::lock_guard<std::mutex> lock(exportMu_);
  if (!export_ || export_->id != id) return false;
  export_->cancel();
  return true;
}

uint64_t ExportJobs::startBatch(std::function<void()> cancel) {
  std::lock_guard<std::mutex> lock(batchMu_);
  if (batch_) batch_->cancel();
  const uint64_t token = ++batchTokens_;
  batch_ = Batch{token, std::move(cancel)};
  return token;
}

void ExportJobs::endBatch(uint64_t token) {
  std::lock_guard<std::mutex> lock(batchMu_);
  if (batch_ && batch_->token == token) batch_.reset();
}

void ExportJobs::cancelBatch() {
  std::lock_guard<std::mutex> lock(batchMu_);
  if (batch_) batch_->cancel();
}

}  // namespace folivant::app::internal
