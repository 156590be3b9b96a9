// PostgreSQL connections over libpq: connected without blocking past the
// context, every session read-only by default and every query inside its own
// read-only transaction, a running query stopped with PQcancel.
#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/bytes.h"
#include "base/gotext.h"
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
  F(PQgetisnull)                 \
  F(PQgetlength)                 \
  F(PQgetvalue)                  \
  F(PQnfields)                   \
  F(PQntuples)                   \
  F(PQresultErrorField)          \
  F(PQresultStatus)              \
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

class PostgresConn final : public Conn {
 public:
  explicit PostgresConn(PGconn* conn) : conn_(conn) {}
  ~PostgresConn() override { pq().PQfinish(conn_); }

  std::expected<QueryResult, QueryError> Query(const base::Context& ctx, std::string_view sql) override {
    Result begin{pq().PQexec(conn_, "START TRANSACTION READ ONLY")};
    if (pq().PQresultStatus(begin.res) != PGRES_COMMAND_OK) {
      return std::unexpected(QueryError{Stage::Run, resultError(conn_, begin.res)});
    }
    auto r = cancellable(ctx, [&] { return run(sql); });
    Result end{pq().PQexec(conn_, "ROLLBACK")};
    // A query the context ended is not trusted even when it returned rows: an
    // interrupted statement may answer early (a killed SLEEP returns 1).
    if (ctx.Err()) return std::unexpected(QueryError{r ? Stage::Run : r.error().stage, ContextError(ctx)});
    return r;
  }

  base::Status Ping(const base::Context& ctx) override {
    auto r = cancellable(ctx, [&]() -> std::expected<QueryResult, QueryError> {
      Result res{pq().PQexec(conn_, "SELECT 1")};
      if (pq().PQresultStatus(res.res) != PGRES_TUPLES_OK) {
        return std::unexpected(QueryError{Stage::Run, resultError(conn_, res.res)});
      }
      return QueryResult{};
    });
    if (!r) return base::Unexpected(ctx.Err() ? ContextError(ctx) : r.error().error);
    return base::Ok();
  }

  bool Broken() const override { return pq().PQstatus(conn_) != CONNECTION_OK; }

 private:
  template <class F>
  std::expected<QueryResult, QueryError> cancellable(const base::Context& ctx, F&& f) {
    auto guard = std::make_shared<CancelGuard>();
    guard->cancel = pq().PQgetCancel(conn_);
    uint64_t cb = ctx.OnDone([guard] {
      std::lock_guard lock(guard->mu);
      if (guard->cancel != nullptr) {
        char buf[256];
        pq().PQcancel(guard->cancel, buf, sizeof buf);
      }
    });
    auto r = f();
    ctx.RemoveCallback(cb);
    std::lock_guard lock(guard->mu);
    pq().PQfreeCancel(guard->cancel);
    guard->cancel = nullptr;
    return r;
  }

  std::expected<QueryResult, QueryError> run(std::string_view sql) {
    std::string text(sql);
    // The extended protocol runs exactly one statement.
    Result res{pq().PQexecParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)};
    ExecStatusType st = pq().PQresultStatus(res.res);
    QueryResult out;
    if (st == PGRES_COMMAND_OK) return out;
    if (st != PGRES_TUPLES_OK) return std::unexpected(QueryError{Stage::Run, resultError(conn_, res.res)});
    int cols = pq().PQnfields(res.res);
    int rows = pq().PQntuples(res.res);
    for (int c = 0; c < cols; ++c) out.columns.emplace_back(pq().PQfname(res.res, c));
    out.cells.reserve(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        if (pq().PQgetisnull(res.res, r, c)) {
          out.cells.push_back(Cell{});
        } else {
          out.cells.push_back(decode(pq().PQgetvalue(res.res, r, c), pq().PQgetlength(res.res, r, c), pq().PQftype(res.res, c)));
        }
      }
    }
    out.rows = static_cast<std::size_t>(rows);
    return out;
  }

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
