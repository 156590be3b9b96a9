#include "datasource/database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

namespace folivant::datasource {
namespace {

TEST(EnsureSelectOnly, Table) {
  struct Case {
    const char* query;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {"select 1", nullptr},
      {"SELECT 1;", nullptr},
      {"select 1 ; ;\r\n ;\t", nullptr},
      {"WITH x AS (select 1) select * from x", nullptr},
      {"select created_at from t", nullptr},
      {"select 1; select 2", "invalid data source configuration: multiple statements are not allowed"},
      {"select ';' from t", "invalid data source configuration: multiple statements are not allowed"},
      {"(select 1)", "invalid data source configuration: only SELECT queries are permitted"},
      {"-- c\nselect 1", "invalid data source configuration: only SELECT queries are permitted"},
      {"update t set a=1", "invalid data source configuration: only SELECT queries are permitted"},
      {"select last_update from t", "invalid data source configuration: query contains a forbidden keyword: update"},
      {"select 'drop ' , 'insert ' from t",
       "invalid data source configuration: query contains a forbidden keyword: insert"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto st = ensureSelectOnly(c.query);
    if (c.error == nullptr) {
      EXPECT_TRUE(st.has_value()) << st.error().Message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Message(), c.error);
      EXPECT_TRUE(base::Is(st.error(), ErrInvalidSourceConfig));
    }
  }
}

TEST(DriverFor, Table) {
  EXPECT_EQ(driverFor("PostgreSQL").value(), "postgres");
  EXPECT_EQ(driverFor(" mariadb ").value(), "mysql");
  EXPECT_EQ(driverFor("sqlite3").value(), "sqlite");
  EXPECT_EQ(driverFor("oracle").error().Message(),
            "invalid data source configuration: unsupported database driver \"oracle\"");
}

// A configuration from field names and values (keeps the table readable).
SourceConfig cfg(std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  SourceConfig c;
  for (const auto& [k, v] : fields) {
    if (k == "driver") c.driver = v;
    else if (k == "host") c.host = v;
    else if (k == "port") c.port = std::stoll(v);
    else if (k == "database") c.database = v;
    else if (k == "user") c.user = v;
    else if (k == "password") c.password = v;
    else if (k == "path") c.path = v;
    else if (k == "dsn") c.dsn = v;
  }
  return c;
}

TEST(BuildDSN, Table) {
  struct Case {
    SourceConfig config;
    const char* want;
  } cases[] = {
      {cfg({{"driver", "postgres"}, {"host", "localhost"}, {"database", "db"}, {"user", "u"}, {"password", "p@ss/w:rd"}}),
       "postgres://u:p%40ss%2Fw%3Ard@localhost:5432/db?sslmode=prefer"},
      {cfg({{"driver", "postgres"}, {"host", "127.0.0.1"}, {"port", "6543"}, {"database", "d"}, {"password", "secret"}}),
       "postgres://127.0.0.1:6543/d?sslmode=prefer"},
      {cfg({{"driver", "postgres"}, {"host", "::1"}, {"database", "d"}}), "postgres://[::1]:5432/d?sslmode=prefer"},
      {cfg({{"driver", "mysql"}, {"host", "h"}, {"database", "d"}, {"user", "u"}, {"password", "p"}}),
       "u:p@tcp(h:3306)/d?parseTime=true"},
      {cfg({{"path", "/x.db"}, {"driver", "sqlite"}, {"database", "/y.db"}}), "/x.db"},
      {cfg({{"driver", "sqlite3"}, {"database", "/y.db"}}), "/y.db"},
      {cfg({{"driver", " postgres "}, {"host", "h"}, {"dsn", "postgres://given"}}), "postgres://given"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    auto got = buildDSN(c.config);
    ASSERT_TRUE(got.has_value()) << got.error().Message();
    EXPECT_EQ(*got, c.want);
  }
  // A remote host must be verified against the system's CA bundle.
  auto remote = buildDSN(cfg({{"driver", "postgres"}, {"host", "db.example"}, {"database", "d"}}));
  ASSERT_TRUE(remote.has_value());
  EXPECT_TRUE(remote->starts_with("postgres://db.example:5432/d?sslmode=verify-full&sslrootcert=%2F"))
      << *remote;
  EXPECT_EQ(buildDSN(cfg({{"driver", " postgres "}, {"host", "h"}})).error().Message(),
            "invalid data source configuration: unsupported database driver \" postgres \"");
  EXPECT_EQ(buildDSN(cfg({{"driver", "sqlite"}})).error().Message(),
            "invalid data source configuration: sqlite requires a database file path");
}

TEST(NormalizeDBValue, Table) {
  using platform::sql::Cell;
  EXPECT_EQ(normalizeDBValue(Cell{base::Value("12.50"), true}), base::Value(12.5, "12.50"));
  EXPECT_EQ(normalizeDBValue(Cell{base::Value("007"), true}), base::Value(7.0, "007"));
  EXPECT_EQ(normalizeDBValue(Cell{base::Value("NaN"), true}), base::Value("NaN"));
  EXPECT_EQ(normalizeDBValue(Cell{base::Value("Inf"), true}), base::Value("Inf"));
  EXPECT_EQ(normalizeDBValue(Cell{base::Value("abc"), true}), base::Value("abc"));
  EXPECT_EQ(normalizeDBValue(Cell{base::Value("12.50"), false}), base::Value("12.50"));
  EXPECT_EQ(normalizeDBValue(Cell{base::Value(int64_t{4}), false}), base::Value(int64_t{4}));
  EXPECT_TRUE(normalizeDBValue(Cell{}).IsNull());
}

class SQLiteSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/datasource-db-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/s.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t(id INTEGER, name TEXT, amount NUMERIC, code BLOB);"
                           "INSERT INTO t VALUES (1, 'Ann', 12.5, '0042'), (2, 'Bo', NULL, 'x');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_TRUE(ClosePools().has_value());
  }
  void TearDown() override {
    (void)ClosePools();
    std::filesystem::remove_all(dir_);
  }
  SourceConfig config(std::string query) const {
    SourceConfig c;
    c.type = "database";
    c.driver = "SQLite3";
    c.database = path_;
    c.query = std::move(query);
    return c;
  }
  std::string dir_, path_;
};

TEST_F(SQLiteSourceTest, ReadsRowsAndSharesTheHandle) {
  auto src = OpenContext(base::Context::Background(), config("select id, name, amount, code, name from t order by id;"));
  ASSERT_TRUE(src.has_value()) << src.error().Message();
  EXPECT_EQ((*src)->Columns(), (std::vector<std::string>{"id", "name", "amount", "code", "name"}));
  ASSERT_EQ((*src)->RowCount(), 2u);
  base::Record r = (*src)->Row(0);
  EXPECT_EQ(r.size(), 4u);  // two columns named "name": one entry
  EXPECT_EQ(r["id"], base::Value(int64_t{1}));
  EXPECT_EQ(r["amount"], base::Value(12.5));
  EXPECT_EQ(r["code"], base::Value("0042"));  // TEXT affinity: a text, not a byte string
  EXPECT_TRUE((*src)->Row(1)["amount"].IsNull());

  ASSERT_TRUE(OpenContext(base::Context::Background(), config("select 1")).has_value());
  EXPECT_EQ(pooledHandles(), 1u);
  EXPECT_TRUE(TestConnectionContext(base::Context::Background(), config("")).has_value());
  EXPECT_TRUE(ClosePools().has_value());
  EXPECT_EQ(pooledHandles(), 0u);
}

// A query's records come from its cursor as the batch asks: the same
// records as the whole read, and the first ones even when a later row fails.
TEST_F(SQLiteSourceTest, StreamsRecordsFromTheCursor) {
  const auto ctx = base::Context::Background();
  const SourceConfig all = config("select id, name, amount, code, name from t order by id");
  auto whole = OpenContext(ctx, all);
  ASSERT_TRUE(whole.has_value()) << whole.error().Message();
  auto stream = OpenStream(ctx, all);
  ASSERT_TRUE(stream.has_value()) << stream.error().Message();
  std::vector<base::Record> got;
  base::Record r;
  while (true) {
    auto more = (*stream)->Next(r);
    ASSERT_TRUE(more.has_value()) << more.error().Message();
    if (!*more) break;
    got.push_back(r);
  }
  EXPECT_EQ(got, (*whole)->Rows());

  // abs() of the smallest integer overflows, on the second row only (in the
  // table's order: a sort would compute every row first).
  const SourceConfig failsLater =
      config("select id, case when id < 2 then 1 else abs(-9223372036854775807 - 1) end as v from t");
  ASSERT_FALSE(OpenContext(ctx, failsLater).has_value());
  auto partial = OpenStream(ctx, failsLater);
  ASSERT_TRUE(partial.has_value()) << partial.error().Message();
  auto first = (*partial)->Next(r);
  ASSERT_TRUE(first.has_value()) << first.error().Message();
  ASSERT_TRUE(*first);
  EXPECT_EQ(r.at("id"), base::Value(int64_t{1}));
  auto second = (*partial)->Next(r);
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().Message().starts_with("iterate rows: ")) << second.error().Message();

  auto bad = OpenStream(ctx, config("select nope from t"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("run query: ")) << bad.error().Message();
}

TEST_F(SQLiteSourceTest, Errors) {
  EXPECT_EQ(OpenContext(base::Context::Background(), config("  ")).error().Message(),
            "invalid data source configuration: database source requires a SQL query");
  auto bad = OpenContext(base::Context::Background(), config("select nope from t"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().Message().starts_with("run query: ")) << bad.error().Message();
  auto cc = base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(100));
  auto slow = OpenContext(cc.ctx, config("with recursive c(x) as (select 1 union all select x + 1 from c) "
                                         "select count(*) from c"));
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().Message(), "run query: context deadline exceeded");
  SourceConfig missing = config("select 1");
  missing.database = dir_ + "/none.db";
  auto test = TestConnectionContext(base::Context::Background(), missing);
  ASSERT_FALSE(test.has_value());
  EXPECT_TRUE(test.error().Message().starts_with("connection failed: ")) << test.error().Message();
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/none.db"));
}

}  // namespace
}  // namespace folivant::datasource
