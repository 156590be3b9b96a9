// Template summaries: the gallery's listing form of a template (identity,
// schema version, locales, time stamps, metadata without thumbnail, page
// settings and page count), and the persistent summary index of the store.
//
// readSummary streams a template file through a 65,536-byte buffer and reads
// only up to the closing brace of its top-level object. It keeps only the
// summary's fields, each bounded (kMaxSummaryFieldBytes of raw JSON, the
// settings kMaxSummarySettingsBytes); pages are counted without being kept,
// and thumbnails and fields of other names are streamed past. So memory stays
// bounded whatever the size of the file. The name and the description are
// the exception to the raw bound: a longer one is kept cut to its first
// kMaxSummaryFieldBytes bytes at a UTF-8 boundary, the rest streamed past, so
// the template stays listed. A field given twice: the later value wins.
//
// The index file "<base>/.summary-index-v1.json" is compact JSON
//   {"version":1,"entries":{"<category>/<id>":{"size":..,"modified":..,"summary":{..}}}}
// of at most kMaxSummaryIndexBytes, mode 0600, written by replacement through
// ".summary-index-*.tmp". It holds user templates only; an entry is trusted
// while its file's size and modification time (in nanoseconds) are unchanged.
//
// Thread safety: values and functions without shared state; the store guards
// its index with its summary lock.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/page_settings.h"
#include "template/template.h"

namespace folivant::tmpl {

inline constexpr std::size_t kSummaryReadBuffer = 65536;
inline constexpr std::size_t kMaxSummaryFieldBytes = 65536;
inline constexpr std::size_t kMaxSummarySettingsBytes = 1048576;
// Nesting of arrays and objects the reader follows while streaming past a
// value (so even its bracket stack stays bounded).
inline constexpr std::size_t kMaxSummaryNesting = 10000;
inline constexpr int64_t kMaxSummaryIndexBytes = 16777216;
inline constexpr std::string_view kSummaryIndexFile = ".summary-index-v1.json";

struct Summary {
  std::string ID;
  std::string Name;
  tmpl::Category Category;
  std::string Version;
  std::string Locale;        // omitted when empty
  std::string FormatLocale;  // omitted when empty
  std::string CreatedAt;     // RFC 3339 text, as the file stores it
  std::string UpdatedAt;
  tmpl::Metadata Metadata;   // thumbnail always empty
  models::PageSettings Settings;
  int64_t PageCount = 0;
  bool Builtin = false;      // omitted when false
  int64_t BuiltinRev = 0;    // omitted when 0
};

// One entry of the index.
struct storedSummary {
  int64_t Size = 0;      // the file's size in bytes
  int64_t Modified = 0;  // its modification time, ns since the Unix epoch
  tmpl::Summary Summary;
};

// Key "<category>/<id>" -> entry.
using SummaryIndex = std::map<std::string, storedSummary, std::less<>>;

// category + "/" + id.
std::string summaryIndexKey(std::string_view category, std::string_view id);

// The summary of a parsed template.
Summary summarize(const Template& t);

// Streams the template file at `path`. Errors: the file's open and read
// errors; "template summary: expected object", "... expected field name",
// "... expected colon after %q", "... expected field delimiter", "... metadata
// is not an object", "... invalid metadata field", "... expected metadata
// colon", "... invalid metadata delimiter", "... pages is not an array",
// "... invalid pages delimiter", "... mismatched JSON delimiter",
// "template summary field exceeds %d bytes", "... required fields are
// missing" (pages missing or null, empty id or name, unknown category); the
// decoding errors of a field.
[[nodiscard]] base::Result<Summary> readSummary(const std::filesystem::path& path);

// JSON forms: {"id","name","category","version","locale"?,"format_locale"?,
// "created_at","updated_at","metadata","settings","page_count","builtin"?,
// "builtin_rev"?} and the whole index file (compact).
std::string SummaryJSON(const Summary& s);
// A summary's JSON form as a value, which SummaryJSON writes as text.
nlohmann::ordered_json SummaryToJson(const Summary& s);
std::string summaryIndexJSON(const SummaryIndex& index);

// Reads "<base>/.summary-index-v1.json"; anything wrong with the file (missing,
// not a regular file, too large, unreadable, unparsable, version not 1)
// gives an empty index, and each invalid entry is dropped (key not
// "<valid category>/<valid id>", summary of another id or category, built-in,
// negative size, modification time not positive). Thumbnails are cleared.
SummaryIndex loadSummaryIndex(const std::filesystem::path& base_path);

}  // namespace folivant::tmpl
