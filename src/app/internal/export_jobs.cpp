/*
 * Holds at most one job per slot, as an optional entry with its cancel function. Cancelling only
 * signals the job: the entry stays until the job releases or ends it, matched by id or token.
 */
#include "app/internal/export_jobs.h"

namespace folivant::app::internal {

bool PDFExportSlot::claimPDFExport(std::string id, std::function<void()> cancel) {
  std::lock_guard<std::mutex> lock(mu_);
  if (export_) return false;
  export_ = Job{std::move(id), std::move(cancel)};
  return true;
}

void PDFExportSlot::releasePDFExport(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (export_ && export_->id == id) export_.reset();
}

// The cancel function runs under mu_, so it must not call back into this slot.
bool PDFExportSlot::cancelPDFExport(std::string_view id) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!export_ || export_->id != id) return false;
  export_->cancel();
  return true;
}

uint64_t BatchExportSlot::startBatch(std::function<void()> cancel) {
  std::lock_guard<std::mutex> lock(mu_);
  if (batch_) batch_->cancel();
  // Tokens count up from 1, so a replaced batch that ends late (token 1 against the registered 2)
  // cannot remove its successor.
  const uint64_t token = ++batchTokens_;
  batch_ = Batch{token, std::move(cancel)};
  return token;
}

void BatchExportSlot::endBatch(uint64_t token) {
  std::lock_guard<std::mutex> lock(mu_);
  if (batch_ && batch_->token == token) batch_.reset();
}

void BatchExportSlot::cancelBatch() {
  std::lock_guard<std::mutex> lock(mu_);
  if (batch_) batch_->cancel();
}

}  // namespace folivant::app::internal
