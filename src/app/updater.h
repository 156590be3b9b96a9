// How the App reaches the update service: a small interface whose default
// is the update module with the build's feed, TLS trust and publisher CA set.
// Tests and the developer tool pass their own feed, trust and CA set.
//
// Thread safety: implementations are called from any thread at once.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "update/update.h"

namespace folivant::app {

class Updater {
 public:
  virtual ~Updater() = default;
  [[nodiscard]] virtual base::Result<update::Result> Check(const base::Context& ctx,
                                                           std::string_view currentVersion) const = 0;
  [[nodiscard]] virtual base::Status CanInstall(const update::Result* r) const = 0;
  [[nodiscard]] virtual base::Result<std::filesystem::path> Download(const base::Context& ctx, const update::Result* r,
                                                                     const update::ProgressFunc& progress) const = 0;
  [[nodiscard]] virtual base::Status Verify(const std::filesystem::path& installer) const = 0;
  [[nodiscard]] virtual base::Status Install(const std::filesystem::path& installer) const = 0;
  [[nodiscard]] virtual base::Status CleanStage() const = 0;
};

struct UpdaterOptions {
  std::string Feed;                 // empty: the build's feed
  std::string CAFile;               // TLS trust for feed and download; empty: the system's
  std::optional<std::string> PublisherCAs;  // PEM; none: the build's set
};
std::shared_ptr<const Updater> NewUpdater(UpdaterOptions options = {});

// The answer of GetUpdateStatus.
struct UpdateStatus {
  bool Available = false;    // "available"
  bool Downloading = false;  // "downloading"
  bool Downloaded = false;   // "downloaded"
  bool Installable = false;  // "installable"
  std::optional<update::Result> Release;  // "release", left out when none
};
nlohmann::ordered_json UpdateStatusToJson(const UpdateStatus& s);

}  // namespace folivant::app
