/*
 * Checks the pool and the SQLite driver through the public DB interface, and the MySQL connection
 * string parser on its own. The SQLite fixture builds a small database with the raw sqlite3 API,
 * because a DB can read but not write, and each of its tests then opens that file by path. The
 * pool test makes its own file and limits the pool to one connection, so that two callers have to
 * compete for it. The parser test touches no database.
 */
#include "platform/sql/sql.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <thread>

namespace folivant::platform::sql {
namespace {

class SQLiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/sql-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/t.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    // SQLite types each value, not each column. The second row's 'zz' stays text in the BLOB
    // column, and its integer 3 becomes a float in the REAL column.
    const char* setup =
        "CREATE TABLE t(id INTEGER, name TEXT, price REAL, code BLOB, note TEXT);"
        "INSERT INTO t VALUES (1, 'Ann', 12.5, x'3030372e35', NULL);"
        "INSERT INTO t VALUES (2, 'Bo', 3, 'zz', 'x');";
    ASSERT_EQ(sqlite3_exec(db, setup, nullptr, nullptr, nullptr), SQLITE_OK);
    // Each statement commits by itself, so both rows are in the file before a test opens it
    // through a DB.
    sqlite3_close(db);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_, path_;
};

TEST_F(SQLiteTest, ValuesAndKinds) {
  auto db = DB::Open(kDriverSQLite, path_);
  ASSERT_TRUE(db.has_value());
  auto r = (*db)->Query(base::Context::Background(), "select id, name, price, code, note from t order by id");
  ASSERT_TRUE(r.has_value()) << r.error().error.Message();
  EXPECT_EQ(r->columns, (std::vector<std::string>{"id", "name", "price", "code", "note"}));
  ASSERT_EQ(r->rows, 2u);
  EXPECT_EQ(r->cells[0].value, base::Value(int64_t{1}));
  EXPECT_EQ(r->cells[1].value, base::Value("Ann"));
  EXPECT_EQ(r->cells[2].value, base::Value(12.5));
  // The blob arrives as its text with the leading zeros kept. Reading it as a number would give
  // 7.5.
  EXPECT_EQ(r->cells[3].value, base::Value("007.5"));
  EXPECT_TRUE(r->cells[3].bytes);
  EXPECT_FALSE(r->cells[1].bytes);
  EXPECT_TRUE(r->cells[4].value.IsNull());
  // Cells are row-major with five columns, so index 7 is 1 * 5 + 2, the price of the second row.
  EXPECT_EQ(r->cells[7].value, base::Value(3.0));  // REAL affinity stores a float
}

TEST_F(SQLiteTest, ReadOnlyAndReuse) {
  auto db = DB::Open(kDriverSQLite, path_);
  ASSERT_TRUE(db.has_value());
  auto w = (*db)->Query(base::Context::Background(), "insert into t(id) values (9)");
  ASSERT_FALSE(w.has_value());
  // A failed prepare and a step that fails before the first row both report Run, so the check does
  // not depend on which of them refuses the write.
  EXPECT_EQ(w.error().stage, Stage::Run);
  EXPECT_NE(w.error().error.Message().find("readonly"), std::string::npos) << w.error().error.Message();
  // The refused write gave its connection back as well, so these queries run one after another on
  // the same one and the count stays at 1.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE((*db)->Query(base::Context::Background(), "select 1").has_value());
  EXPECT_EQ((*db)->OpenConnections(), 1);
  EXPECT_TRUE((*db)->Close().has_value());
  EXPECT_EQ((*db)->OpenConnections(), 0);
  EXPECT_FALSE((*db)->Query(base::Context::Background(), "select 1").has_value());
}

TEST_F(SQLiteTest, MissingFileIsNotCreated) {
  // Open succeeds because nothing connects yet. The missing file shows up at the first query, as
  // an error of the Run stage.
  auto db = DB::Open(kDriverSQLite, dir_ + "/missing.db");
  ASSERT_TRUE(db.has_value());
  auto r = (*db)->Query(base::Context::Background(), "select 1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().stage, Stage::Run);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/missing.db"));
  EXPECT_FALSE((*db)->Ping(base::Context::Background()).has_value());
}

TEST_F(SQLiteTest, DeadlineInterruptsARunningQuery) {
  auto db = DB::Open(kDriverSQLite, path_);
  ASSERT_TRUE(db.has_value());
  auto cc = base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(100));
  // The recursion has no end condition, so nothing but the interrupt at the deadline can finish
  // this query.
  auto r = (*db)->Query(cc.ctx,
                        "with recursive c(x) as (select 1 union all select x + 1 from c) "
                        "select count(*) from c");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(base::Is(r.error().error, base::ErrDeadlineExceeded)) << r.error().error.Message();
  // The connection stays usable.
  EXPECT_TRUE((*db)->Query(base::Context::Background(), "select 1").has_value());
}

// A cursor hands out rows as they are asked for: the rows before one that
// fails to compute arrive although the whole query fails. It holds its
// connection until it goes, also when it goes before its last row.
TEST_F(SQLiteTest, CursorRowsArriveBeforeALaterFailure) {
  auto db = DB::Open(kDriverSQLite, path_);
  ASSERT_TRUE(db.has_value());
  const auto ctx = base::Context::Background();
  // abs() of the smallest integer overflows, on the second row only (in the
  // table's order: a sort would compute every row first).
  const char* failsLater =
      "select id, case when id < 2 then name else abs(-9223372036854775807 - 1) end as v from t";
  // Query reads every row, so the overflow on the second row fails the whole call and the first
  // row is lost with it.
  ASSERT_FALSE((*db)->Query(ctx, failsLater).has_value());

  auto rows = (*db)->QueryRows(ctx, failsLater);
  ASSERT_TRUE(rows.has_value()) << rows.error().error.Message();
  EXPECT_EQ((*rows)->Columns(), (std::vector<std::string>{"id", "v"}));
  std::vector<Cell> row;
  auto first = (*rows)->Next(row);
  ASSERT_TRUE(first.has_value()) << first.error().error.Message();
  ASSERT_TRUE(*first);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0].value, base::Value(int64_t{1}));
  EXPECT_EQ(row[1].value, base::Value("Ann"));
  EXPECT_EQ((*db)->OpenConnections(), 1);
  auto second = (*rows)->Next(row);
  ASSERT_FALSE(second.has_value());
  // One row was already handed out, which makes this Iterate. The same failure on the first step
  // would be Run.
  EXPECT_EQ(second.error().stage, Stage::Iterate);
  EXPECT_NE(second.error().error.Message().find("integer overflow"), std::string::npos)
      << second.error().error.Message();
  // The failure is reported once, and asking again gives a plain end of rows.
  EXPECT_EQ((*rows)->Next(row), false);  // the reading is over
  // Without this reset the cursor would keep its connection, the next QueryRows would open a
  // second one, and the final count of 1 would fail.
  rows->reset();

  // Left after its first row, the cursor gives its connection back.
  auto early = (*db)->QueryRows(ctx, "select id from t order by id");
  ASSERT_TRUE(early.has_value());
  ASSERT_EQ((*early)->Next(row), true);
  early->reset();
  auto again = (*db)->Query(ctx, "select count(*) from t");
  ASSERT_TRUE(again.has_value()) << again.error().error.Message();
  EXPECT_EQ(again->cells[0].value, base::Value(int64_t{2}));
  EXPECT_EQ((*db)->OpenConnections(), 1);
}

TEST(Pool, WaitsForAFreeConnectionWithinTheContext) {
  char tmpl[] = "/tmp/sql-pool-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/p.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
  sqlite3_close(raw);
  PoolSettings s;
  s.maxOpen = 1;
  auto db = DB::Open(kDriverSQLite, path, s);
  ASSERT_TRUE(db.has_value());
  // One long query holds the only connection; a second caller gives up
  // when its own deadline passes. Until the holder has the connection the
  // short queries simply succeed, so they are retried rather than timed.
  auto longCtx = base::WithCancel(base::Context::Background());
  std::thread holder([&] {
    (void)(*db)->Query(longCtx.ctx,
                       "with recursive c(x) as (select 1 union all select x + 1 from c) "
                       "select count(*) from c");
  });
  std::optional<std::expected<QueryResult, QueryError>> r;
  for (int attempt = 0; attempt < 100000; ++attempt) {
    // Each attempt needs a new context, because the 50 milliseconds run from its creation and an
    // ended context stays ended.
    auto shortCtx = base::WithTimeout(base::Context::Background(), std::chrono::milliseconds(50));
    r = (*db)->Query(shortCtx.ctx, "select 1");
    if (!r->has_value()) break;
    std::this_thread::yield();
  }
  // The holder's query has no end of its own, so join would wait forever without this cancel.
  longCtx.cancel();
  holder.join();
  // The fatal checks come after the join, since returning from the test with a joinable thread
  // would terminate the process.
  ASSERT_FALSE(r->has_value());
  EXPECT_TRUE(base::Is(r->error().error, base::ErrDeadlineExceeded));
  EXPECT_TRUE((*db)->Query(base::Context::Background(), "select 1").has_value());
  std::filesystem::remove_all(tmpl);
}

TEST(ParseMySQLDSN, Forms) {
  // The password holds both '@' and ':', so the user has to end at the first colon and the
  // credentials at the last '@'. The parameters after '?' must not end up in the database name.
  auto p = ParseMySQLDSN("us:p@ss:w@tcp(db.example:3307)/shop?parseTime=true");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->user, "us");
  EXPECT_EQ(p->password, "p@ss:w");
  EXPECT_EQ(p->host, "db.example");
  EXPECT_EQ(p->port, 3307u);
  EXPECT_EQ(p->database, "shop");
  // With no address given, the host and port keep the defaults of MySQLParams.
  p = ParseMySQLDSN("/d");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->host, "127.0.0.1");
  EXPECT_EQ(p->port, 3306u);
  p = ParseMySQLDSN("u@unix(/run/m.sock)/d");
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->unixSocket, "/run/m.sock");
  p = ParseMySQLDSN("u@tcp([::1]:3310)/d");
  // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
  // not part of the host.
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->host, "::1");
  EXPECT_EQ(p->port, 3310u);
  EXPECT_FALSE(ParseMySQLDSN("no-slash").has_value());
  // 99999 is above 65535, the highest TCP port.
  EXPECT_FALSE(ParseMySQLDSN("u@tcp(h:99999)/d").has_value());
}

}  // namespace
}  // namespace folivant::platform::sql
