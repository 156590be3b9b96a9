// The readers behind OpenContext. What they fill is in memory_source_p.h.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "datasource/datasource.h"

namespace folivant::datasource::internal {

// The file openers take no context: openFileSource runs them on a thread of their own and stops
// waiting when the context ends, so they must not rely on the caller still being there.
base::Result<DataSourcePtr> openCSV(const SourceConfig& config);
base::Result<std::unique_ptr<RecordStream>> streamCSV(const SourceConfig& config);
base::Result<std::unique_ptr<RecordStream>> streamJSON(const SourceConfig& config);
base::Result<DataSourcePtr> openJSON(const SourceConfig& config);
base::Result<DataSourcePtr> openExcel(const SourceConfig& config);
base::Result<std::unique_ptr<RecordStream>> streamExcel(const SourceConfig& config);
// Gets the context because it runs on the caller's thread, with nothing around it to cut the wait
// short.
base::Result<DataSourcePtr> openDatabase(const base::Context& ctx, const SourceConfig& config);
base::Result<std::unique_ptr<RecordStream>> streamDatabase(const base::Context& ctx, const SourceConfig& config);

}  // namespace folivant::datasource::internal
