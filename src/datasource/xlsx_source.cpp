// The XLSX reader: one sheet of a workbook, cells as the workbook displays
// them, typed like CSV cells; read whole, or row by row for a batch.
#include <algorithm>

#include "base/bytes.h"
#include "datasource/cell_values.h"
#include "datasource/memory_source_p.h"
#include "datasource/readers_p.h"
#include "platform/xlsx/workbook.h"
#include "safepath/safepath.h"

namespace folivant::datasource {
namespace {

base::Result<std::unique_ptr<platform::xlsx::Workbook>> openWorkbook(const std::string& path) {
  if (auto st = safepath::CheckSize(path, kMaxFileSize); !st) return base::Wrap(st.error(), "open xlsx");
  auto wb = platform::xlsx::Workbook::Open(path);
  if (!wb) return base::Wrap(wb.error(), "open xlsx");
  return wb;
}

// The sheet named by the configuration, or the first.
base::Result<std::string> sheetOf(const platform::xlsx::Workbook& wb, const SourceConfig& config) {
  if (!config.sheet.empty()) return config.sheet;
  if (wb.SheetNames().empty()) return base::Errorf("%w: xlsx has no sheets", ErrInvalidSourceConfig);
  return wb.SheetNames().front();
}

// A sheet's records as the batch reads them: the shared strings are read
// when the workbook opens, the sheet's rows as Next asks for them. Without
// a header row the columns are named by the widest row, which one reading
// of the sheet ahead finds (without keeping its rows).
class xlsxStream final : public RecordStream {
 public:
  static base::Result<std::unique_ptr<RecordStream>> Open(const SourceConfig& config) {
    if (config.path.empty()) {
      return base::Errorf("%w: excel source requires a file path", ErrInvalidSourceConfig);
    }
    std::unique_ptr<xlsxStream> s(new xlsxStream());
    FV_ASSIGN_OR_RETURN(s->wb_, openWorkbook(config.path));
    FV_ASSIGN_OR_RETURN(s->sheet_, sheetOf(*s->wb_, config));
    FV_TRY(s->open());
    std::vector<std::string>& row = s->cells_;
    FV_ASSIGN_OR_RETURN(bool any, s->next(row));
    if (!any) {
      s->done_ = true;
      return std::unique_ptr<RecordStream>(std::move(s));
    }
    if (!config.hasHeader || *config.hasHeader) {
      s->columns_ = sanitizeHeaders(row);
    } else {
      std::size_t widest = row.size();
      std::vector<std::string> other;
      for (;;) {
        FV_ASSIGN_OR_RETURN(bool more, s->next(other));
        if (!more) break;
        widest = std::max(widest, other.size());
      }
      for (std::size_t i = 1; i <= widest; ++i) s->columns_.push_back("column" + std::to_string(i));
      FV_TRY(s->open());  // from the first row again: it is data
    }
    return std::unique_ptr<RecordStream>(std::move(s));
  }

  base::Result<bool> Next(base::Record& out) override {
    if (columns_.empty()) {
      // No columns, so no records; the rest of the sheet is still read, so
      // that a damaged sheet fails here as it fails the whole reading.
      while (!done_) {
        FV_ASSIGN_OR_RETURN(bool more, next(cells_));
        if (!more) done_ = true;
      }
      return false;
    }
    while (!done_) {
      FV_ASSIGN_OR_RETURN(bool more, next(cells_));
      if (!more) {
        done_ = true;
        break;
      }
      if (isBlankRow(cells_)) continue;
      out = internal::tableRecord(columns_, cells_);
      return true;
    }
    return false;
  }

 private:
  xlsxStream() = default;

  base::Status open() {
    auto rows = wb_->OpenRows(sheet_);
    if (!rows) return base::Unexpected(base::Errorf("read sheet %q: %w", sheet_, rows.error()));
    rows_ = std::move(*rows);
    return base::Ok();
  }
  base::Result<bool> next(std::vector<std::string>& row) {
    auto more = rows_->Next(row);
    if (!more) {
      done_ = true;
      return base::Errorf("read sheet %q: %w", sheet_, more.error());
    }
    return *more;
  }

  std::unique_ptr<platform::xlsx::Workbook> wb_;
  std::unique_ptr<platform::xlsx::SheetRows> rows_;  // reads wb_, so declared after it
  std::string sheet_;
  std::vector<std::string> columns_;
  std::vector<std::string> cells_;
  bool done_ = false;
};

}  // namespace

namespace internal {

base::Result<std::unique_ptr<RecordStream>> streamExcel(const SourceConfig& config) {
  return xlsxStream::Open(config);
}

base::Result<DataSourcePtr> openExcel(const SourceConfig& config) {
  if (config.path.empty()) {
    return base::Errorf("%w: excel source requires a file path", ErrInvalidSourceConfig);
  }
  FV_ASSIGN_OR_RETURN(auto wb, openWorkbook(config.path));
  FV_ASSIGN_OR_RETURN(std::string sheet, sheetOf(*wb, config));
  auto rows = wb->Rows(sheet);
  if (!rows) return base::Errorf("read sheet %q: %w", sheet, rows.error());
  if (rows->empty()) return DataSourcePtr(std::make_shared<MemorySource>());

  std::vector<std::string> columns;
  std::size_t first = 0;
  if (!config.hasHeader || *config.hasHeader) {
    columns = sanitizeHeaders(rows->front());
    first = 1;
  } else {
    std::size_t widest = 0;
    for (const auto& r : *rows) widest = std::max(widest, r.size());
    for (std::size_t i = 1; i <= widest; ++i) columns.push_back("column" + std::to_string(i));
  }
  std::vector<base::Value> cells;
  std::size_t count = 0;
  for (std::size_t i = first; i < rows->size(); ++i) appendTextRow((*rows)[i], columns.size(), cells, count);
  return DataSourcePtr(std::make_shared<MemorySource>(std::move(columns), std::move(cells)));
}

}  // namespace internal

base::Result<std::vector<std::string>> SheetNames(const std::string& path) {
  if (!base::ToLower(path).ends_with(".xlsx")) {
    return base::Errorf("%w: not an xlsx file", ErrInvalidSourceConfig);
  }
  FV_ASSIGN_OR_RETURN(auto wb, openWorkbook(path));
  return wb->SheetNames();
}

}  // namespace folivant::datasource
