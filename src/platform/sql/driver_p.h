// The driver side of the pool: one connection of one database kind.
#pragma once

#include <memory>

#include "platform/sql/sql.h"

namespace folivant::platform::sql::internal {

class Conn {
 public:
  virtual ~Conn() = default;
  // The statement's cursor (see Rows); the connection runs nothing else
  // until it is destroyed.
  virtual std::expected<std::unique_ptr<Rows>, QueryError> Open(const base::Context& ctx,
                                                                std::string_view sql) = 0;
  // Every row of the statement, read through Open.
  std::expected<QueryResult, QueryError> Query(const base::Context& ctx, std::string_view sql);
  virtual base::Status Ping(const base::Context& ctx) = 0;
  // True once the connection is unusable (it is then closed, not kept idle).
  virtual bool Broken() const = 0;
};

class Connector {
 public:
  virtual ~Connector() = default;
  virtual base::Result<std::unique_ptr<Conn>> Connect(const base::Context& ctx) = 0;
};

std::unique_ptr<Connector> SQLiteConnector(std::string path);
std::unique_ptr<Connector> PostgresConnector(std::string conninfo);
std::unique_ptr<Connector> MySQLConnector(MySQLParams params);

std::shared_ptr<DB> NewPool(std::unique_ptr<Connector> connector, PoolSettings settings);

// The error of a query whose context ended: the context's own error.
inline base::Error ContextError(const base::Context& ctx) { return *ctx.Err(); }

}  // namespace folivant::platform::sql::internal
