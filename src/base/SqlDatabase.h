// Thin layer over SQLite 3: connections, prepared statements, cursors and
// transaction guards. Failures are logged under "SqlDatabase"; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class SqlDatabase {
 public:
  // Result codes the callers test.
  static constexpr int kOk = 0;      // SQLITE_OK
  static constexpr int kRow = 100;   // SQLITE_ROW
  static constexpr int kDone = 101;  // SQLITE_DONE

  // Open flags the engine passes.
  static constexpr int kReadOnly = 1;         // SQLITE_OPEN_READONLY
  static constexpr int kReadWriteCreate = 6;  // SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE

  // Results of Statement::step.
  static constexpr int kStepDone = 0;
  static constexpr int kStepRow = 1;
  static constexpr int kStepError = 2;

  // Holds one prepared statement, or none when preparing failed; finalizes it
  // when destroyed.
  struct StatementCell {
    StatementCell() = default;
    StatementCell(const StatementCell&) = delete;
    StatementCell& operator=(const StatementCell&) = delete;
    ~StatementCell();
    sqlite3_stmt* stmt = nullptr;
  };
  using StatementHandle = std::unique_ptr<StatementCell>;

  // A short-lived cursor over a prepared statement (not owned). Every
  // operation on an empty handle does nothing.
  class Statement {
   public:
    explicit Statement(const StatementHandle& handle);
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void reset();          // clears the bindings, then resets
    void resetOnly();      // resets, keeping the bindings
    void clearBindings();

    void bindInt64(int index, int64_t value);
    void bindUInt32(int index, uint32_t value);
    // The bytes are not copied: they must stay valid until the statement is
    // stepped and reset.
    void bindBlob(int index, const void* data, int size);
    // Not copied either: the string must outlive the step.
    void bindText(int index, const std::string& text);

    // 1 for a row, 0 when done, 2 on an error (logged).
    int step();
    int64_t changes() const { return mChanges; }

    int64_t columnInt64(int index) const;
    void columnBlob(int index, std::vector<uint8_t>& out) const;
    void columnText(int index, std::string& out) const;

   private:
    sqlite3_stmt* stmt() const;
    void checkBind(int rc) const;

    const StatementHandle* mHandle;
    int64_t mChanges = 0;
  };

  // Runs "BEGIN TRANSACTION"; rolls back when destroyed without a commit.
  class Transaction {
   public:
    explicit Transaction(SqlDatabase* db);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // True when the transaction's writes are stored. A failed COMMIT (a full
    // disk, an I/O error, a lock) is rolled back and gives false; so does a
    // BEGIN that failed, since then nothing ran inside a transaction.
    bool commit();
    void rollback();
    // SQLite code of the BEGIN or COMMIT that failed; kOk otherwise.
    int result() const { return mResult; }

   private:
    SqlDatabase* mDb;
    bool mDone = false;
    int mResult = kOk;
  };

  // Null when the database cannot be opened (logged).
  static std::unique_ptr<SqlDatabase> open(const char* path, int flags);
  // Closes the connection and frees the object.
  static void close(std::unique_ptr<SqlDatabase>& db);

  // Runs SQL without results; returns the SQLite code.
  static int exec(SqlDatabase* db, const char* sql);
  // Always stores a cell in `out`; the cell is empty when preparing failed.
  // Returns the SQLite code.
  static int prepare(StatementHandle& out, SqlDatabase* db, const char* sql);
  static void finalize(StatementHandle& handle);

  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;
  ~SqlDatabase();

  sqlite3* connection() const { return mConnection.get(); }

 private:
  struct ConnectionCloser {
    void operator()(sqlite3* db) const;
  };
  explicit SqlDatabase(sqlite3* connection) : mConnection(connection) {}

  std::unique_ptr<sqlite3, ConnectionCloser> mConnection;
};

// True for the SQLite codes that say the file itself is damaged or not a
// database (extended codes included), as opposed to a lock, a full disk or an
// I/O error that says nothing about the file.
bool isSqliteDamageCode(int rc);

// Removes a database file with the companions SQLite may keep beside it
// ("-wal", "-shm", "-journal"), so that none is applied to a new file.
void removeSqliteFiles(const std::string& path);

// True exactly for 1, 2, 4, ..., 32768.
bool isPowerOfTwoUpTo32768(int value);
