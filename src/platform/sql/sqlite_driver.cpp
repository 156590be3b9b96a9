// SQLite connections: the file opened read-only with query_only on, a
// running statement stopped with sqlite3_interrupt when the context ends.
#include <sqlite3.h>

#include <mutex>

#include "platform/os/system_library.h"
#include "platform/sql/driver_p.h"

namespace folivant::platform::sql::internal {
namespace {

// The library is opened by the first connection, so a process that never
// reads an SQLite file never maps it.
#define FOLIVANT_SQLITE_FUNCTIONS(F) \
  F(sqlite3_busy_timeout)          \
  F(sqlite3_close_v2)              \
  F(sqlite3_column_blob)           \
  F(sqlite3_column_bytes)          \
  F(sqlite3_column_count)          \
  F(sqlite3_column_double)         \
  F(sqlite3_column_int64)          \
  F(sqlite3_column_name)           \
  F(sqlite3_column_text)           \
  F(sqlite3_column_type)           \
  F(sqlite3_errmsg)                \
  F(sqlite3_errstr)                \
  F(sqlite3_exec)                  \
  F(sqlite3_finalize)              \
  F(sqlite3_free)                  \
  F(sqlite3_interrupt)             \
  F(sqlite3_open_v2)               \
  F(sqlite3_prepare_v2)            \
  F(sqlite3_step)
// Makes the Lite table from the names above. A further SQLite function has to be added to that
// list before it can be called through lite().
FOLIVANT_SYSTEM_API(Lite, FOLIVANT_SQLITE_FUNCTIONS);

// The static runs the load once, also when several threads connect at the same time. A failure is
// kept too, so later connections get the same error without another try.
base::Result<const Lite*> loadLite() {
  static const auto api = os::LoadSystemApi<Lite>("SQLite library", "libsqlite3.so.0");
  return os::ApiOf(api);
}

// The table, once a connection has loaded it.
const Lite& lite() { return **loadLite(); }

// The handle's own message says more than the general text for the code, which serves when there
// is no handle. Call it before closing the handle, which owns the message. A refused write ends in
// "(8)".
base::Error sqliteError(sqlite3* db, int rc) {
  const char* msg = db != nullptr ? lite().sqlite3_errmsg(db) : lite().sqlite3_errstr(rc);
  return base::Errorf("%s (%d)", msg, rc);
}

// Shared by a cursor and its cancellation callback. A null db means the cursor is done with the
// connection, and the mutex makes the callback's check and interrupt one step.
struct InterruptGuard {
  std::mutex mu;
  sqlite3* db = nullptr;
};

// A statement stepped one row per Next.
class SQLiteRows final : public Rows {
 public:
  SQLiteRows(const base::Context& ctx, sqlite3* db) : ctx_(ctx), db_(db), guard_(std::make_shared<InterruptGuard>()) {
    // The callback may still be running after RemoveCallback returns; the
    // guard makes sure it never touches a connection that moved on.
    guard_->db = db_;
    // The callback holds its own reference to the guard, so the guard outlives the cursor if the
    // callback runs late. The guard's db is set first because the callback may run on another
    // thread from here on.
    cb_ = ctx_.OnDone([guard = guard_] {
      std::lock_guard lock(guard->mu);
      if (guard->db != nullptr) lite().sqlite3_interrupt(guard->db);
    });
  }

  // Finalizing first leaves no statement of this cursor for a late interrupt to stop. Taking the
  // lock then waits for a callback in progress, and clearing db turns a later one into a no-op, so
  // the connection's next statement is not interrupted by this context.
  ~SQLiteRows() override {
    if (stmt_ != nullptr) lite().sqlite3_finalize(stmt_);
    ctx_.RemoveCallback(cb_);
    std::lock_guard lock(guard_->mu);
    guard_->db = nullptr;
  }

  // Runs once, before the first Next, and compiles the statement without stepping it. The names
  // are therefore known before a row is computed.
  std::expected<void, QueryError> Prepare(std::string_view sql) {
    // The length is passed because a string_view need not end in a NUL. With no tail pointer, text
    // after the first statement is not looked at.
    int rc = lite().sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) return fail(Stage::Run, sqliteError(db_, rc));
    // SQLite reports success without a statement for blank or comment-only text. Setting done_
    // keeps Next from stepping a null statement.
    if (stmt_ == nullptr) {  // an empty statement
      done_ = true;
      return {};
    }
    int n = lite().sqlite3_column_count(stmt_);
    for (int i = 0; i < n; ++i) {
      const char* name = lite().sqlite3_column_name(stmt_, i);
      if (name == nullptr) return fail(Stage::Columns, base::Error("out of memory"));
      columns_.emplace_back(name);
    }
    return {};
  }

  const std::vector<std::string>& Columns() const override { return columns_; }

  std::expected<bool, QueryError> Next(std::vector<Cell>& out) override {
    if (done_) return false;
    if (ctx_.Err()) return fail(Stage::Iterate, ContextError(ctx_));
    int rc = lite().sqlite3_step(stmt_);
    if (rc == SQLITE_DONE) {
      done_ = true;
      // A query the context ended is not trusted even when it returned
      // rows: an interrupted statement may answer early.
      if (ctx_.Err()) return fail(Stage::Run, ContextError(ctx_));
      return false;
    }
    // The first step is what starts the query, so an error before any row belongs to running it
    // and a later one to iterating.
    if (rc != SQLITE_ROW) return fail(rows_ == 0 ? Stage::Run : Stage::Iterate, sqliteError(db_, rc));
    const int n = static_cast<int>(columns_.size());
    // The output is cleared once a row is there, so after the last row or an error it still holds
    // the previous row.
    out.clear();
    out.reserve(columns_.size());
    for (int i = 0; i < n; ++i) {
      Cell c;
      // The type is that of this value, not the column's declared one, so it can differ from row
      // to row.
      switch (lite().sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER: c.value = base::Value(static_cast<int64_t>(lite().sqlite3_column_int64(stmt_, i))); break;
        case SQLITE_FLOAT: c.value = base::Value(lite().sqlite3_column_double(stmt_, i)); break;
        case SQLITE_TEXT: {
          const auto* t = reinterpret_cast<const char*>(lite().sqlite3_column_text(stmt_, i));
          // The size is asked for after the text, because fetching the text may convert the value.
          // Using the size also keeps embedded NULs.
          c.value = base::Value(std::string(t, static_cast<std::size_t>(lite().sqlite3_column_bytes(stmt_, i))));
          break;
        }
        case SQLITE_BLOB: {
          const auto* b = static_cast<const char*>(lite().sqlite3_column_blob(stmt_, i));
          std::size_t len = static_cast<std::size_t>(lite().sqlite3_column_bytes(stmt_, i));
          // SQLite gives a null pointer for a blob of length zero, and a std::string must not be
          // built from one.
          c.value = base::Value(b == nullptr ? std::string() : std::string(b, len));
          c.bytes = true;
          break;
        }
        default: break;  // NULL
      }
      out.push_back(std::move(c));
    }
    ++rows_;
    return true;
  }

 private:
  // Ends the reading with `err`, or with the context's error once it ended.
  std::unexpected<QueryError> fail(Stage stage, base::Error err) {
    done_ = true;
    // An interrupted step fails with SQLite's own error. Replacing it lets callers recognise a
    // deadline or a cancel.
    if (ctx_.Err()) return std::unexpected(QueryError{stage, ContextError(ctx_)});
    return std::unexpected(QueryError{stage, std::move(err)});
  }

  const base::Context ctx_;  // a handle: ending it ends the statement
  // Borrowed from the SQLiteConn, which closes it, so the connection has to outlive the cursor.
  sqlite3* db_;
  std::shared_ptr<InterruptGuard> guard_;
  uint64_t cb_ = 0;
  sqlite3_stmt* stmt_ = nullptr;
  std::vector<std::string> columns_;
  std::size_t rows_ = 0;
  bool done_ = false;
};

// Owns the handle. It is opened without SQLite's own mutex, so apart from the interrupt it may be
// used by one thread at a time.
class SQLiteConn final : public Conn {
 public:
  explicit SQLiteConn(sqlite3* db) : db_(db) {}
  ~SQLiteConn() override { lite().sqlite3_close_v2(db_); }

  std::expected<std::unique_ptr<Rows>, QueryError> Open(const base::Context& ctx, std::string_view sql) override {
    auto rows = std::make_unique<SQLiteRows>(ctx, db_);
    // If this fails, destroying rows removes the callback that its constructor registered.
    if (auto st = rows->Prepare(sql); !st) return std::unexpected(st.error());
    return std::unique_ptr<Rows>(std::move(rows));
  }

  base::Status Ping(const base::Context& ctx) override {
    auto r = Query(ctx, "SELECT 1");
    if (!r) return base::Unexpected(r.error().error);
    return base::Ok();
  }

  // A failed or interrupted statement leaves the handle usable, so an error is no reason to drop
  // the connection.
  bool Broken() const override { return false; }

 private:
  sqlite3* db_;
};

class SQLiteConnectorImpl final : public Connector {
 public:
  explicit SQLiteConnectorImpl(std::string path) : path_(std::move(path)) {}

  base::Result<std::unique_ptr<Conn>> Connect(const base::Context&) override {
    // This check has to come first, because lite() dereferences the load result without looking at
    // it.
    if (auto api = loadLite(); !api) return base::Unexpected(api.error());
    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error and is not made. The URI flag lets a path
    // that starts with "file:" carry SQLite's own parameters.
    int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    int rc = lite().sqlite3_open_v2(path_.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually sets a handle even when opening fails. The message is read from it before
      // it is closed, and closing a null handle does nothing.
      base::Error err = sqliteError(db, rc);
      lite().sqlite3_close_v2(db);
      return err;
    }
    // When another process holds a lock on the file, SQLite retries for up to 5 seconds before it
    // reports the database as busy.
    lite().sqlite3_busy_timeout(db, 5000);
    char* msg = nullptr;
    rc = lite().sqlite3_exec(db, "PRAGMA query_only = ON", nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
      base::Error err = base::Error(msg != nullptr ? msg : "query_only");
      lite().sqlite3_free(msg);
      lite().sqlite3_close_v2(db);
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
