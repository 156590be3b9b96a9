// SQLite connections: the file opened read-only with query_only on, a
// running statement stopped with sqlite3_interrupt when the context ends.
#include <sqlite3.h>

#include <mutex>

#include "platform/sql/driver_p.h"

namespace folivant::platform::sql::internal {
namespace {

base::Error sqliteError(sqlite3* db, int rc) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  return base::Errorf("%s (%d)", msg, rc);
}

struct InterruptGuard {
  std::mutex mu;
  sqlite3* db = nullptr;
};

class SQLiteConn final : public Conn {
 public:
  explicit SQLiteConn(sqlite3* db) : db_(db) {}
  ~SQLiteConn() override { sqlite3_close_v2(db_); }

  std::expected<QueryResult, QueryError> Query(const base::Context& ctx, std::string_view sql) override {
    // The callback may still be running after RemoveCallback returns; the
    // guard makes sure it never touches a connection that moved on.
    auto guard = std::make_shared<InterruptGuard>();
    guard->db = db_;
    uint64_t cb = ctx.OnDone([guard] {
      std::lock_guard lock(guard->mu);
      if (guard->db != nullptr) sqlite3_interrupt(guard->db);
    });
    auto r = run(ctx, sql);
    ctx.RemoveCallback(cb);
    {
      std::lock_guard lock(guard->mu);
      guard->db = nullptr;
    }
    // A query the context ended is not trusted even when it returned rows: an
    // interrupted statement may answer early (a killed SLEEP returns 1).
    if (ctx.Err()) return std::unexpected(QueryError{r ? Stage::Run : r.error().stage, ContextError(ctx)});
    return r;
  }

  base::Status Ping(const base::Context& ctx) override {
    auto r = Query(ctx, "SELECT 1");
    if (!r) return base::Unexpected(r.error().error);
    return base::Ok();
  }

  bool Broken() const override { return false; }

 private:
  std::expected<QueryResult, QueryError> run(const base::Context& ctx, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) return std::unexpected(QueryError{Stage::Run, sqliteError(db_, rc)});
    struct Finalizer {
      sqlite3_stmt* s;
      ~Finalizer() { sqlite3_finalize(s); }
    } fin{stmt};
    QueryResult out;
    if (stmt == nullptr) return out;  // an empty statement
    int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      if (name == nullptr) return std::unexpected(QueryError{Stage::Columns, base::Error("out of memory")});
      out.columns.emplace_back(name);
    }
    for (;;) {
      if (ctx.Err()) return std::unexpected(QueryError{Stage::Iterate, ContextError(ctx)});
      rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) {
        Stage stage = out.rows == 0 ? Stage::Run : Stage::Iterate;
        return std::unexpected(QueryError{stage, sqliteError(db_, rc)});
      }
      for (int i = 0; i < n; ++i) {
        Cell c;
        switch (sqlite3_column_type(stmt, i)) {
          case SQLITE_INTEGER: c.value = base::Value(static_cast<int64_t>(sqlite3_column_int64(stmt, i))); break;
          case SQLITE_FLOAT: c.value = base::Value(sqlite3_column_double(stmt, i)); break;
          case SQLITE_TEXT: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
            c.value = base::Value(std::string(t, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i))));
            break;
          }
          case SQLITE_BLOB: {
            const auto* b = static_cast<const char*>(sqlite3_column_blob(stmt, i));
            std::size_t len = static_cast<std::size_t>(sqlite3_column_bytes(stmt, i));
            c.value = base::Value(b == nullptr ? std::string() : std::string(b, len));
            c.bytes = true;
            break;
          }
          default: break;  // NULL
        }
        out.cells.push_back(std::move(c));
      }
      ++out.rows;
    }
    return out;
  }

  sqlite3* db_;
};

class SQLiteConnectorImpl final : public Connector {
 public:
  explicit SQLiteConnectorImpl(std::string path) : path_(std::move(path)) {}

  base::Result<std::unique_ptr<Conn>> Connect(const base::Context&) override {
    sqlite3* db = nullptr;
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    int rc = sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      base::Error err = sqliteError(db, rc);
      sqlite3_close_v2(db);
      return err;
    }
    sqlite3_busy_timeout(db, 5000);
    char* msg = nullptr;
    rc = sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
      base::Error err = base::Error(msg != nullptr ? msg : "query_only");
      sqlite3_free(msg);
      sqlite3_close_v2(db);
      return err;
    }
    return std::unique_ptr<Conn>(new SQLiteConn(db));
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<Connector> SQLiteConnector(std::string path) {
  return std::make_unique<SQLiteConnectorImpl>(std::move(path));
}

}  // namespace folivant::platform::sql::internal
