// MySQL/MariaDB connections over libmariadb: parameters passed one by one,
// every query inside START TRANSACTION READ ONLY ... ROLLBACK, a running
// query stopped with KILL QUERY from a second connection.
#include <mysql.h>
#include <errmsg.h>

#include <mutex>
#include <thread>

#include "base/float_parse.h"
#include "base/rfc3339.h"
#include "platform/os/system_library.h"
#include "platform/sql/driver_p.h"

namespace folivant::platform::sql::internal {
namespace {

// The client library is opened by the first connection, so a process that
// never connects to MySQL or MariaDB never maps it.
#define FOLIVANT_MYSQL_FUNCTIONS(F) \
  F(mysql_close)                 \
  F(mysql_errno)                 \
  F(mysql_error)                 \
  F(mysql_fetch_fields)          \
  F(mysql_fetch_lengths)         \
  F(mysql_fetch_row)             \
  F(mysql_field_count)           \
  F(mysql_free_result)           \
  F(mysql_init)                  \
  F(mysql_num_fields)            \
  F(mysql_options)               \
  F(mysql_ping)                  \
  F(mysql_real_connect)          \
  F(mysql_real_query)            \
  F(mysql_server_init)           \
  F(mysql_sqlstate)              \
  F(mysql_store_result)          \
  F(mysql_thread_id)             \
  F(mysql_use_result)
FOLIVANT_SYSTEM_API(My, FOLIVANT_MYSQL_FUNCTIONS);

base::Result<const My*> loadMy() {
  static const auto api = os::LoadSystemApi<My>("MySQL client library", "libmariadb.so.3");
  return os::ApiOf(api);
}

// The table, once a connection has loaded it.
const My& my() { return **loadMy(); }

void libraryInit() {
  static std::once_flag once;
  std::call_once(once, [] { my().mysql_server_init(0, nullptr, nullptr); });
}

base::Error mysqlError(MYSQL* m) {
  return base::Errorf("Error %d (%s): %s", static_cast<int>(my().mysql_errno(m)), std::string(my().mysql_sqlstate(m)),
                      std::string(my().mysql_error(m)));
}

// Opens a connection; the context's deadline bounds the connect.
base::Result<MYSQL*> connect(const MySQLParams& p, const base::Context& ctx) {
  if (auto api = loadMy(); !api) return base::Unexpected(api.error());
  libraryInit();
  MYSQL* m = my().mysql_init(nullptr);
  if (m == nullptr) return base::Error("out of memory");
  unsigned timeout = 30;
  if (auto d = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(*d - base::Context::Clock::now()).count();
    timeout = static_cast<unsigned>(std::clamp<int64_t>(left + 1, 1, 30));
  }
  my().mysql_options(m, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  my().mysql_options(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (p.unixSocket.empty()) {
    unsigned proto = MYSQL_PROTOCOL_TCP;  // "localhost" would otherwise mean the socket
    my().mysql_options(m, MYSQL_OPT_PROTOCOL, &proto);
  }
  if (my().mysql_real_connect(m, p.unixSocket.empty() ? p.host.c_str() : nullptr, p.user.c_str(),
                         p.password.c_str(), p.database.empty() ? nullptr : p.database.c_str(),
                         p.port, p.unixSocket.empty() ? nullptr : p.unixSocket.c_str(), 0) == nullptr) {
    base::Error err = mysqlError(m);
    my().mysql_close(m);
    return err;
  }
  return m;
}

bool isTimeType(enum_field_types t) {
  return t == MYSQL_TYPE_DATE || t == MYSQL_TYPE_DATETIME || t == MYSQL_TYPE_TIMESTAMP ||
         t == MYSQL_TYPE_NEWDATE;
}

// "2024-01-02" and "2024-01-02 03:04:05[.ffffff]" as UTC times; zero dates
// stay text.
std::optional<base::TimePoint> parseTime(std::string_view s) {
  std::string t(s);
  if (t.size() == 10) {
    t += "T00:00:00Z";
  } else if (t.size() >= 19 && t[10] == ' ') {
    t[10] = 'T';
    t += "Z";
  } else {
    return std::nullopt;
  }
  auto r = base::ParseRFC3339(t);
  if (!r) return std::nullopt;
  return *r;
}

struct KillGuard {
  std::mutex mu;
  bool active = true;
};

// A query whose result is used rather than stored: each Next fetches one
// row from the server's answer as it arrives, inside the query's read-only
// transaction. Ending early kills the statement rather than reading the
// rest of its answer.
class MySQLRows final : public Rows {
 public:
  MySQLRows(const base::Context& ctx, MYSQL* m, const MySQLParams& params, bool& broken)
      : ctx_(ctx), m_(m), params_(params), broken_(broken), guard_(std::make_shared<KillGuard>()) {}

  ~MySQLRows() override {
    if (res_ != nullptr) {
      if (!ended_) kill(guard_, my().mysql_thread_id(m_), params_);
      // Reads what is left of the answer, which the kill has cut short.
      my().mysql_free_result(res_);
    }
    if (watching_) ctx_.RemoveCallback(cb_);
    {
      std::lock_guard lock(guard_->mu);
      guard_->active = false;
    }
    if (began_) exec("ROLLBACK");
  }

  std::expected<void, QueryError> Start(std::string_view sql) {
    if (!exec("START TRANSACTION READ ONLY")) return std::unexpected(QueryError{Stage::Run, mysqlError(m_)});
    began_ = true;
    cb_ = ctx_.OnDone([guard = guard_, id = my().mysql_thread_id(m_), params = params_] { kill(guard, id, params); });
    watching_ = true;
    if (my().mysql_real_query(m_, sql.data(), sql.size()) != 0) {
      noteError();
      return fail(Stage::Run, mysqlError(m_));
    }
    res_ = my().mysql_use_result(m_);
    if (res_ == nullptr) {
      ended_ = true;
      if (my().mysql_field_count(m_) == 0) return {};  // a statement without rows
      noteError();
      return fail(Stage::Iterate, mysqlError(m_));
    }
    unsigned n = my().mysql_num_fields(res_);
    fields_ = my().mysql_fetch_fields(res_);
    if (fields_ == nullptr && n > 0) return fail(Stage::Columns, mysqlError(m_));
    for (unsigned i = 0; i < n; ++i) columns_.emplace_back(fields_[i].name, fields_[i].name_length);
    return {};
  }

  const std::vector<std::string>& Columns() const override { return columns_; }

  std::expected<bool, QueryError> Next(std::vector<Cell>& out) override {
    if (ended_ || failed_) return false;
    MYSQL_ROW row = my().mysql_fetch_row(res_);
    if (row == nullptr) {
      ended_ = true;
      if (my().mysql_errno(m_) != 0) {
        noteError();
        return fail(Stage::Iterate, mysqlError(m_));
      }
      // A query the context ended is not trusted even when it returned
      // rows: an interrupted statement may answer early (a killed SLEEP
      // returns 1).
      if (ctx_.Err()) return fail(Stage::Run, ContextError(ctx_));
      return false;
    }
    unsigned long* lengths = my().mysql_fetch_lengths(res_);
    if (lengths == nullptr) return fail(Stage::Scan, mysqlError(m_));
    const unsigned n = static_cast<unsigned>(columns_.size());
    out.clear();
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      Cell c;
      if (row[i] != nullptr) {
        std::string_view s(row[i], lengths[i]);
        std::optional<base::TimePoint> t;
        if (isTimeType(fields_[i].type)) t = parseTime(s);
        if (t) {
          c.value = base::Value(*t);
        } else {
          c.value = base::Value(std::string(s));
          c.bytes = true;
        }
      }
      out.push_back(std::move(c));
    }
    return true;
  }

 private:
  // Ends the reading with `err`, or with the context's error once it ended.
  std::unexpected<QueryError> fail(Stage stage, base::Error err) {
    failed_ = true;
    if (ctx_.Err()) return std::unexpected(QueryError{stage, ContextError(ctx_)});
    return std::unexpected(QueryError{stage, std::move(err)});
  }

  // Stops the statement from a second connection, only while it is still
  // this cursor's: once it has ended the connection may be running someone
  // else's statement.
  static void kill(std::shared_ptr<KillGuard> guard, unsigned long id, MySQLParams params) {
    // Connecting takes time: never on the thread that ends the context.
    std::thread([guard = std::move(guard), id, params = std::move(params)] {
      auto killer = connect(params, base::Context::Background());
      if (!killer) return;
      {
        std::lock_guard lock(guard->mu);
        if (guard->active) {
          std::string q = "KILL QUERY " + std::to_string(id);
          my().mysql_real_query(*killer, q.data(), q.size());
        }
      }
      my().mysql_close(*killer);
    }).detach();
  }

  void noteError() {
    unsigned e = my().mysql_errno(m_);
    if (e == CR_SERVER_GONE_ERROR || e == CR_SERVER_LOST || e == CR_COMMANDS_OUT_OF_SYNC) broken_ = true;
  }

  bool exec(std::string_view q) {
    if (my().mysql_real_query(m_, q.data(), q.size()) != 0) {
      noteError();
      return false;
    }
    if (MYSQL_RES* res = my().mysql_store_result(m_)) my().mysql_free_result(res);
    return true;
  }

  const base::Context ctx_;  // a handle: ending it kills the statement
  MYSQL* m_;
  const MySQLParams& params_;
  bool& broken_;
  std::shared_ptr<KillGuard> guard_;
  uint64_t cb_ = 0;
  bool watching_ = false;
  bool began_ = false;  // inside the read-only transaction
  bool ended_ = false;  // the last row was read (or there are none)
  bool failed_ = false;
  MYSQL_RES* res_ = nullptr;
  MYSQL_FIELD* fields_ = nullptr;
  std::vector<std::string> columns_;
};

class MySQLConn final : public Conn {
 public:
  MySQLConn(MYSQL* m, MySQLParams params) : m_(m), params_(std::move(params)) {}
  ~MySQLConn() override { my().mysql_close(m_); }

  std::expected<std::unique_ptr<Rows>, QueryError> Open(const base::Context& ctx, std::string_view sql) override {
    auto rows = std::make_unique<MySQLRows>(ctx, m_, params_, broken_);
    if (auto st = rows->Start(sql); !st) return std::unexpected(st.error());
    return std::unique_ptr<Rows>(std::move(rows));
  }

  base::Status Ping(const base::Context& ctx) override {
    if (auto err = ctx.Err()) return base::Unexpected(*err);
    if (my().mysql_ping(m_) != 0) {
      unsigned e = my().mysql_errno(m_);
      if (e == CR_SERVER_GONE_ERROR || e == CR_SERVER_LOST || e == CR_COMMANDS_OUT_OF_SYNC) broken_ = true;
      return base::Unexpected(mysqlError(m_));
    }
    return base::Ok();
  }

  bool Broken() const override { return broken_; }

 private:
  MYSQL* m_;
  MySQLParams params_;
  bool broken_ = false;
};

class MySQLConnectorImpl final : public Connector {
 public:
  explicit MySQLConnectorImpl(MySQLParams params) : params_(std::move(params)) {}

  base::Result<std::unique_ptr<Conn>> Connect(const base::Context& ctx) override {
    if (auto err = ctx.Err()) return *err;
    FV_ASSIGN_OR_RETURN(MYSQL* m, connect(params_, ctx));
    return std::unique_ptr<Conn>(new MySQLConn(m, params_));
  }

 private:
  MySQLParams params_;
};

}  // namespace

std::unique_ptr<Connector> MySQLConnector(MySQLParams params) {
  return std::make_unique<MySQLConnectorImpl>(std::move(params));
}

}  // namespace folivant::platform::sql::internal

namespace folivant::platform::sql {

base::Result<MySQLParams> ParseMySQLDSN(std::string_view dsn) {
  MySQLParams p;
  std::size_t slash = dsn.rfind('/');
  if (slash == std::string_view::npos) {
    return base::Error("invalid DSN: missing the slash separating the database name");
  }
  std::string_view head = dsn.substr(0, slash);
  std::string_view db = dsn.substr(slash + 1);
  if (std::size_t q = db.find('?'); q != std::string_view::npos) db = db.substr(0, q);
  p.database = std::string(db);
  std::string_view addrPart = head;
  if (std::size_t at = head.rfind('@'); at != std::string_view::npos) {
    std::string_view user = head.substr(0, at);
    addrPart = head.substr(at + 1);
    std::size_t colon = user.find(':');
    p.user = std::string(user.substr(0, colon));
    if (colon != std::string_view::npos) p.password = std::string(user.substr(colon + 1));
  }
  std::string_view net = addrPart, addr;
  if (std::size_t open = addrPart.find('('); open != std::string_view::npos) {
    if (addrPart.back() != ')') return base::Error("invalid DSN: network address not terminated (missing closing brace)");
    net = addrPart.substr(0, open);
    addr = addrPart.substr(open + 1, addrPart.size() - open - 2);
  }
  if (net == "unix") {
    p.unixSocket = std::string(addr.empty() ? "/tmp/mysql.sock" : addr);
    return p;
  }
  if (!net.empty() && net != "tcp") return base::Errorf("invalid DSN: unsupported network %q", net);
  if (!addr.empty()) {
    std::size_t colon = addr.rfind(':');
    std::string_view host = addr, port;
    if (colon != std::string_view::npos && addr.find(']', colon) == std::string_view::npos) {
      host = addr.substr(0, colon);
      port = addr.substr(colon + 1);
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (!host.empty()) p.host = std::string(host);
    if (!port.empty()) {
      auto n = base::ParseInt(port);
      if (!n || *n < 0 || *n > 65535) return base::Errorf("invalid DSN: invalid port %q", port);
      p.port = static_cast<unsigned>(*n);
    }
  }
  return p;
}

}  // namespace folivant::platform::sql
