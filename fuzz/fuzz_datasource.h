// The data-source readers as the CSV, JSON and XLSX entries call them.
//
// OpenContext runs each reader on a thread of its own (so its caller can stop
// waiting) and keeps what it read in a process-wide cache. Per input, that
// thread's start costs more than the read itself under AddressSanitizer, and
// the cache would be one more thing carried from input to input; both have
// their own unit tests. The entries call the reader on the fuzzing thread
// instead: a fault escaping it ends the run, as OpenContext's guard would
// have turned it into a fault error the entries refuse (fuzz::NoPanic).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "datasource/datasource.h"
#include "datasource/readers_p.h"
#include "fuzz/fuzz_support.h"

namespace folivant::fuzz {

// The reader OpenContext would run for config.type (CSV, JSON or XLSX).
inline base::Result<datasource::DataSourcePtr> OpenSource(const datasource::SourceConfig& config) {
  if (config.type == datasource::kTypeCSV) return datasource::internal::openCSV(config);
  if (config.type == datasource::kTypeJSON) return datasource::internal::openJSON(config);
  return datasource::internal::openExcel(config);
}

// What SummarizeContext reads of a source: columns, row count and the first
// `sample` rows.
inline void Summarize(const datasource::DataSource& source, std::size_t sample) {
  (void)source.Columns();
  const std::size_t n = std::min(sample, source.RowCount());
  for (std::size_t i = 0; i < n; ++i) (void)source.Row(i);
}

// The record stream of the same configuration must give exactly the
// records the whole-source reader gave, or fail with its error. The one
// difference allowed: a workbook whose sheet holds more cells than the
// whole reader keeps, which the stream (holding one row) reads.
inline void StreamMatches(const datasource::SourceConfig& config,
                          const base::Result<datasource::DataSourcePtr>& whole) {
  base::Result<std::unique_ptr<datasource::RecordStream>> stream =
      config.type == datasource::kTypeCSV    ? datasource::internal::streamCSV(config)
      : config.type == datasource::kTypeJSON ? datasource::internal::streamJSON(config)
                                             : datasource::internal::streamExcel(config);
  std::vector<base::Record> records;
  std::optional<base::Error> err;
  if (!stream) {
    err = stream.error();
  } else {
    for (;;) {
      base::Record r;
      auto more = (*stream)->Next(r);
      if (!more) {
        err = more.error();
        break;
      }
      if (!*more) break;
      records.push_back(std::move(r));
    }
  }
  if (!whole) {
    if (!err && config.type == datasource::kTypeXLSX &&
        whole.error().Message().find("the sheet's cells exceed") != std::string::npos) {
      return;
    }
    if (!err) Fail("the stream read what the reader refused", whole.error().Message());
    if (err->Message() != whole.error().Message()) Fail("the stream failed otherwise", err->Message());
    return;
  }
  if (err) Fail("the stream refused what the reader read", err->Message());
  if (records != (*whole)->Rows()) Fail("the stream read other records", "");
}

}  // namespace folivant::fuzz
