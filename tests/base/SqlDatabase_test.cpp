/*
 * Runs the SQLite wrapper against real database files in a fresh temporary directory for each
 * fixture test. The usual path is to open a connection, prepare SQL into a handle, wrap the handle
 * in a Statement, and then bind, step and read columns. step() answers 1 for a row, 0 when
 * finished and 2 on failure, while prepare and exec answer 0 or an error code. The numeric SQLite
 * code behind a failure is looked for in the captured log.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/FileUtil.h"
#include "base/SqlDatabase.h"
#include "support/LogCapture.h"

namespace {

using qel::test::LogCapture;

class SqlDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qel_sql_XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array, and
    // dir_ is set from it only after the call.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { FileUtil::removeDirectoryTree(dir_.c_str(), false); }

  std::string path(const char* name) const { return dir_ + "/" + name; }

  // The checks here are EXPECT because a gtest ASSERT returns without a value, which does not
  // compile in a function that returns one.
  std::unique_ptr<SqlDatabase> openWithTable() {
    auto db = SqlDatabase::open(path("t.db").c_str(), SqlDatabase::kReadWriteCreate);
    EXPECT_NE(db, nullptr);
    EXPECT_EQ(SqlDatabase::exec(db.get(), "CREATE TABLE t (k INTEGER, v BLOB, s TEXT)"), 0);
    return db;
  }

  int64_t rowCount(SqlDatabase* db) {
    SqlDatabase::StatementHandle h;
    // COUNT(*) yields one row even for an empty table, so step() has to answer 1 here in either
    // case.
    SqlDatabase::prepare(h, db, "SELECT COUNT(*) FROM t");
    SqlDatabase::Statement st(h);
    EXPECT_EQ(st.step(), 1);
    return st.columnInt64(0);
  }

  std::string dir_;
};

TEST_F(SqlDatabaseTest, OpenFlagsDecideWhetherAMissingFileIsCreated) {
  {
    LogCapture cap(true);
    EXPECT_EQ(SqlDatabase::open(path("missing.db").c_str(), SqlDatabase::kReadOnly), nullptr);
    // 14 is SQLITE_CANTOPEN: a read-only open does not create the missing file.
    EXPECT_TRUE(cap.containsTag("SqlDatabase", "failed to open database! error=14"));
  }
  auto db = SqlDatabase::open(path("new.db").c_str(), SqlDatabase::kReadWriteCreate);
  ASSERT_NE(db, nullptr);
  // close() also empties the caller's pointer, so no connection is held here when the file is
  // opened again read-only.
  SqlDatabase::close(db);
  EXPECT_EQ(db, nullptr);
  EXPECT_NE(SqlDatabase::open(path("new.db").c_str(), SqlDatabase::kReadOnly), nullptr);
}

TEST_F(SqlDatabaseTest, FailedPrepareGivesAnInertHandle) {
  auto db = openWithTable();
  LogCapture cap(true);
  SqlDatabase::StatementHandle h;
  EXPECT_EQ(SqlDatabase::prepare(h, db.get(), "SELEC nonsense"), SQLITE_ERROR);
  EXPECT_TRUE(cap.containsTag("SqlDatabase", "failed to prepare statement! error=1"));
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->stmt, nullptr);

  // The handle exists but holds no compiled statement, so each call falls back to a fixed result:
  // step() reports failure, changes() and columnInt64() give 0, and the blob and text readers
  // clear what the caller passed in.
  SqlDatabase::Statement st(h);
  st.reset();
  st.bindInt64(1, 5);
  EXPECT_EQ(st.step(), 2);
  EXPECT_EQ(st.changes(), 0);
  EXPECT_EQ(st.columnInt64(0), 0);
  std::vector<uint8_t> blob{1};
  std::string text = "x";
  st.columnBlob(0, blob);
  st.columnText(0, text);
  EXPECT_TRUE(blob.empty());
  EXPECT_TRUE(text.empty());
  SqlDatabase::finalize(h);
  EXPECT_EQ(h, nullptr);

  // A null connection is refused the same way.
  EXPECT_NE(SqlDatabase::prepare(h, nullptr, "SELECT 1"), 0);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->stmt, nullptr);
}

TEST_F(SqlDatabaseTest, InsertThenSelectStepsAndReadsColumns) {
  auto db = openWithTable();
  SqlDatabase::StatementHandle ins;
  ASSERT_EQ(SqlDatabase::prepare(ins, db.get(), "INSERT INTO t (k, v, s) VALUES (?, ?, ?)"), 0);
  const uint8_t bytes[] = {0, 1, 2, 255};
  const std::string name = "tile";
  for (int k : {1, 2}) {
    SqlDatabase::Statement st(ins);
    // The same prepared INSERT runs twice. SQLite refuses new bindings on a statement that was
    // stepped and not reset, so the reset comes before the binds.
    st.reset();
    // Bind positions count from 1, whereas the column positions read further down count from 0.
    st.bindUInt32(1, k == 1 ? 0xFFFFFFFFu : 2u);
    st.bindBlob(2, bytes, sizeof bytes);
    st.bindText(3, name);
    EXPECT_EQ(st.step(), 0);
    EXPECT_EQ(st.changes(), 1);
  }
  // A row of NULLs.
  ASSERT_EQ(SqlDatabase::exec(db.get(), "INSERT INTO t (k) VALUES (3)"), 0);

  SqlDatabase::StatementHandle sel;
  ASSERT_EQ(SqlDatabase::prepare(sel, db.get(), "SELECT k, v, s FROM t ORDER BY k"), 0);
  SqlDatabase::Statement st(sel);
  std::vector<int64_t> keys;
  std::vector<uint8_t> blob;
  std::string text;
  // Ordered: 2, 3, 4294967295 (the unsigned value is stored without sign).
  const int64_t expectKeys[] = {2, 3, 4294967295LL};
  int i = 0;
  int rc;
  while ((rc = st.step()) == 1) {
    ASSERT_LT(i, 3);
    EXPECT_EQ(st.columnInt64(0), expectKeys[i]);
    // The NULL row arrives second, after key 2 has filled blob and text, so they come out empty
    // only if the readers clear the old contents.
    st.columnBlob(1, blob);
    st.columnText(2, text);
    if (expectKeys[i] == 3) {
      EXPECT_TRUE(blob.empty());
      EXPECT_TRUE(text.empty());
    } else {
      EXPECT_EQ(blob, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
      EXPECT_EQ(text, "tile");
    }
    ++i;
  }
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(i, 3);
}

TEST_F(SqlDatabaseTest, TransactionRollsBackUnlessCommitted) {
  auto db = openWithTable();
  {
    // No commit() follows, so the end of the scope has to undo the insert and the table stays
    // empty.
    SqlDatabase::Transaction tx(db.get());
    SqlDatabase::exec(db.get(), "INSERT INTO t (k) VALUES (1)");
  }
  EXPECT_EQ(rowCount(db.get()), 0);
  {
    LogCapture cap(true);
    SqlDatabase::Transaction tx(db.get());
    SqlDatabase::exec(db.get(), "INSERT INTO t (k) VALUES (1)");
    EXPECT_TRUE(tx.commit());
    // The first outcome is remembered: a repeated commit() answers true again, and a rollback()
    // after it leaves the committed row in place.
    EXPECT_TRUE(tx.commit());
    tx.rollback();
    EXPECT_EQ(cap.count(), 0u);  // a second COMMIT would have failed and logged
  }
  EXPECT_EQ(rowCount(db.get()), 1);
}

// A COMMIT that fails is reported, its writes are gone and the connection is
// out of the transaction.
TEST_F(SqlDatabaseTest, FailedCommitIsReported) {
  auto db = openWithTable();
  ASSERT_EQ(SqlDatabase::exec(db.get(), "PRAGMA foreign_keys=ON"), 0);
  ASSERT_EQ(SqlDatabase::exec(db.get(), "CREATE TABLE p (id INTEGER PRIMARY KEY)"), 0);
  ASSERT_EQ(SqlDatabase::exec(db.get(), "CREATE TABLE c (x INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)"),
            0);
  {
    SqlDatabase::Transaction tx(db.get());
    SqlDatabase::exec(db.get(), "INSERT INTO t (k) VALUES (1)");
    SqlDatabase::exec(db.get(), "INSERT INTO c (x) VALUES (7)");  // checked only at COMMIT
    // Parent 7 is not in p, so COMMIT fails. SQLite keeps the transaction open after such a
    // failure, so a rollback must still follow for the two checks after this scope to hold.
    EXPECT_FALSE(tx.commit());
    EXPECT_EQ(tx.result(), SQLITE_CONSTRAINT);
    EXPECT_FALSE(tx.commit());
  }
  // A nonzero answer means that no explicit transaction is open on the connection.
  EXPECT_TRUE(sqlite3_get_autocommit(db->connection()));
  EXPECT_EQ(rowCount(db.get()), 0);
}

TEST_F(SqlDatabaseTest, ErrorsAreLoggedWithTheirCodes) {
  auto db = openWithTable();
  SqlDatabase::StatementHandle h;
  ASSERT_EQ(SqlDatabase::prepare(h, db.get(), "INSERT INTO t (k) VALUES (?)"), 0);
  {
    LogCapture cap(true);
    SqlDatabase::Statement st(h);
    // Parameters start at 1, so position 0 is out of range and SQLite answers SQLITE_RANGE, which
    // is 25.
    st.bindInt64(0, 1);
    EXPECT_TRUE(cap.containsTag("SqlDatabase", "bind error! error=25"));
  }
  {
    LogCapture cap(true);
    EXPECT_EQ(SqlDatabase::exec(db.get(), "DROP TABLE nope"), SQLITE_ERROR);
    EXPECT_TRUE(cap.containsTag("SqlDatabase", "failed to execute! error=1"));
  }
  {
    // A constraint failure while stepping.
    ASSERT_EQ(SqlDatabase::exec(db.get(), "CREATE TABLE u (k INTEGER PRIMARY KEY)"), 0);
    ASSERT_EQ(SqlDatabase::exec(db.get(), "INSERT INTO u VALUES (1)"), 0);
    SqlDatabase::StatementHandle dup;
    ASSERT_EQ(SqlDatabase::prepare(dup, db.get(), "INSERT INTO u VALUES (1)"), 0);
    LogCapture cap(true);
    SqlDatabase::Statement st(dup);
    EXPECT_EQ(st.step(), 2);
    // step() itself only says 2; that the cause was a constraint (19) can be read from the log
    // alone.
    EXPECT_TRUE(cap.containsTag("SqlDatabase", "step error! error=19"));
  }
}

TEST(SqlDatabasePredicate, PowersOfTwoUpTo32768) {
  // The range takes in negatives, zero and 65536, a power of two above the limit that must be
  // refused.
  for (int v = -2; v <= 70000; ++v) {
    bool expected = false;
    for (int p = 1; p <= 32768; p <<= 1) expected |= (v == p);
    ASSERT_EQ(isPowerOfTwoUpTo32768(v), expected) << v;
  }
}

}  // namespace
