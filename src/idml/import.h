// IDML import: the records every stage of an import shares.
//
// An IDML package is a ZIP archive of XML parts ("designmap.xml" listing the
// styles, graphic, story and spread parts). Import turns it into an
// importers' `document::Document` plus an `ImportReport`; it writes nothing
// to disk and keeps no state between imports. This header holds what every
// stage uses:
//   - `ImportOptions`, what the caller asks for;
//   - `ImportReport`, the counters and lists the stages fill, and its JSON;
//   - `ImportProgress` / `ImportStage` and the `progressReporter` that hands
//     them to the caller's callback, one call at a time;
//   - `sanitizeID`, the one rule turning IDML object identifiers into ids;
//   - the limits of the package and its archive.
// The archive is in archive.h, the XML reading rules in xml_record.h, the
// styles, swatches, stories and colour readers in resources.h.
//
// Thread safety: `ImportReport` takes no lock of its own (the importing thread
// owns it; worker threads change it only under the link resolver's lock);
// `progressReporter::report` may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fmt.h"

namespace folivant::idml {

// ---- limits ---------------------------------------------------------------------
// The package file itself (checked by the driver before the ZIP is opened).
inline constexpr uint64_t kMaxPackageBytes = 104857600;
// Entries in the ZIP directory.
inline constexpr uint64_t kMaxArchiveEntries = 10000;
// Declared and actual uncompressed size of one entry.
inline constexpr uint64_t kMaxEntryBytes = 67108864;
// Running total of the declared uncompressed sizes.
inline constexpr uint64_t kMaxArchiveBytes = 536870912;

// ---- progress -------------------------------------------------------------------

// `ImportStage`: the stage a progress report belongs to.
using ImportStage = std::string;
inline constexpr std::string_view kStageReading = "reading";
inline constexpr std::string_view kStageStyles = "styles";
inline constexpr std::string_view kStageSwatches = "swatches";
inline constexpr std::string_view kStageStories = "stories";
inline constexpr std::string_view kStageAssets = "assets";
inline constexpr std::string_view kStageSpreads = "spreads";
inline constexpr std::string_view kStageCompleted = "completed";

// JSON {"stage":..,"current":..,"total":..}.
struct ImportProgress {
  ImportStage Stage;
  int64_t Current = 0;
  int64_t Total = 0;
};

std::string ProgressToJSON(const ImportProgress& p);

using ProgressFunc = std::function<void(const ImportProgress&)>;

// Serialises the caller's progress callback: `report` runs it under the
// reporter's mutex (released also when the callback throws), so it never runs
// on two threads at once. The callback must not report again.
class progressReporter {
 public:
  progressReporter() = default;
  explicit progressReporter(ProgressFunc callback) : callback_(std::move(callback)) {}
  progressReporter(const progressReporter&) = delete;
  progressReporter& operator=(const progressReporter&) = delete;

  // Does nothing without a callback.
  void report(std::string_view stage, int64_t current, int64_t total);

 private:
  std::mutex mu_;
  ProgressFunc callback_;
};

// The same for a reporter that may be absent.
inline void report(progressReporter* reporter, std::string_view stage, int64_t current, int64_t total) {
  if (reporter != nullptr) reporter->report(stage, current, total);
}

// ---- options --------------------------------------------------------------------

class linkResolver;  // the import's link resolver (linked assets)

struct ImportOptions {
  // Passed on to the page items, which decide what it changes.
  bool FlattenUnsupported = false;
  // Turns on the link prefetch and link resolution for image frames.
  bool ResolveLinks = false;
  // Folder linked files are resolved against; empty: the package's folder.
  std::string BasePath;
  // Whether linked files outside BasePath may be read.
  bool AllowExternalLinks = false;
  // May be empty.
  ProgressFunc Progress;
  // Internal: the driver replaces it with a fresh resolver before the
  // spreads; a caller's value is never used.
  std::shared_ptr<linkResolver> links;
};

// ---- report ---------------------------------------------------------------------

// appends `value` unless an element of `list` equals it byte for byte, so the
// list keeps the order of first appearance.
void appendUnique(std::vector<std::string>& list, std::string_view value);

struct ImportReport {
  int64_t PagesImported = 0;
  int64_t ObjectsCreated = 0;
  int64_t StoriesCreated = 0;
  // Layers of the designmap plus paragraph and character styles.
  int64_t StylesImported = 0;
  std::vector<std::string> Warnings;         // in the order they happen
  std::vector<std::string> Flattened;        // one per flattened placeholder
  std::vector<std::string> ExternalLinks;    // distinct, first appearance first
  std::vector<std::string> UnresolvedLinks;  // distinct, first appearance first

  // Formats with base::Sprintf (%q quotes, %v an error's text, %g
  // the shortest exact number) and appends to Warnings / Flattened.
  template <class... A>
  void warn(std::string_view format, const A&... args) {
    Warnings.push_back(base::Sprintf(format, args...));
  }
  template <class... A>
  void flatten(std::string_view format, const A&... args) {
    Flattened.push_back(base::Sprintf(format, args...));
  }
  void unresolvedLink(std::string_view uri) { appendUnique(UnresolvedLinks, uri); }
};

// The report's JSON: keys are the field names in declaration order, nothing
// left out, and a list that stayed empty is null. Compact.
std::string ReportToJSON(const ImportReport& report);

// ---- identifiers ----------------------------------------------------------------

// IDML object identifiers ("Self" attributes and references to them) to
// import-model ids, in this order: remove every "$ID/", replace "/" and " "
// by "_", remove "[" and "]". "ParagraphStyle/$ID/[No paragraph style]"
// becomes "ParagraphStyle_No_paragraph_style".
std::string sanitizeID(std::string_view id);

}  // namespace folivant::idml
