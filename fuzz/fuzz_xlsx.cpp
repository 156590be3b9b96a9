// XLSX workbooks from bytes: the archive, workbook, relationships, shared
// strings and styles, then every sheet's rows (number formats, dates), under
// smaller limits than the program's so a run stays quick, and the first
// rows read one at a time; then the data source reader with the program's
// own limits, and its record stream, which must give the same records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datasource/datasource.h"
#include "fuzz/fuzz_datasource.h"
#include "fuzz/fuzz_support.h"
#include "platform/xlsx/workbook.h"

using namespace folivant;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFile file;
  const std::string& path = file.Write(std::string_view(reinterpret_cast<const char*>(data), size));

  platform::xlsx::Limits limits;
  limits.maxPartBytes = 8 << 20;
  limits.maxTotalBytes = 32 << 20;
  limits.maxSharedStrings = 100000;
  limits.maxSheetCellBytes = 16 << 20;
  auto wb = platform::xlsx::Workbook::Open(path, limits);
  if (wb) {
    int sheets = 0;
    for (const std::string& name : (*wb)->SheetNames()) {
      if (++sheets > 8) break;
      (void)(*wb)->Rows(name);
      // The first rows one at a time, the reading then left unfinished.
      if (auto rows = (*wb)->OpenRows(name)) {
        std::vector<std::string> row;
        for (int i = 0; i < 3; ++i) {
          auto more = (*rows)->Next(row);
          if (!more || !*more) break;
        }
      }
    }
    (void)(*wb)->Rows("no such sheet");
  }

  datasource::SourceConfig config;
  config.type = std::string(datasource::kTypeXLSX);
  config.path = path;
  auto source = fuzz::OpenSource(config);
  fuzz::StreamMatches(config, source);
  if (!source) {
    fuzz::NoPanic(source.error());
  } else {
    fuzz::Summarize(**source, 3);
  }
  return 0;
}
