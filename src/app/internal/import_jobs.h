// The single background PDF import and the results not yet taken, by job
// id.
//
// Thread safety: locked internally by one lock, held only briefly; the
// running job's cancel function runs under it (it only ends a context).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace folivant::app {
struct ImportPDFResult;
}

namespace folivant::app::internal {

class ImportJobs {
 public:
  // Takes the import slot for job `id`; false when a job holds it.
  bool claim(std::string id, std::function<void()> cancel);
  // Frees the slot when job `id` still holds it.
  void release(std::string_view id);
  // Cancels job `id`; false when it is not the one running.
  bool cancel(std::string_view id);

  // Keeps a finished job's result until it is taken or discarded.
  void keep(const std::string& id, std::shared_ptr<ImportPDFResult> result);
  // The kept result of job `id`, once; null when there is none.
  std::shared_ptr<ImportPDFResult> take(std::string_view id);
  void discard(std::string_view id);

 private:
  struct Job {
    std::string id;
    std::function<void()> cancel;
  };
  std::mutex mu_;
  std::optional<Job> running_;                                                    // under mu_
  std::map<std::string, std::shared_ptr<ImportPDFResult>, std::less<>> results_;  // under mu_
};

}  // namespace folivant::app::internal
