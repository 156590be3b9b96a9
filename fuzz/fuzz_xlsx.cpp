// XLSX workbooks from bytes: the archive, workbook, relationships, shared
// strings and styles, then every sheet's rows (number formats, dates), under
// smaller limits than the program's so a run stays quick; then the data
// source reader with the program's own limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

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
    }
    (void)(*wb)->Rows("no such sheet");
  }

  datasource::SourceConfig config;
  config.type = std::string(datasource::kTypeXLSX);
  config.path = path;
  auto source = fuzz::OpenSource(config);
  if (!source) {
    fuzz::NoPanic(source.error());
  } else {
    fuzz::Summarize(**source, 3);
  }
  return 0;
}
