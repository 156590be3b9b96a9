// SQL data sources: the query check, the connection string, the process-wide
// pool of handles and the reading of a result into a source.
#include "datasource/database.h"

#include <openssl/x509.h>

#include <map>
#include <mutex>

#include "base/bytes.h"
#include "base/fmt.h"
#include "base/utf8.h"
#include "datasource/cell_values.h"
#include "datasource/memory_source_p.h"
#include "datasource/readers_p.h"

namespace folivant::datasource {
namespace {

constexpr std::string_view kForbidden[] = {"insert ", "update ", "delete ", "drop ",   "alter ",
                                           "create ", "truncate ", "grant ", "revoke "};

struct Pools {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<platform::sql::DB>> handles;
};

Pools& pools() {
  static Pools* p = new Pools();
  return *p;
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Percent-escapes everything but the unreserved characters, so a user name,
// password or database name can never change the URL's structure.
std::string urlEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

bool isLoopbackHost(std::string_view host) {
  std::string h = lowerASCII(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return h.empty() || h == "localhost" || h == "::1" || h.starts_with("127.");
}

bool isPostgresName(std::string_view d) { return d == "postgres" || d == "postgresql"; }
bool isMySQLName(std::string_view d) { return d == "mysql" || d == "mariadb"; }
bool isSQLiteName(std::string_view d) { return d == "sqlite" || d == "sqlite3"; }

base::Result<platform::sql::MySQLParams> mysqlParams(const SourceConfig& c) {
  if (!base::TrimSpace(c.dsn).empty()) return platform::sql::ParseMySQLDSN(c.dsn);
  platform::sql::MySQLParams p;
  if (!c.host.empty()) p.host = c.host;
  p.port = c.port == 0 ? 3306 : static_cast<unsigned>(c.port);
  p.user = c.user;
  p.password = c.password;
  p.database = c.database;
  return p;
}

base::Result<std::shared_ptr<platform::sql::DB>> pooledDB(const std::string& driver, const std::string& dsn,
                                                          const SourceConfig& config) {
  std::string key = connKey(driver, dsn);
  Pools& p = pools();
  {
    std::lock_guard lock(p.mu);
    if (auto it = p.handles.find(key); it != p.handles.end()) return it->second;
  }
  std::shared_ptr<platform::sql::DB> db;
  if (driver == platform::sql::kDriverMySQL) {
    auto params = mysqlParams(config);
    if (!params) return base::Wrap(params.error(), "open database");
    db = platform::sql::DB::OpenMySQL(std::move(*params));
  } else {
    auto opened = platform::sql::DB::Open(driver, dsn);
    if (!opened) return base::Wrap(opened.error(), "open database");
    db = std::move(*opened);
  }
  std::lock_guard lock(p.mu);
  auto [it, inserted] = p.handles.emplace(key, db);
  if (!inserted) (void)db->Close();  // another caller stored one first
  return it->second;
}

}  // namespace

base::Status ensureSelectOnly(std::string_view query) {
  std::string_view trimmed = base::TrimSpace(query);
  std::string_view body = trimmed;
  while (!body.empty() && (body.back() == ';' || body.back() == ' ' || body.back() == '\t' ||
                           body.back() == '\r' || body.back() == '\n')) {
    body.remove_suffix(1);
  }
  if (body.find(';') != std::string_view::npos) {
    return base::Unexpected(base::Errorf("%w: multiple statements are not allowed", ErrInvalidSourceConfig));
  }
  std::string lower = base::ToLower(trimmed);
  if (!lower.starts_with("select") && !lower.starts_with("with")) {
    return base::Unexpected(base::Errorf("%w: only SELECT queries are permitted", ErrInvalidSourceConfig));
  }
  for (std::string_view word : kForbidden) {
    if (lower.find(word) != std::string::npos) {
      return base::Unexpected(base::Errorf("%w: query contains a forbidden keyword: %s", ErrInvalidSourceConfig,
                                           word.substr(0, word.size() - 1)));
    }
  }
  return base::Ok();
}

base::Result<std::string> driverFor(std::string_view driver) {
  std::string d = base::ToLower(base::TrimSpace(driver));
  if (isPostgresName(d)) return std::string(platform::sql::kDriverPostgres);
  if (isMySQLName(d)) return std::string(platform::sql::kDriverMySQL);
  if (isSQLiteName(d)) return std::string(platform::sql::kDriverSQLite);
  return base::Errorf("%w: unsupported database driver %q", ErrInvalidSourceConfig, driver);
}

base::Result<std::string> buildDSN(const SourceConfig& c) {
  if (!base::TrimSpace(c.dsn).empty()) return c.dsn;
  std::string d = base::ToLower(c.driver);
  if (isPostgresName(d)) {
    std::string host = c.host;
    if (host.find(':') != std::string::npos && !host.starts_with("[")) host = "[" + host + "]";
    std::string url = "postgres://";
    if (!c.user.empty()) url += urlEscape(c.user) + ":" + urlEscape(c.password) + "@";
    url += base::Sprintf("%s:%d", host, c.port == 0 ? int64_t{5432} : c.port);
    url += "/" + urlEscape(c.database);
    if (isLoopbackHost(c.host)) {
      url += "?sslmode=prefer";
    } else {
      // A remote server must prove who it is; libpq 15 needs the CA bundle named.
      url += "?sslmode=verify-full&sslrootcert=" + urlEscape(X509_get_default_cert_file());
    }
    return url;
  }
  if (isMySQLName(d)) {
    // Only a pool key: the parameters reach the client library one by one.
    return base::Sprintf("%s:%s@tcp(%s:%d)/%s?parseTime=true", c.user, c.password, c.host,
                         c.port == 0 ? int64_t{3306} : c.port, c.database);
  }
  if (isSQLiteName(d)) {
    if (!c.path.empty()) return c.path;
    if (!c.database.empty()) return c.database;
    return base::Errorf("%w: sqlite requires a database file path", ErrInvalidSourceConfig);
  }
  return base::Errorf("%w: unsupported database driver %q", ErrInvalidSourceConfig, c.driver);
}

std::string connKey(std::string_view driver, std::string_view dsn) {
  std::string text(driver);
  text.push_back('\0');
  text.append(dsn);
  return base::Sha256Hex(text);
}

base::Value normalizeDBValue(const platform::sql::Cell& cell) {
  if (!cell.bytes) return cell.value;
  const std::string& text = cell.value.AsString();
  if (auto n = parseDecimal(text)) return base::Value(*n, text);
  return cell.value;
}

std::size_t pooledHandles() {
  std::lock_guard lock(pools().mu);
  return pools().handles.size();
}

base::Status TestConnectionContext(const base::Context& ctx, const SourceConfig& config) {
  FV_ASSIGN_OR_RETURN(std::string driver, driverFor(config.driver));
  FV_ASSIGN_OR_RETURN(std::string dsn, buildDSN(config));
  FV_ASSIGN_OR_RETURN(auto db, pooledDB(driver, dsn, config));
  if (auto st = db->Ping(ctx); !st) return base::Unexpected(base::Wrap(st.error(), "connection failed"));
  return base::Ok();
}

base::Status ClosePools() {
  std::map<std::string, std::shared_ptr<platform::sql::DB>> taken;
  {
    std::lock_guard lock(pools().mu);
    taken.swap(pools().handles);
  }
  std::optional<base::Error> first;
  for (auto& [_, db] : taken) {
    if (auto st = db->Close(); !st && !first) first = st.error();
  }
  if (first) return base::Unexpected(*first);
  return base::Ok();
}

namespace {

// The pooled handle of a configuration, after checking its query.
base::Result<std::shared_ptr<platform::sql::DB>> queryDB(const SourceConfig& config) {
  if (base::TrimSpace(config.query).empty()) {
    return base::Errorf("%w: database source requires a SQL query", ErrInvalidSourceConfig);
  }
  FV_TRY(ensureSelectOnly(config.query));
  FV_ASSIGN_OR_RETURN(std::string driver, driverFor(config.driver));
  FV_ASSIGN_OR_RETURN(std::string dsn, buildDSN(config));
  return pooledDB(driver, dsn, config);
}

base::Error queryError(const platform::sql::QueryError& err) {
  static constexpr const char* kContext[] = {"run query", "read columns", "scan row", "iterate rows"};
  return base::Wrap(err.error, kContext[static_cast<int>(err.stage)]);
}

// A query's records as the batch reads them, one row from the cursor per
// record; the connection stays taken until the stream is destroyed.
class dbStream final : public RecordStream {
 public:
  dbStream(std::shared_ptr<platform::sql::DB> db, std::unique_ptr<platform::sql::Rows> rows)
      : db_(std::move(db)), rows_(std::move(rows)) {}

  base::Result<bool> Next(base::Record& out) override {
    auto more = rows_->Next(cells_);
    if (!more) return queryError(more.error());
    if (!*more) return false;
    const std::vector<std::string>& columns = rows_->Columns();
    out.clear();
    // Of two columns with one name the later wins, as in the whole result.
    for (std::size_t c = 0; c < columns.size() && c < cells_.size(); ++c) {
      out.insert_or_assign(columns[c], normalizeDBValue(cells_[c]));
    }
    return true;
  }

 private:
  std::shared_ptr<platform::sql::DB> db_;
  std::unique_ptr<platform::sql::Rows> rows_;  // runs on db_'s connection, so declared after it
  std::vector<platform::sql::Cell> cells_;
};

}  // namespace

namespace internal {

base::Result<std::unique_ptr<RecordStream>> streamDatabase(const base::Context& ctx, const SourceConfig& config) {
  FV_ASSIGN_OR_RETURN(auto db, queryDB(config));
  auto rows = db->QueryRows(ctx, config.query);
  if (!rows) return queryError(rows.error());
  return std::unique_ptr<RecordStream>(std::make_unique<dbStream>(std::move(db), std::move(*rows)));
}

base::Result<DataSourcePtr> openDatabase(const base::Context& ctx, const SourceConfig& config) {
  FV_ASSIGN_OR_RETURN(auto db, queryDB(config));
  auto result = db->Query(ctx, config.query);
  if (!result) return queryError(result.error());
  std::vector<base::Value> cells;
  cells.reserve(result->cells.size());
  for (const platform::sql::Cell& c : result->cells) cells.push_back(normalizeDBValue(c));
  return DataSourcePtr(std::make_shared<MemorySource>(std::move(result->columns), std::move(cells)));
}

}  // namespace internal
}  // namespace folivant::datasource
