// Cache files as a crash or a faulty disk leaves them, for the tests of the
// SQLite caches: each damage is made on a closed database file.
#pragma once

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace qel::test {

enum class Damage {
  kEmpty,                     // cut to 0 bytes
  kTruncated,                 // cut in the middle of a page
  kOverwritten,               // every page after the header page overwritten with junk
  kTableMissing,              // the current version, but the cache's table dropped
  kOtherVersion,              // a valid file of another format version
  kOverflowPagesOverwritten,  // the pages that continue long rows overwritten; the keys stay
  kCutInHeader,               // cut to 40 bytes, inside the file header
  kVersionMinusOne,           // a valid file whose version reads -1
  kEmptyDirectory,            // an empty directory where the file was
  kMiddlePageOverwritten,     // 4 KiB of junk over the page in the middle of the file
  kBytesScattered,            // 200 single bytes changed, spread over the page headers in the middle of the file
  kCutInLastPage,             // cut in the middle of the last page
  kForeignWal,                // beside the file, the write-ahead log of another file with the same table
};

struct DamageCase {
  const char* name;
  Damage damage;
  bool crashImage;   // the file with its -wal and -shm as a killed process leaves them
  bool mustReplace;  // the file cannot be used as it is: the cache logs that it starts anew
};

inline const std::vector<DamageCase>& damageCases() {
  static const std::vector<DamageCase> cases = {
      {"empty", Damage::kEmpty, false, false},
      {"empty after a crash", Damage::kEmpty, true, false},
      {"truncated", Damage::kTruncated, false, true},
      {"truncated after a crash", Damage::kTruncated, true, false},
      {"overwritten", Damage::kOverwritten, false, true},
      {"overwritten after a crash", Damage::kOverwritten, true, false},
      {"right version without table", Damage::kTableMissing, false, true},
      {"wrong version", Damage::kOtherVersion, false, true},
      {"cut inside the header", Damage::kCutInHeader, false, true},
      {"version -1", Damage::kVersionMinusOne, false, true},
      {"empty directory", Damage::kEmptyDirectory, false, true},
      {"middle page overwritten", Damage::kMiddlePageOverwritten, false, true},
      {"bytes scattered", Damage::kBytesScattered, false, true},
      {"cut in the last page", Damage::kCutInLastPage, false, true},
      {"log of another file", Damage::kForeignWal, false, true},
  };
  return cases;
}

// Copies a database file and the companions that exist from `from` to `to`;
// companions missing at `from` are removed at `to`.
inline bool copyDatabaseFiles(const std::string& from, const std::string& to) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string source = from + suffix, target = to + suffix;
    std::remove(target.c_str());
    FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) {
      if (*suffix == '\0') return false;
      continue;
    }
    FILE* out = std::fopen(target.c_str(), "wb");
    char buffer[8192];
    size_t n;
    bool ok = out != nullptr;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) ok = std::fwrite(buffer, 1, n, out) == n;
    std::fclose(in);
    if (out) std::fclose(out);
    if (!ok) return false;
  }
  return true;
}

inline bool runSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// Deletes the first 1/part of the rows, in the order of their row ids.
inline std::string firstRows(const std::string& table, int part) {
  return "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table +
         " ORDER BY rowid LIMIT (SELECT count(*) / " + std::to_string(part) + " FROM " + table + "))";
}

// Leaves at `path`-wal the write-ahead log of another file: a copy of the one
// at `path` that lost half its rows and was packed, then lost a third of the
// rest while the log was kept.
inline bool writeForeignWal(const std::string& path, const std::string& table) {
  const std::string other = path + ".other";
  if (!copyDatabaseFiles(path, other)) return false;
  sqlite3* db = nullptr;
  auto run = [&db](const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  };
  bool ok = sqlite3_open_v2(other.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            run(firstRows(table, 2)) && run("VACUUM") && run("PRAGMA wal_checkpoint(TRUNCATE)") &&
            run("PRAGMA wal_autocheckpoint=0") && run(firstRows(table, 3));
  // Taken while the connection is open, before its close folds the log in.
  ok = ok && copyDatabaseFiles(other, path + ".log");
  sqlite3_close(db);
  ok = ok && std::rename((path + ".log-wal").c_str(), (path + "-wal").c_str()) == 0;
  std::remove((path + "-shm").c_str());
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::remove((other + suffix).c_str());
    std::remove((path + ".log" + suffix).c_str());
  }
  return ok;
}

// Applies the damage to the closed database at `path`; `table` is the cache's table.
inline bool damageDatabase(const std::string& path, Damage damage, const std::string& table) {
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  unsigned char header[18] = {};
  std::fseek(f, 0, SEEK_SET);
  const bool haveHeader = std::fread(header, 1, sizeof header, f) == sizeof header;
  long pageSize = haveHeader ? (header[16] << 8 | header[17]) : 4096;
  if (pageSize == 1) pageSize = 65536;
  bool ok = true;
  if (damage == Damage::kOverflowPagesOverwritten) {
    // Overflow pages begin with the next page's number, so their first byte is 0
    // in a small file; b-tree pages begin with their type and pointer-map pages
    // with an entry's type (1 to 5). Page 1 holds the header.
    int overwritten = 0;
    std::vector<unsigned char> page(static_cast<size_t>(pageSize));
    for (long at = pageSize; at + pageSize <= size; at += pageSize) {
      std::fseek(f, at, SEEK_SET);
      if (std::fread(page.data(), 1, page.size(), f) != page.size() || page[0] != 0) continue;
      std::fill(page.begin(), page.end(), 0xA5);
      std::fseek(f, at, SEEK_SET);
      ok = std::fwrite(page.data(), 1, page.size(), f) == page.size() && ok;
      ++overwritten;
    }
    ok = ok && overwritten > 0;
  }
  if (damage == Damage::kMiddlePageOverwritten) {
    const std::string junk(4096, '\xA5');
    std::fseek(f, size / pageSize / 2 * pageSize, SEEK_SET);
    ok = size >= 3 * pageSize && std::fwrite(junk.data(), 1, junk.size(), f) == junk.size();
  }
  if (damage == Damage::kBytesScattered && size >= 4 * pageSize) {
    unsigned state = 12345;
    auto next = [&state]() { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int i = 0; i < 200 && ok; ++i) {
      // A byte of the first eight of a page in the middle half of the file: a
      // b-tree page's header. Writes at the end of the table do not meet them.
      const long pages = size / pageSize;
      const long page = pages / 4 + static_cast<long>(next() % static_cast<unsigned>(pages / 2));
      const long at = page * pageSize + static_cast<long>(next() % 8);
      unsigned char byte = 0;
      std::fseek(f, at, SEEK_SET);
      ok = std::fread(&byte, 1, 1, f) == 1;
      byte ^= static_cast<unsigned char>(1 + next() % 255);
      std::fseek(f, at, SEEK_SET);
      ok = ok && std::fwrite(&byte, 1, 1, f) == 1;
    }
  }
  if (damage == Damage::kOverwritten && size > pageSize) {
    std::fseek(f, pageSize, SEEK_SET);
    const std::string junk(static_cast<size_t>(size - pageSize), '\xA5');
    ok = std::fwrite(junk.data(), 1, junk.size(), f) == junk.size();
  }
  std::fclose(f);
  switch (damage) {
    case Damage::kEmpty: return ok && truncate(path.c_str(), 0) == 0;
    case Damage::kTruncated: return ok && truncate(path.c_str(), size / 2 + pageSize / 2) == 0;
    case Damage::kOverwritten: return ok && size > pageSize;
    case Damage::kTableMissing: return runSql(path, "DROP TABLE " + table);
    case Damage::kOtherVersion: return runSql(path, "PRAGMA user_version=2");
    case Damage::kOverflowPagesOverwritten: return ok;
    case Damage::kCutInHeader:
      return ok && truncate(path.c_str(), 40) == 0;
    case Damage::kVersionMinusOne:
      return runSql(path, "PRAGMA user_version=-1");
    case Damage::kEmptyDirectory:
      for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
      return mkdir(path.c_str(), 0755) == 0;
    case Damage::kMiddlePageOverwritten:
      return ok;
    case Damage::kBytesScattered:
      return ok && size >= 4 * pageSize;
    case Damage::kCutInLastPage:
      return ok && size > pageSize && truncate(path.c_str(), size - pageSize / 2) == 0;
    case Damage::kForeignWal:
      return ok && writeForeignWal(path, table);
  }
  return false;
}

}  // namespace qel::test
