// One thin pooled layer over SQLite, PostgreSQL (libpq) and MySQL/MariaDB
// (libmariadb), with cancellation.
//
// A DB is a pool of connections to one database: connections are opened on
// demand (at most PoolSettings::maxOpen at once; a caller beyond that waits,
// bounded by its context), kept idle up to maxIdle, closed after maxIdleTime
// unused or maxLifetime since they were opened.
//
// Every query runs read-only, whatever the connection string says: SQLite is
// opened read-only with query_only on; PostgreSQL sessions default to
// read-only transactions and each query runs inside START TRANSACTION READ
// ONLY ... ROLLBACK; MariaDB runs each query inside START TRANSACTION READ
// ONLY ... ROLLBACK.
//
// Cancellation: when the query's context ends, the running statement is
// cancelled (PQcancel, KILL QUERY from a second connection, sqlite3_interrupt)
// and the query fails with the context's error.
//
// Values: NULL is null; integers int64; floating point float64; booleans
// bool; PostgreSQL timestamps and dates, and MariaDB DATE/DATETIME/TIMESTAMP,
// times. Values a driver only has as text are marked `bytes`:
//   - SQLite: BLOB;
//   - PostgreSQL: every type but text/varchar/char/name, integers, floats,
//     bool, bytea, dates and times (so numeric, json, uuid, ...);
//   - MariaDB: every non-NULL value but the date and time types (the text
//     protocol delivers numbers as text).
//
// Thread safety: a DB is safe for concurrent queries; Close may be called
// once, from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/value.h"

namespace folivant::platform::sql {

inline constexpr std::string_view kDriverSQLite = "sqlite";
inline constexpr std::string_view kDriverPostgres = "postgres";
inline constexpr std::string_view kDriverMySQL = "mysql";

struct PoolSettings {
  int maxOpen = 8;
  int maxIdle = 4;
  std::chrono::seconds maxIdleTime{300};
  std::chrono::seconds maxLifetime{1800};
};

// MySQL/MariaDB connection parameters, passed to the client library one by
// one (never through a text that could be re-parsed).
struct MySQLParams {
  std::string host = "127.0.0.1";
  unsigned port = 3306;
  std::string unixSocket;  // used instead of host and port when set
  std::string user;
  std::string password;
  std::string database;
};

// Parses a connection string of the form
// [user[:password]@][tcp[(host[:port])]|unix(path)]/dbname[?params] into
// parameters (params are ignored).
[[nodiscard]] base::Result<MySQLParams> ParseMySQLDSN(std::string_view dsn);

struct Cell {
  base::Value value;
  bool bytes = false;  // the driver delivered a byte string; value holds its text
};

struct QueryResult {
  std::vector<std::string> columns;
  std::size_t rows = 0;
  std::vector<Cell> cells;  // row-major, columns.size() per row
};

// Where a query failed: running it (connecting included), reading its column
// names, reading a row, or while iterating after rows were read.
enum class Stage { Run, Columns, Scan, Iterate };
struct QueryError {
  Stage stage;
  base::Error error;
};

// The rows of one query read as they are asked for (DB::QueryRows): the
// driver's cursor (an SQLite statement stepped row by row, a PostgreSQL
// query in single-row mode, a MariaDB result used rather than stored), so
// the rows are never all held. It holds one connection of the pool and the
// query's read-only transaction until it is destroyed, which ends the
// statement (cancelling what the server still has to send) and gives the
// connection back. The DB must outlive it; one thread at a time.
class Rows {
 public:
  virtual ~Rows() = default;
  // Column names, known once the query runs.
  virtual const std::vector<std::string>& Columns() const = 0;
  // The next row's cells, one per column, into `out`: true, or false after
  // the last row. Errors as Query's (a row that fails to read, the context's
  // end); after an error the reading is over.
  virtual std::expected<bool, QueryError> Next(std::vector<Cell>& out) = 0;
};

class DB {
 public:
  // A pool for the driver ("sqlite": the dsn is the database file path;
  // "postgres": a libpq connection string or URL). Nothing connects yet; an
  // unknown driver fails.
  [[nodiscard]] static base::Result<std::shared_ptr<DB>> Open(std::string_view driver,
                                                              std::string_view dsn,
                                                              PoolSettings settings = {});
  // A MySQL/MariaDB pool with parameters given one by one.
  static std::shared_ptr<DB> OpenMySQL(MySQLParams params, PoolSettings settings = {});

  virtual ~DB() = default;

  // Runs one statement read-only and reads every row.
  virtual std::expected<QueryResult, QueryError> Query(const base::Context& ctx,
                                                       std::string_view sql) = 0;
  // Runs one statement read-only; its rows are read as Rows::Next asks.
  // The end of `ctx` cancels the statement while the Rows lives.
  virtual std::expected<std::unique_ptr<Rows>, QueryError> QueryRows(const base::Context& ctx,
                                                                     std::string_view sql) = 0;
  // Connects if needed and checks that the server answers.
  [[nodiscard]] virtual base::Status Ping(const base::Context& ctx) = 0;
  // Closes idle connections and refuses further use; connections in use are
  // closed when they are given back.
  [[nodiscard]] virtual base::Status Close() = 0;
  // Connections open now (in use and idle).
  virtual int OpenConnections() const = 0;
};

}  // namespace folivant::platform::sql
