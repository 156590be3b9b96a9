// SQL data sources: one read-only SELECT against PostgreSQL, MySQL/MariaDB or
// SQLite through pooled handles (one per driver and connection string, for
// the life of the process; see platform/sql for the pool's settings).
//
// The query must be a single SELECT (or WITH) statement without the words
// insert, update, delete, drop, alter, create, truncate, grant or revoke; on
// top of that text check every query runs in a read-only session.
// PostgreSQL configurations built from fields use sslmode "prefer" only for
// loopback hosts and "verify-full" against the system CA bundle otherwise; a
// connection string given by the user is used as it stands. MySQL/MariaDB
// parameters reach the client library one by one.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "datasource/datasource.h"
#include "platform/sql/sql.h"

namespace folivant::datasource {

// Succeeds when the configured database answers a ping
// ("connection failed: %w" otherwise).
[[nodiscard]] base::Status TestConnectionContext(const base::Context& ctx, const SourceConfig& config);

// Closes every pooled handle and empties the pool (at shutdown); the first
// close error, if any. A later open creates fresh handles.
[[nodiscard]] base::Status ClosePools();

// ---- the pieces, for tests and tools ----------------------------------------
// The single-SELECT text check.
[[nodiscard]] base::Status ensureSelectOnly(std::string_view query);
// "postgres", "mysql" or "sqlite" for a configured driver name (trimmed, any case).
[[nodiscard]] base::Result<std::string> driverFor(std::string_view driver);
// The connection string: "dsn" when not blank, else built from the fields.
[[nodiscard]] base::Result<std::string> buildDSN(const SourceConfig& config);
// SHA-256 of driver, NUL and connection string, in hex: the pool key.
std::string connKey(std::string_view driver, std::string_view dsn);
// NULL stays null; a byte string becomes its text, and a number when the
// whole text is a finite decimal numeral; everything else passes unchanged.
base::Value normalizeDBValue(const platform::sql::Cell& cell);
// Handles in the pool now.
std::size_t pooledHandles();

}  // namespace folivant::datasource
