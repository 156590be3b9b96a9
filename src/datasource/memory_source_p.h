// The compact in-memory source the readers fill, and the table rows they
// turn into it. Below both the readers and the opening: they call into this
// file, never the other way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "datasource/datasource.h"

namespace folivant::datasource::internal {

// The one DataSource implementation. Table form (CSV, XLSX, SQL): the column
// names once and a flat list of values, one per column per row; a record maps
// each column to its value (of two columns with one name the later wins).
// Record form (JSON): the records themselves.
class MemorySource final : public DataSource {
 public:
  MemorySource() = default;
  MemorySource(std::vector<std::string> columns, std::vector<base::Value> cells);
  MemorySource(std::vector<std::string> columns, std::vector<base::Record> records);

  const std::vector<std::string>& Columns() const override { return columns_; }
  std::size_t RowCount() const override { return rows_; }
  base::Record Row(std::size_t index) const override;
  std::vector<std::string> Warnings() const override { return warnings_; }
  void SetWarnings(std::vector<std::string> w) { warnings_ = std::move(w); }

 private:
  std::vector<std::string> warnings_;
  std::vector<std::string> columns_;
  std::vector<base::Value> cells_;
  std::vector<base::Record> records_;
  bool table_ = true;
  std::size_t rows_ = 0;
};

// Turns data rows of cell texts into a table source: blank rows dropped, one
// value per column (inferValue of the cell, or the empty text), extra cells dropped.
void appendTextRow(const std::vector<std::string>& cells, std::size_t columns,
                   std::vector<base::Value>& out, std::size_t& rows);

// The record of one table row: each column to inferValue of its cell, or
// the empty text when the row is short (of two columns with one name the
// later wins).
base::Record tableRecord(const std::vector<std::string>& columns, const std::vector<std::string>& cells);

// The records of a source already read whole, as a stream.
std::unique_ptr<RecordStream> streamOfSource(DataSourcePtr src);

}  // namespace folivant::datasource::internal
