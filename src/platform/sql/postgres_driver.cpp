// PostgreSQL connections over libpq: connected without blocking past the
// context, every session read-only by default and every query inside its own
// read-only transaction, a running query stopped with PQcancel.
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/bytes.h"
#include "base/float_parse.h"
#include "base/rfc3339.h"
#include "platform/os/system_library.h"
#include "platform/sql/driver_p.h"

namespace folivant::platform::sql::internal {
namespace {

// The client library is opened by the first connection, so a process that
// never connects to PostgreSQL never maps it (nor Kerberos and LDAP, which
// it needs).
#define FOLIVANT_PQ_FUNCTIONS(F) \
  F(PQcancel)                    \
  F(PQclear)                     \
  F(PQconnectPoll)               \
  F(PQconnectStartParams)        \
  F(PQerrorMessage)              \
  F(PQexec)                      \
  F(PQexecParams)                \
  F(PQfinish)                    \
  F(PQfname)                     \
  F(PQfreeCancel)                \
  F(PQftype)                     \
  F(PQgetCancel)                 \
  F(PQgetResult)                 \
  F(PQgetisnull)                 \
  F(PQgetlength)                 \
  F(PQgetvalue)                  \
  F(PQnfields)                   \
  F(PQntuples)                   \
  F(PQresultErrorField)          \
  F(PQresultStatus)              \
  F(PQsendQueryParams)           \
  F(PQsetSingleRowMode)          \
  F(PQsocket)                    \
  F(PQstatus)
FOLIVANT_SYSTEM_API(Pq, FOLIVANT_PQ_FUNCTIONS);

base::Result<const Pq*> loadPq() {
  static const auto api = os::LoadSystemApi<Pq>("PostgreSQL client library", "libpq.so.5");
  return os::ApiOf(api);
}

// The table, once a connection has loaded it.
const Pq& pq() { return **loadPq(); }

// Type OIDs whose text is decoded; every other type arrives as a byte string.
constexpr Oid kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23,
              kText = 25, kFloat4 = 700, kFloat8 = 701, kBpchar = 1042, kVarchar = 1043,
              kDate = 1082, kTimestamp = 1114, kTimestamptz = 1184;

std::string trimmed(const char* msg) {
  std::string s = msg != nullptr ? msg : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

base::Error resultError(PGconn* conn, const PGresult* res) {
  const char* primary = res != nullptr ? pq().PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (primary == nullptr) return base::Error(trimmed(pq().PQerrorMessage(conn)));
  const char* severity = pq().PQresultErrorField(res, PG_DIAG_SEVERITY);
  const char* code = pq().PQresultErrorField(res, PG_DIAG_SQLSTATE);
  return base::Error(std::string(severity != nullptr ? severity : "ERROR") + ": " + primary +
                     (code != nullptr ? std::string(" (SQLSTATE ") + code + ")" : std::string()));
}

struct Result {
  PGresult* res;
  ~Result() { pq().PQclear(res); }
};

// "2024-01-02 03:04:05.5+01" and "2024-01-02" as times; nullopt for forms
// such as "infinity" or BC dates, which stay text.
std::optional<base::TimePoint> parseTime(std::string_view s, Oid type) {
  std::string t(s);
  if (type == kDate) {
    t += "T00:00:00Z";
  } else {
    if (t.size() < 19 || t[10] != ' ') return std::nullopt;
    t[10] = 'T';
    std::size_t sign = t.find_first_of("+-", 19);
    if (sign == std::string::npos) {
      t += "Z";
    } else {
      std::string off = t.substr(sign + 1);
      if (off.size() == 2) off += ":00";
      if (off.size() == 8) off = off.substr(0, 5);  // seconds in an offset are dropped
      t = t.substr(0, sign + 1) + off;
    }
  }
  auto r = base::ParseRFC3339(t);
  if (!r) return std::nullopt;
  return *r;
}

Cell decode(const char* data, int len, Oid type) {
  std::string_view s(data, static_cast<std::size_t>(len));
  Cell c;
  switch (type) {
    case kBool: c.value = base::Value(s == "t"); return c;
    case kInt2:
    case kInt4:
    case kInt8: {
      auto v = base::ParseInt(s);
      if (v) {
        c.value = base::Value(*v);
        return c;
      }
      break;
    }
    case kFloat4:
    case kFloat8: {
      auto v = base::ParseFloat(s);
      if (v) {
        c.value = base::Value(*v);
        return c;
      }
      break;
    }
    case kText:
    case kVarchar:
    case kBpchar:
    case kChar:
    case kName: c.value = base::Value(std::string(s)); return c;
    case kBytea: {
      if (s.starts_with("\\x")) {
        auto raw = base::HexDecode(s.substr(2));
        if (raw) {
          c.value = base::Value(std::move(*raw));
          c.bytes = true;
          return c;
        }
      }
      break;
    }
    case kDate:
    case kTimestamp:
    case kTimestamptz: {
      if (auto t = parseTime(s, type)) {
        c.value = base::Value(*t);
        return c;
      }
      break;
    }
    default: break;
  }
  c.value = base::Value(std::string(s));
  c.bytes = true;
  return c;
}

struct CancelGuard {
  std::mutex mu;
  PGcancel* cancel = nullptr;
};

// A query in single-row mode inside its own read-only transaction: each
// Next takes one row from the server's answer as it arrives. Ending early
// cancels what the server still has to send.
class PostgresRows final : public Rows {
 public:
  PostgresRows(const base::Context& ctx, PGconn* conn) : ctx_(ctx), conn_(conn), guard_(std::make_shared<CancelGuard>()) {}

  ~PostgresRows() override {
    if (began_) {
      if (!ended_) {
        // Rows the server is still sending are not wanted: the statement is
        // cancelled and whatever arrived before the cancel is dropped.
        std::lock_guard lock(guard_->mu);
        if (guard_->cancel != nullptr) {
          char buf[256];
          pq().PQcancel(guard_->cancel, buf, sizeof buf);
        }
      }
      drain();
      // A cancel that reached the server late may have stopped the first
      // ROLLBACK; the connection must not go back with a transaction open.
      for (int attempt = 0; attempt < 2; ++attempt) {
        Result end{pq().PQexec(conn_, "ROLLBACK")};
        if (pq().PQresultStatus(end.res) == PGRES_COMMAND_OK) break;
      }
    }
    if (watching_) ctx_.RemoveCallback(cb_);
    std::lock_guard lock(guard_->mu);
    if (guard_->cancel != nullptr) pq().PQfreeCancel(guard_->cancel);
    guard_->cancel = nullptr;
  }

  std::expected<void, QueryError> Start(std::string_view sql) {
    Result begin{pq().PQexec(conn_, "START TRANSACTION READ ONLY")};
    if (pq().PQresultStatus(begin.res) != PGRES_COMMAND_OK) {
      ended_ = true;
      return std::unexpected(QueryError{Stage::Run, resultError(conn_, begin.res)});
    }
    began_ = true;
    guard_->cancel = pq().PQgetCancel(conn_);
    cb_ = ctx_.OnDone([guard = guard_] {
      std::lock_guard lock(guard->mu);
      if (guard->cancel != nullptr) {
        char buf[256];
        pq().PQcancel(guard->cancel, buf, sizeof buf);
      }
    });
    watching_ = true;
    std::string text(sql);
    // The extended protocol runs exactly one statement.
    if (pq().PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0) {
      ended_ = true;
      return fail(Stage::Run, base::Error(trimmed(pq().PQerrorMessage(conn_))));
    }
    sent_ = true;
    pq().PQsetSingleRowMode(conn_);
    // The first answer gives the columns (and the first row, if any).
    PGresult* first = pq().PQgetResult(conn_);
    ExecStatusType st = pq().PQresultStatus(first);
    if (first == nullptr || (st != PGRES_SINGLE_TUPLE && st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK)) {
      Result failed{first};
      ended_ = true;
      return fail(Stage::Run, resultError(conn_, first));
    }
    if (st != PGRES_COMMAND_OK) {
      int cols = pq().PQnfields(first);
      for (int c = 0; c < cols; ++c) columns_.emplace_back(pq().PQfname(first, c));
    }
    pending_ = first;
    return {};
  }

  const std::vector<std::string>& Columns() const override { return columns_; }

  std::expected<bool, QueryError> Next(std::vector<Cell>& out) override {
    for (;;) {
      if (failed_ || ended_) return false;
      PGresult* res = pending_;
      pending_ = nullptr;
      if (res == nullptr) res = pq().PQgetResult(conn_);
      Result owned{res};
      if (res == nullptr) {
        ended_ = true;
        // A query the context ended is not trusted even when it returned
        // rows: an interrupted statement may answer early.
        if (ctx_.Err()) return fail(Stage::Run, ContextError(ctx_));
        return false;
      }
      ExecStatusType st = pq().PQresultStatus(res);
      if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) continue;  // the end; the null answer follows
      if (st != PGRES_SINGLE_TUPLE) {
        ended_ = true;
        drain();
        return fail(rows_ == 0 ? Stage::Run : Stage::Iterate, resultError(conn_, res));
      }
      const int cols = pq().PQnfields(res);
      out.clear();
      out.reserve(static_cast<std::size_t>(cols));
      for (int c = 0; c < cols; ++c) {
        if (pq().PQgetisnull(res, 0, c)) {
          out.push_back(Cell{});
        } else {
          out.push_back(decode(pq().PQgetvalue(res, 0, c), pq().PQgetlength(res, 0, c), pq().PQftype(res, c)));
        }
      }
      ++rows_;
      return true;
    }
  }

 private:
  // Ends the reading with `err`, or with the context's error once it ended.
  std::unexpected<QueryError> fail(Stage stage, base::Error err) {
    failed_ = true;
    if (ctx_.Err()) return std::unexpected(QueryError{stage, ContextError(ctx_)});
    return std::unexpected(QueryError{stage, std::move(err)});
  }

  // Reads the connection's answers to their end, so it can run the next
  // statement.
  void drain() {
    if (pending_ != nullptr) {
      pq().PQclear(pending_);
      pending_ = nullptr;
    }
    if (!sent_) return;
    while (PGresult* r = pq().PQgetResult(conn_)) pq().PQclear(r);
    sent_ = false;
  }

  const base::Context ctx_;  // a handle: ending it cancels the statement
  PGconn* conn_;
  std::shared_ptr<CancelGuard> guard_;
  uint64_t cb_ = 0;
  bool watching_ = false;
  bool began_ = false;  // inside the read-only transaction
  bool sent_ = false;   // the statement was sent and its answers not all read
  bool ended_ = false;  // the last answer was read (or the statement never ran)
  bool failed_ = false;
  PGresult* pending_ = nullptr;  // an answer read ahead, not yet handed out
  std::vector<std::string> columns_;
  std::size_t rows_ = 0;
};

class PostgresConn final : public Conn {
 public:
  explicit PostgresConn(PGconn* conn) : conn_(conn) {}
  ~PostgresConn() override { pq().PQfinish(conn_); }

  std::expected<std::unique_ptr<Rows>, QueryError> Open(const base::Context& ctx, std::string_view sql) override {
    auto rows = std::make_unique<PostgresRows>(ctx, conn_);
    if (auto st = rows->Start(sql); !st) return std::unexpected(st.error());
    return std::unique_ptr<Rows>(std::move(rows));
  }

  base::Status Ping(const base::Context& ctx) override {
    auto guard = std::make_shared<CancelGuard>();
    guard->cancel = pq().PQgetCancel(conn_);
    uint64_t cb = ctx.OnDone([guard] {
      std::lock_guard lock(guard->mu);
      if (guard->cancel != nullptr) {
        char buf[256];
        pq().PQcancel(guard->cancel, buf, sizeof buf);
      }
    });
    std::optional<base::Error> err;
    {
      Result res{pq().PQexec(conn_, "SELECT 1")};
      if (pq().PQresultStatus(res.res) != PGRES_TUPLES_OK) err = resultError(conn_, res.res);
    }
    ctx.RemoveCallback(cb);
    {
      std::lock_guard lock(guard->mu);
      pq().PQfreeCancel(guard->cancel);
      guard->cancel = nullptr;
    }
    if (err) return base::Unexpected(ctx.Err() ? ContextError(ctx) : *err);
    return base::Ok();
  }

  bool Broken() const override { return pq().PQstatus(conn_) != CONNECTION_OK; }

 private:
  PGconn* conn_;
};

class PostgresConnectorImpl final : public Connector {
 public:
  explicit PostgresConnectorImpl(std::string conninfo) : conninfo_(std::move(conninfo)) {}

  base::Result<std::unique_ptr<Conn>> Connect(const base::Context& ctx) override {
    // The connection string is expanded first; the keywords after it win,
    // so every session defaults to read-only transactions.
    const char* keys[] = {"dbname", "options", "fallback_application_name", nullptr};
    const char* vals[] = {conninfo_.c_str(), "-c default_transaction_read_only=on", "folivant",
                          nullptr};
    if (auto api = loadPq(); !api) return base::Unexpected(api.error());
    PGconn* conn = pq().PQconnectStartParams(keys, vals, 1);
    if (conn == nullptr) return base::Error("out of memory");
    std::unique_ptr<PGconn, void (*)(PGconn*)> owned(conn, pq().PQfinish);
    if (pq().PQstatus(conn) == CONNECTION_BAD) return base::Error(trimmed(pq().PQerrorMessage(conn)));
    PostgresPollingStatusType poll = PGRES_POLLING_WRITING;
    for (;;) {
      if (poll == PGRES_POLLING_OK) break;
      if (poll == PGRES_POLLING_FAILED) return base::Error(trimmed(pq().PQerrorMessage(conn)));
      struct pollfd pfd = {pq().PQsocket(conn), static_cast<short>(poll == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
      int ready = 0;
      while (ready == 0) {
        if (ctx.Err()) return ContextError(ctx);
        ready = ::poll(&pfd, 1, 50);
        if (ready < 0 && errno != EINTR) return base::Errorf("poll: %s", std::string(strerror(errno)));
        if (ready < 0) ready = 0;
      }
      poll = pq().PQconnectPoll(conn);
    }
    return std::unique_ptr<Conn>(new PostgresConn(owned.release()));
  }

 private:
  std::string conninfo_;
};

}  // namespace

std::unique_ptr<Connector> PostgresConnector(std::string conninfo) {
  return std::make_unique<PostgresConnectorImpl>(std::move(conninfo));
}

}  // namespace folivant::platform::sql::internal
