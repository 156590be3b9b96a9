// The XLSX reader: one sheet of a workbook, cells as the workbook displays
// them, typed like CSV cells.
#include "base/bytes.h"
#include "datasource/cell_values.h"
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

}  // namespace

namespace internal {

base::Result<DataSourcePtr> openExcel(const SourceConfig& config) {
  if (config.path.empty()) {
    return base::Errorf("%w: excel source requires a file path", ErrInvalidSourceConfig);
  }
  FV_ASSIGN_OR_RETURN(auto wb, openWorkbook(config.path));
  std::string sheet = config.sheet;
  if (sheet.empty()) {
    if (wb->SheetNames().empty()) return base::Errorf("%w: xlsx has no sheets", ErrInvalidSourceConfig);
    sheet = wb->SheetNames().front();
  }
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
