// The connection pool behind every DB: connections opened on demand up to a
// bound, reused while fresh, closed when idle too long or too old.
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>

#include "platform/sql/driver_p.h"

namespace folivant::platform::sql {
namespace internal {

// Drains the cursor into one flat cell list, row after row: with 3 columns, row 1 column 2 (from
// zero) lands at index 1 * 3 + 2 = 5. An error partway discards the rows gathered so far. The
// cursor is destroyed on return, so its statement has ended before Pool::Query releases the
// connection.
std::expected<QueryResult, QueryError> Conn::Query(const base::Context& ctx, std::string_view sql) {
  auto rows = Open(ctx, sql);
  if (!rows) return std::unexpected(rows.error());
  QueryResult out;
  out.columns = (*rows)->Columns();
  std::vector<Cell> row;
  for (;;) {
    auto more = (*rows)->Next(row);
    if (!more) return std::unexpected(more.error());
    if (!*more) return out;
    std::move(row.begin(), row.end(), std::back_inserter(out.cells));
    ++out.rows;
  }
}

namespace {

using Clock = std::chrono::steady_clock;

inline const base::Error ErrClosed = base::NewSentinel("sql: database is closed");

// Lends each connection to one caller at a time. acquire hands out an idle connection or a new
// one, and release takes it back, either directly or from the destructor of a pooledRows cursor.
// Every successful acquire needs exactly one release, or its slot under maxOpen stays taken.
class Pool final : public DB, public std::enable_shared_from_this<Pool> {
 public:
  Pool(std::unique_ptr<Connector> connector, PoolSettings settings)
      : connector_(std::move(connector)), settings_(settings) {
    // With a bound of 0, acquire could never open a connection and would wait until the context
    // ended or the pool closed.
    if (settings_.maxOpen < 1) settings_.maxOpen = 1;
    if (settings_.maxIdle < 0) settings_.maxIdle = 0;
  }

  std::expected<QueryResult, QueryError> Query(const base::Context& ctx, std::string_view sql) override {
    auto conn = acquire(ctx);
    if (!conn) return std::unexpected(QueryError{Stage::Run, conn.error()});
    auto r = conn->conn->Query(ctx, sql);
    release(std::move(*conn));
    return r;
  }

  std::expected<std::unique_ptr<Rows>, QueryError> QueryRows(const base::Context& ctx,
                                                             std::string_view sql) override {
    auto conn = acquire(ctx);
    if (!conn) return std::unexpected(QueryError{Stage::Run, conn.error()});
    auto rows = conn->conn->Open(ctx, sql);
    // No cursor exists to give the connection back, so it is released here.
    if (!rows) {
      release(std::move(*conn));
      return std::unexpected(rows.error());
    }
    return std::unique_ptr<Rows>(new pooledRows(shared_from_this(), std::move(*conn), std::move(*rows)));
  }

  base::Status Ping(const base::Context& ctx) override {
    auto conn = acquire(ctx);
    if (!conn) return base::Unexpected(conn.error());
    auto st = conn->conn->Ping(ctx);
    release(std::move(*conn));
    return st;
  }

  // Lent connections stay open and counted until release sees closed_ and drops them. Waiters are
  // all woken so that they return ErrClosed.
  base::Status Close() override {
    std::deque<Pooled> idle;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      idle.swap(idle_);
      open_ -= static_cast<int>(idle.size());
      cv_.notify_all();
    }
    return base::Ok();  // connections close as `idle` goes out of scope
  }

  int OpenConnections() const override {
    std::lock_guard lock(mu_);
    return open_;
  }

 private:
  struct Pooled {
    std::unique_ptr<Conn> conn;
    Clock::time_point created;
    Clock::time_point lastUsed;
  };

  // A cursor and the connection it runs on, given back once the cursor has
  // ended its statement.
  class pooledRows final : public Rows {
   public:
    pooledRows(std::shared_ptr<Pool> pool, Pooled conn, std::unique_ptr<Rows> rows)
        : pool_(std::move(pool)), conn_(std::move(conn)), rows_(std::move(rows)) {}
    ~pooledRows() override {
      // The cursor may still use the connection while ending its statement, so it goes first.
      // After release, another thread may own the connection.
      rows_.reset();
      pool_->release(std::move(conn_));
    }
    const std::vector<std::string>& Columns() const override { return rows_->Columns(); }
    std::expected<bool, QueryError> Next(std::vector<Cell>& out) override { return rows_->Next(out); }

   private:
    // Keeps the pool alive while a cursor is out, even if the caller has dropped the DB.
    std::shared_ptr<Pool> pool_;
    Pooled conn_;
    std::unique_ptr<Rows> rows_;
  };

  bool expired(const Pooled& p, Clock::time_point now) const {
    return now - p.created >= settings_.maxLifetime || now - p.lastUsed >= settings_.maxIdleTime;
  }

  base::Result<Pooled> acquire(const base::Context& ctx) {
    std::unique_lock lock(mu_);
    uint64_t cb = 0;
    bool watching = false;
    // Unlocks around the removal because the callback itself locks mu_. State may change
    // meanwhile, so callers settle their outcome first and return right after.
    auto stopWatching = [&] {
      if (watching) {
        lock.unlock();
        ctx.RemoveCallback(cb);
        lock.lock();
        watching = false;
      }
    };
    for (;;) {
      if (closed_) {
        stopWatching();
        return ErrClosed;
      }
      if (auto err = ctx.Err()) {
        stopWatching();
        return *err;
      }
      auto now = Clock::now();
      std::deque<Pooled> stale;
      // release appends at the back, so the front has been idle longest. Each one removed frees a
      // slot that the open below can use.
      while (!idle_.empty() && expired(idle_.front(), now)) {
        stale.push_back(std::move(idle_.front()));
        idle_.pop_front();
        --open_;
      }
      if (!idle_.empty()) {
        Pooled p = std::move(idle_.back());
        idle_.pop_back();
        stopWatching();
        return p;
      }
      if (open_ < settings_.maxOpen) {
        // The slot is claimed before unlocking, so concurrent callers can't pass the bound: with
        // maxOpen 2 and open_ 1, this makes 2 and the next caller waits. Connecting unlocked lets
        // others release meanwhile.
        ++open_;
        lock.unlock();
        if (watching) ctx.RemoveCallback(cb);
        auto conn = connector_->Connect(ctx);
        if (!conn) {
          // A failed connect returns its slot and wakes a waiter that may try in its place.
          std::lock_guard relock(mu_);
          --open_;
          cv_.notify_one();
          return conn.error();
        }
        now = Clock::now();
        return Pooled{std::move(*conn), now, now};
      }
      if (!watching) {
        // Wake up when the context ends; the callback takes the pool lock,
        // so register it unlocked.
        lock.unlock();
        std::weak_ptr<Pool> self = weak_from_this();
        cb = ctx.OnDone([self] {
          if (auto p = self.lock()) {
            std::lock_guard l(p->mu_);
            p->cv_.notify_all();
          }
        });
        lock.lock();
        watching = true;
        // A connection may have come back while the lock was free, and its notification would be
        // missed, so everything is checked again before waiting.
        continue;
      }
      cv_.wait(lock);
    }
  }

  void release(Pooled p) {
    // Declared outside the locked block so that a dropped connection closes after mu_ is unlocked.
    std::unique_ptr<Conn> drop;
    {
      std::lock_guard lock(mu_);
      auto now = Clock::now();
      p.lastUsed = now;
      // With maxIdle 2 and two already idle, 2 >= 2 closes this one; maxIdle 0 closes every
      // returned connection.
      if (closed_ || p.conn->Broken() || now - p.created >= settings_.maxLifetime ||
          static_cast<int>(idle_.size()) >= settings_.maxIdle) {
        --open_;
        drop = std::move(p.conn);
      } else {
        idle_.push_back(std::move(p));
      }
      // Either outcome helps one waiter: an idle connection to take or a free slot to open.
      cv_.notify_one();
    }
  }

  std::unique_ptr<Connector> connector_;
  PoolSettings settings_;
  // Guards idle_, open_ and closed_. connector_ is called without it, so several Connect calls may
  // run at once.
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Pooled> idle_;
  // Counts idle and lent connections plus those still being connected.
  int open_ = 0;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<DB> NewPool(std::unique_ptr<Connector> connector, PoolSettings settings) {
  // Shared ownership is required: QueryRows calls shared_from_this and the context callback holds
  // a weak pointer.
  return std::make_shared<Pool>(std::move(connector), settings);
}

}  // namespace internal

base::Result<std::shared_ptr<DB>> DB::Open(std::string_view driver, std::string_view dsn,
                                           PoolSettings settings) {
  if (driver == kDriverSQLite) {
    return internal::NewPool(internal::SQLiteConnector(std::string(dsn)), settings);
  }
  if (driver == kDriverPostgres) {
    return internal::NewPool(internal::PostgresConnector(std::string(dsn)), settings);
  }
  if (driver == kDriverMySQL) {
    // A malformed DSN returns its error here, before any pool exists.
    FV_ASSIGN_OR_RETURN(MySQLParams params, ParseMySQLDSN(dsn));
    return OpenMySQL(std::move(params), settings);
  }
  return base::Errorf("sql: unknown driver %q", driver);
}

std::shared_ptr<DB> DB::OpenMySQL(MySQLParams params, PoolSettings settings) {
  return internal::NewPool(internal::MySQLConnector(std::move(params)), settings);
}

}  // namespace folivant::platform::sql
