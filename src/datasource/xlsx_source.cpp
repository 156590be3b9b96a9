// The XLSX reader: one sheet of a workbook, each cell by what it stores: a
// number is that number (printed as the workbook displays it), a date its
// day in ISO form, a string typed like a CSV cell; read whole, or row by row
// for a batch.
#include <algorithm>
#include <set>

#include "base/float_parse.h"
#include "base/fmt.h"
#include "base/utf8.h"
#include "datasource/cell_values.h"
#include "datasource/memory_source_p.h"
#include "datasource/readers_p.h"
#include "platform/xlsx/number_format.h"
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

// "A", "Z", "AA": the column letters of a 0-based column.
std::string columnLetters(std::size_t col) {
  std::string out;
  for (std::size_t n = col + 1; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

std::vector<std::string> textsOf(const std::vector<platform::xlsx::Cell>& cells) {
  std::vector<std::string> out;
  out.reserve(cells.size());
  for (const auto& c : cells) out.push_back(c.text);
  return out;
}

bool blankCells(const std::vector<platform::xlsx::Cell>& cells) {
  for (const auto& c : cells) {
    if (!base::TrimSpace(c.text).empty() || c.kind == platform::xlsx::Cell::Kind::kFormula) return false;
  }
  return true;
}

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
    std::vector<platform::xlsx::Cell>& row = s->cells_;
    FV_ASSIGN_OR_RETURN(bool any, s->next(row));
    if (!any) {
      s->done_ = true;
      return std::unique_ptr<RecordStream>(std::move(s));
    }
    if (!config.hasHeader || *config.hasHeader) {
      s->columns_ = sanitizeHeaders(textsOf(row));
    } else {
      std::size_t widest = row.size();
      std::vector<platform::xlsx::Cell> other;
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

  const std::vector<std::string>& Columns() const { return columns_; }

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
      if (blankCells(cells_)) continue;
      out = cellRecord();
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
    rowNumber_ = 0;
    return base::Ok();
  }
  base::Result<bool> next(std::vector<platform::xlsx::Cell>& row) {
    auto more = rows_->NextCells(row);
    if (!more) {
      done_ = true;
      return base::Errorf("read sheet %q: %w", sheet_, more.error());
    }
    if (*more) ++rowNumber_;
    return *more;
  }

  // The record of the row in cells_, each cell by what it stores: a number
  // is the number the sheet shows (printed as displayed), a date its day in
  // ISO form, a string typed like a CSV cell.
  base::Record cellRecord() {
    base::Record r;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      r.insert_or_assign(columns_[c], c < cells_.size() ? cellValue(cells_[c], c) : base::Value(std::string()));
    }
    return r;
  }

  base::Value cellValue(const platform::xlsx::Cell& c, std::size_t col) {
    using K = platform::xlsx::Cell::Kind;
    switch (c.kind) {
      case K::kEmpty: return base::Value(std::string());
      case K::kDate: return base::Value(c.text);
      case K::kFormula:
        // Printing the cell blank would print a wrong document without a
        // word: the record fails, naming the cell.
        return base::Value::Unread(base::Sprintf(
            "cell %s%d is a formula whose result the workbook does not store (open and save it in a "
            "spreadsheet program to store the results)",
            columnLetters(col), static_cast<int64_t>(rowNumber_)));
      case K::kNumber: {
        // A percentage is the number the sheet shows before its "%" (a rate
        // shown as 19% is 19, as people type it into a template that adds
        // the sign itself), noted once per column.
        const std::string numeral = c.percent ? platform::xlsx::ShiftPoint(c.value, 2) : c.value;
        auto d = base::ParseFloat(numeral);
        if (!d) return base::Value(c.text);
        if (c.percent && percentColumns_.insert(col).second) {
          percentWarnings_.push_back(base::Sprintf(
              "column %q: cells formatted as percentages read as the percentage they show (%s reads as %s)",
              columns_[col], c.text, numeral));
        }
        // Printed as displayed, computed as shown; the numeral also keeps a
        // declared number format from reading the displayed text again.
        return base::Value(*d, c.text, numeral);
      }
      case K::kText:
      case K::kBool: return inferValue(c.text);
    }
    return base::Value(std::string());
  }

 public:
  std::vector<std::string> Warnings() const override { return percentWarnings_; }

 private:

  std::unique_ptr<platform::xlsx::Workbook> wb_;
  std::unique_ptr<platform::xlsx::SheetRows> rows_;  // reads wb_, so declared after it
  std::string sheet_;
  std::vector<std::string> columns_;
  std::vector<platform::xlsx::Cell> cells_;
  bool done_ = false;
  uint64_t rowNumber_ = 0;  // the sheet row of cells_, from 1
  std::set<std::size_t> percentColumns_;
  std::vector<std::string> percentWarnings_;
};

}  // namespace

namespace internal {

base::Result<std::unique_ptr<RecordStream>> streamExcel(const SourceConfig& config) {
  return xlsxStream::Open(config);
}

base::Result<DataSourcePtr> openExcel(const SourceConfig& config) {
  // The whole sheet is its records read one by one and kept, within the
  // memory the workbook reader allows a sheet's cells.
  FV_ASSIGN_OR_RETURN(std::unique_ptr<RecordStream> stream, xlsxStream::Open(config));
  auto* xs = static_cast<xlsxStream*>(stream.get());
  std::vector<base::Value> cells;
  uint64_t kept = 0;
  base::Record r;
  for (;;) {
    FV_ASSIGN_OR_RETURN(bool more, stream->Next(r));
    if (!more) break;
    for (const std::string& c : xs->Columns()) {
      const base::Value& v = r[c];
      kept += sizeof(base::Value) + (v.kind() == base::Value::Kind::String ? v.AsString().size() : 0);
      if (const std::string* t = v.SourceText()) kept += t->size();
      cells.push_back(v);
    }
    if (kept > platform::xlsx::kMaxSheetCellBytes) {
      return base::Errorf("read sheet: %w: the sheet's cells exceed %d bytes", platform::xlsx::ErrInflateLimit,
                          platform::xlsx::kMaxSheetCellBytes);
    }
  }
  if (xs->Columns().empty()) return DataSourcePtr(std::make_shared<MemorySource>());
  auto source = std::make_shared<MemorySource>(xs->Columns(), std::move(cells));
  source->SetWarnings(xs->Warnings());
  return DataSourcePtr(std::move(source));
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
