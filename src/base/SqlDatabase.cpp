/*
 * Wraps SQLite handles in owning objects and turns result codes into logged errors and simple
 * return values. A connection from open lets prepare fill a statement cell, over which a Statement
 * binds, steps and reads columns without owning it; a Transaction runs its BEGIN and COMMIT
 * through exec. Statement cells must be finalized before their connection closes, since
 * sqlite3_close refuses with a busy code while prepared statements remain.
 */
#include "base/SqlDatabase.h"

#include <sqlite3.h>

#include "base/FileSystem.h"
#include "base/Log.h"

namespace {
constexpr const char* kTag = "SqlDatabase";

void logExecFailure(int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_ROW) qel::logError(kTag, "failed to execute! error=%d", rc);
}
}  // namespace

// ---- connection -------------------------------------------------------------

void SqlDatabase::ConnectionCloser::operator()(sqlite3* db) const { sqlite3_close(db); }

SqlDatabase::StatementCell::~StatementCell() {
  if (stmt) sqlite3_finalize(stmt);
}

SqlDatabase::~SqlDatabase() = default;

std::unique_ptr<SqlDatabase> SqlDatabase::open(const char* path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path ? path : "", &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    qel::logError(kTag, "failed to open database! error=%d", rc);
    // SQLite may have made a handle even though the open failed.
    sqlite3_close(raw);
    return nullptr;
  }
  return std::unique_ptr<SqlDatabase>(new SqlDatabase(raw));
}

void SqlDatabase::close(std::unique_ptr<SqlDatabase>& db) { db.reset(); }

int SqlDatabase::exec(SqlDatabase* db, const char* sql) {
  if (!db || !db->connection() || !sql) {
    logExecFailure(SQLITE_MISUSE);
    return SQLITE_MISUSE;
  }
  const int rc = sqlite3_exec(db->connection(), sql, nullptr, nullptr, nullptr);
  logExecFailure(rc);
  return rc;
}

int SqlDatabase::prepare(StatementHandle& out, SqlDatabase* db, const char* sql) {
  // Replacing the cell finalizes any statement that out held before, even when the new SQL then
  // fails to prepare.
  out = std::make_unique<StatementCell>();
  int rc = SQLITE_MISUSE;
  if (db && db->connection() && sql) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db->connection(), sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
      out->stmt = stmt;
    } else {
      sqlite3_finalize(stmt);
    }
  }
  if (rc != SQLITE_OK) qel::logError(kTag, "failed to prepare statement! error=%d", rc);
  return rc;
}

void SqlDatabase::finalize(StatementHandle& handle) { handle.reset(); }

// ---- statement cursor -------------------------------------------------------

SqlDatabase::Statement::Statement(const StatementHandle& handle) : mHandle(&handle) {}

// The handle is looked up on each call, so a cursor whose handle was finalized meanwhile finds
// null and does nothing. The handle variable itself must outlive the cursor.
sqlite3_stmt* SqlDatabase::Statement::stmt() const {
  return (mHandle && *mHandle) ? (*mHandle)->stmt : nullptr;
}

void SqlDatabase::Statement::checkBind(int rc) const {
  if (rc != SQLITE_OK) qel::logError(kTag, "bind error! error=%d", rc);
}

void SqlDatabase::Statement::reset() {
  if (sqlite3_stmt* s = stmt()) {
    sqlite3_clear_bindings(s);
    sqlite3_reset(s);
  }
}

void SqlDatabase::Statement::resetOnly() {
  if (sqlite3_stmt* s = stmt()) sqlite3_reset(s);
}

void SqlDatabase::Statement::clearBindings() {
  if (sqlite3_stmt* s = stmt()) sqlite3_clear_bindings(s);
}

void SqlDatabase::Statement::bindInt64(int index, int64_t value) {
  if (sqlite3_stmt* s = stmt()) checkBind(sqlite3_bind_int64(s, index, value));
}

void SqlDatabase::Statement::bindUInt32(int index, uint32_t value) {
  // Widened to 64 bits so that values above 2147483647 stay positive: 4294967295 is stored as
  // itself, not as -1.
  if (sqlite3_stmt* s = stmt()) checkBind(sqlite3_bind_int64(s, index, static_cast<sqlite3_int64>(value)));
}

void SqlDatabase::Statement::bindBlob(int index, const void* data, int size) {
  if (sqlite3_stmt* s = stmt()) checkBind(sqlite3_bind_blob(s, index, data, size, SQLITE_STATIC));
}

void SqlDatabase::Statement::bindText(int index, const std::string& text) {
  if (sqlite3_stmt* s = stmt()) {
    checkBind(sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
  }
}

int SqlDatabase::Statement::step() {
  sqlite3_stmt* s = stmt();
  if (!s) return kStepError;
  const int rc = sqlite3_step(s);
  // SQLite counts the rows of the connection's latest finished INSERT, UPDATE or DELETE, so after
  // stepping a SELECT this still holds the count of an earlier write.
  const int changed = sqlite3_changes(sqlite3_db_handle(s));
  mChanges = changed < 0 ? 0 : changed;
  if (rc == SQLITE_ROW) return kStepRow;
  if (rc == SQLITE_DONE) return kStepDone;
  qel::logError(kTag, "step error! error=%d", rc);
  return kStepError;
}

int64_t SqlDatabase::Statement::columnInt64(int index) const {
  sqlite3_stmt* s = stmt();
  return s ? sqlite3_column_int64(s, index) : 0;
}

void SqlDatabase::Statement::columnBlob(int index, std::vector<uint8_t>& out) const {
  out.clear();
  sqlite3_stmt* s = stmt();
  if (!s) return;
  // The pointer first, then the size: asking for the size converts the value.
  const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s, index));
  const int size = sqlite3_column_bytes(s, index);
  // An SQL NULL and a blob of zero length both give a null pointer, and so the same empty vector.
  if (data && size > 0) out.assign(data, data + size);
}

void SqlDatabase::Statement::columnText(int index, std::string& out) const {
  out.clear();
  sqlite3_stmt* s = stmt();
  if (!s) return;
  const unsigned char* text = sqlite3_column_text(s, index);
  if (text) out.assign(reinterpret_cast<const char*>(text));
}

// ---- transaction guard ------------------------------------------------------

SqlDatabase::Transaction::Transaction(SqlDatabase* db) : mDb(db) {
  mResult = SqlDatabase::exec(mDb, "BEGIN TRANSACTION");
}

SqlDatabase::Transaction::~Transaction() { rollback(); }

bool SqlDatabase::Transaction::commit() {
  if (mDone) return mResult == SQLITE_OK;
  // Set before the COMMIT so that the destructor's rollback does nothing afterwards; a COMMIT that
  // fails is ended below instead.
  mDone = true;
  if (mResult != SQLITE_OK) return false;
  mResult = SqlDatabase::exec(mDb, "COMMIT TRANSACTION");
  if (mResult == SQLITE_OK) return true;
  // SQLite keeps the transaction open after some COMMIT failures (a busy
  // database): end it so the connection does not stay inside it.
  if (mDb && mDb->connection() && !sqlite3_get_autocommit(mDb->connection()))
    SqlDatabase::exec(mDb, "ROLLBACK TRANSACTION");
  return false;
}

void SqlDatabase::Transaction::rollback() {
  if (mDone) return;
  mDone = true;
  // A BEGIN that failed opened nothing to undo. It also fails inside a transaction that already
  // runs, and a ROLLBACK here would then end that outer one.
  if (mResult == SQLITE_OK) SqlDatabase::exec(mDb, "ROLLBACK TRANSACTION");
}

bool isSqliteDamageCode(int rc) {
  // Extended codes keep the primary code in their low byte: 267 is 0x10B, whose low byte 0x0B is
  // 11, SQLITE_CORRUPT.
  rc &= 0xff;
  return rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
}

void removeSqliteFiles(const std::string& path) {
  qel::removeFile(path.c_str());
  for (const char* suffix : {"-wal", "-shm", "-journal"}) qel::removeFile((path + suffix).c_str());
}

bool isPowerOfTwoUpTo32768(int value) {
  // A power of two has a single bit set, which is clear in value - 1: 64 & 63 is 0, while 96 & 95
  // is 64. Zero would pass that bit test, hence the check for value > 0.
  return value > 0 && value <= 32768 && (value & (value - 1)) == 0;
}
