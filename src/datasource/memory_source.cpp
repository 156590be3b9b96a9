// The in-memory source and the table rows the readers turn into it.
#include "datasource/memory_source_p.h"

#include "base/fault.h"
#include "datasource/cell_values.h"

namespace folivant::datasource::internal {

MemorySource::MemorySource(std::vector<std::string> columns, std::vector<base::Value> cells)
    : columns_(std::move(columns)), cells_(std::move(cells)), table_(true) {
  // Integer division, so cells short of a full row are not counted: 7 cells under 3 columns give 2
  // rows, and the seventh is never returned. The test for no columns keeps the divisor from being
  // zero.
  rows_ = columns_.empty() ? 0 : cells_.size() / columns_.size();
}

MemorySource::MemorySource(std::vector<std::string> columns, std::vector<base::Record> records)
    : columns_(std::move(columns)), records_(std::move(records)), table_(false) {
  // In this form Row hands back the stored record without consulting columns_, so the names need
  // not match the keys.
  rows_ = records_.size();
}

base::Record MemorySource::Row(std::size_t index) const {
  if (index >= rows_) base::Panic("datasource: row index out of range");
  if (!table_) return records_[index];
  base::Record r;
  const std::size_t n = columns_.size();
  // Rows lie end to end in cells_: with 3 columns, row 2 column 1 is at 2 * 3 + 1 = 7.
  for (std::size_t c = 0; c < n; ++c) r.insert_or_assign(columns_[c], cells_[index * n + c]);
  return r;
}

base::Record tableRecord(const std::vector<std::string>& columns, const std::vector<std::string>& cells) {
  base::Record r;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    r.insert_or_assign(columns[c], c < cells.size() ? inferValue(cells[c]) : base::Value(std::string()));
  }
  return r;
}

// Pushes exactly `columns` values or none, and counts the row only when it pushed, so out stays a
// multiple of `columns` long, as Row's index arithmetic needs.
void appendTextRow(const std::vector<std::string>& cells, std::size_t columns,
                   std::vector<base::Value>& out, std::size_t& rows) {
  if (isBlankRow(cells)) return;
  for (std::size_t c = 0; c < columns; ++c) {
    out.push_back(c < cells.size() ? inferValue(cells[c]) : base::Value(std::string()));
  }
  ++rows;
}

std::unique_ptr<RecordStream> streamOfSource(DataSourcePtr src) {
  // The records of a source read whole, handed out one by one; each is
  // built when asked for.
  class memoryStream final : public RecordStream {
   public:
    explicit memoryStream(DataSourcePtr src) : src_(std::move(src)) {}
    base::Result<bool> Next(base::Record& out) override {
      // At the end next_ stays put, so further calls keep returning false and Row is not asked for
      // an index past the end.
      if (next_ >= src_->RowCount()) return false;
      out = src_->Row(next_++);
      return true;
    }

   private:
    DataSourcePtr src_;
    std::size_t next_ = 0;
  };
  return std::make_unique<memoryStream>(std::move(src));
}

}  // namespace folivant::datasource::internal
