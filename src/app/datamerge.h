// The records the data-merge operations of the App exchange with the
// interface: the batch settings it sends, the batch answer, the numbering
// fields of a merge record, and the one scrubbing of a source's secrets from
// an error before it reaches the boundary.
//
//   BatchExportOptions b = *BatchExportOptionsFromJSON(args[3]);
//   base::Record r = mergeSequenceData(record, sequenceData("INV-0001"));
//   // r["sequence"] == {"number": "INV-0001"}; `record` is unchanged
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_value.h"
#include "base/value.h"
#include "datasource/datasource.h"
#include "datasource/mapping.h"
#include "export/batch.h"
#include "sequence/sequence.h"

namespace folivant::app {

// The batch settings of the interface. JSON keys: "mode", "outputDir",
// "filenamePattern", "mergedFilename", "concurrency".
struct BatchExportOptions {
  std::string Mode{};             // "merged"; anything else one file per record
  std::string OutputDir{};        // blank: the export options' "exportPath", then the folder dialog
  std::string FilenamePattern{};  // per-record names with {{field}} placeholders
  std::string MergedFilename{};   // the merged file's name
  int Concurrency = 0;          // below 1: the engine's default
  bool operator==(const BatchExportOptions&) const = default;
};

// Reads the settings; null reads as all defaults. Keys absent or null keep
// their defaults; a value of the wrong kind is invalid input naming the key.
[[nodiscard]] base::Result<BatchExportOptions> BatchExportOptionsFromJSON(const base::Json& j);

// The batch answer: the engine's result, field by field, also when the
// batch failed as a whole (Error says why, as the command line prints it).
struct BatchExportResult {
  std::vector<std::string> Files;
  std::string MergedFile;
  std::vector<std::string> Replaced;  // files written over (batchexport::Result)
  int64_t Succeeded = 0;
  int64_t Failed = 0;
  std::vector<std::string> Errors;
  std::vector<std::string> Warnings;
  bool Cancelled = false;
  std::string Error;
  bool operator==(const BatchExportResult&) const = default;
};
std::optional<BatchExportResult> toBatchExportResult(const std::optional<batchexport::Result>& r);
// The same JSON as the engine's result: "files" (null when empty),
// "mergedFile", "replaced", "errors", "warnings" and "error" (left out when empty),
// "succeeded", "failed", "cancelled".
std::string BatchExportResultJSON(const BatchExportResult& r);
base::Json BatchExportResultToJson(const BatchExportResult& r);

// {"number": number}: the record a template reads as `sequence.number`.
base::Value sequenceData(const std::string& number);
// A copy of the record with "sequence" set to `data` (replacing any).
base::Record mergeSequenceData(const base::Record& record, const base::Value& data);

// The error with the source's password and connection string (also in the
// escaped forms a connection URL carries), and every quoted piece of the
// connection string, replaced by "[REDACTED]" in every text of its chain. An error that holds neither comes back as it is; a
// rewritten one keeps its classification (invalid input, the source-config,
// not-found, cancelled and time-limit sentinels).
base::Error withoutSourceSecrets(const base::Error& err, const datasource::SourceConfig& config);

}  // namespace folivant::app
