// Data sources of a data merge: a configuration names a CSV file, one sheet
// of an XLSX workbook, a JSON file or an SQL query; opening it gives the
// column names and the merge records.
//
// File sources are kept in a small process-wide cache (at most 8 sources, each
// for at most 600 s from its read; the key holds the file's size and
// modification time, so an edited file is read again). Database sources are
// read afresh on every open through pooled handles (see database.h).
//
// Opening runs the reader on a task of its own; when the caller's context
// ends first, OpenContext answers the context's error at once and the reader
// finishes in the background, its result discarded and never cached.
//
// Errors that blame the configuration or the data's shape wrap
// ErrInvalidSourceConfig ("invalid data source configuration: ..."); other
// failures wrap the underlying error behind a short context ("read csv: ...",
// "open xlsx: ...", "run query: ...").
//
// Thread safety: every function may be called from any thread; an opened
// DataSource is immutable and shared by every caller that opens it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/context.h"
#include "base/error.h"
#include "base/value.h"

namespace folivant::datasource {

inline const base::Error ErrInvalidSourceConfig =
    base::NewSentinel("invalid data source configuration");

// Size limit of every data file (CSV, XLSX workbook, JSON).
inline constexpr int64_t kMaxFileSize = 268435456;
// The file cache: entries kept at most, and their life from the read.
inline constexpr std::size_t kCacheMaxEntries = 8;
inline constexpr int64_t kCacheTTLSeconds = 600;

// Source types, compared exactly.
inline constexpr std::string_view kTypeCSV = "csv";
inline constexpr std::string_view kTypeXLSX = "xlsx";
inline constexpr std::string_view kTypeJSON = "json";
inline constexpr std::string_view kTypeDatabase = "database";

// The configuration of one source. Its JSON keys are camelCase; every key but
// "type" is omitted when empty, and "dsn" and "password" are never written.
struct SourceConfig {
  std::string type;
  std::string path;       // data file; for SQLite the database file
  std::string delimiter;  // CSV: empty means detect
  std::optional<bool> hasHeader;  // CSV and XLSX: absent means yes
  std::string encoding;   // CSV: empty means UTF-8 (UTF-16 by its byte order mark)
  std::string sheet;      // XLSX: empty means the first sheet
  std::string driver;     // database kind
  std::string host;
  int64_t port = 0;       // 0: the driver's default
  std::string database;
  std::string user;
  std::string query;
  std::string dsn;        // a complete connection string, used unchanged
  std::string password;
  // How the source's texts write numbers: empty (not declared: a text that
  // could be either "10.125" or "10125" is no number), "plain" (a decimal
  // point) or a regional format tag ("de-DE"), whose decimal separator is
  // then the only one. Texts of every kind of source are read by it; numbers
  // the source stores as numbers (JSON, database and workbook numbers) are
  // not texts and stay as they are.
  std::string numberFormat;
};

// Reads a configuration from JSON (both "dsn" and "password" accepted).
[[nodiscard]] base::Result<SourceConfig> ParseSourceConfig(std::string_view json);
// The same from a JSON value already read (its compact text held to the
// same size).
[[nodiscard]] base::Result<SourceConfig> ReadSourceConfig(const nlohmann::ordered_json& v);
// The configuration as compact JSON, without "dsn" and "password".
std::string SourceConfigJSON(const SourceConfig& config);

// An opened source: immutable, shared.
class DataSource {
 public:
  virtual ~DataSource() = default;
  // Column names in the source's order.
  virtual const std::vector<std::string>& Columns() const = 0;
  virtual std::size_t RowCount() const = 0;
  // The record at `index` (< RowCount()). Records are built on demand from a
  // compact table; their values are shared.
  virtual base::Record Row(std::size_t index) const = 0;
  // Every record, in order.
  std::vector<base::Record> Rows() const;
  // What the reading noticed about the data as a whole (a workbook's
  // percentage columns read as the percentages shown), as RecordStream's.
  virtual std::vector<std::string> Warnings() const { return {}; }
};
using DataSourcePtr = std::shared_ptr<const DataSource>;

// The records of a source read one at a time, for a batch that must not
// hold them all: CSV files, JSON arrays and a workbook's sheet are parsed
// record by record as Next asks (a workbook's shared strings are read when
// it opens; a sheet without a header row is read once ahead for its widest
// row); an SQL query's rows come from its cursor, which holds a pooled
// connection until the stream is destroyed. A JSON file whose root is not an
// array is read whole. Nothing is cached. One thread at a time.
class RecordStream {
 public:
  virtual ~RecordStream() = default;
  // The next record into `out`: true, or false after the last one. Errors
  // are those of OpenContext's readers.
  [[nodiscard]] virtual base::Result<bool> Next(base::Record& out) = 0;
  // What the reading met that damaged the data without failing it: a CSV
  // quoted field left open to the end of the file ("line 3: ...").
  virtual std::vector<std::string> Warnings() const { return {}; }
};

// Opens a source for reading record by record (see RecordStream). The
// configuration's errors are those of OpenContext.
[[nodiscard]] base::Result<std::unique_ptr<RecordStream>> OpenStream(const base::Context& ctx,
                                                                     const SourceConfig& config);

// Opens a source of any type under `ctx` (see the top of this file).
[[nodiscard]] base::Result<DataSourcePtr> OpenContext(const base::Context& ctx,
                                                      const SourceConfig& config);

// The interface's preview of a source.
struct Info {
  std::vector<std::string> columns;
  std::size_t rowCount = 0;
  std::vector<base::Record> sample;  // the first records
  std::vector<std::string> warnings;  // omitted from JSON when empty
};
// Opens the source and answers its columns, record count and first `sample`
// records (a negative size counts as 0).
[[nodiscard]] base::Result<Info> SummarizeContext(const base::Context& ctx, int64_t sample,
                                                  const SourceConfig& config);
// {"columns":[...],"rowCount":n,"sample":[...],"warnings":[...]}
std::string InfoJSON(const Info& info);
// The same as a JSON value, which InfoJSON writes.
nlohmann::ordered_json InfoToJson(const Info& info);
// {"columns":[...],"rows":[...]}
std::string SourceJSON(const DataSource& source);

// Empties the file cache (at shutdown).
void ClearCache();

// The sheet names of a workbook in workbook order. The path must end with
// ".xlsx" in any case.
[[nodiscard]] base::Result<std::vector<std::string>> SheetNames(const std::string& path);

}  // namespace folivant::datasource
