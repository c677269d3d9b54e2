// Read-only reader of one offline map database file (SQLite table `map`).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MapEngine/Tile/TileID.h"
#include "base/SqlDatabase.h"

namespace qel {

class EmbeddedMapDB {
 public:
  explicit EmbeddedMapDB(uint32_t layerId);
  ~EmbeddedMapDB();
  EmbeddedMapDB(const EmbeddedMapDB&) = delete;
  EmbeddedMapDB& operator=(const EmbeddedMapDB&) = delete;

  // True at once when the path is the one open now. A file shown to be corrupt
  // (not a database, or a damaged schema) is deleted.
  bool open(const std::string& path);
  // 0 found (out replaced), 2 no such tile or a failed query (out untouched), -1 closed.
  int read(const TileID& tile, std::vector<uint8_t>& out);
  void close();
  std::string versionTag() const;
  uint32_t layerId() const { return layerId_; }

  // The text between the last "_" and the last "." after the last "layer_".
  static std::string versionTagOf(const std::string& path);

 private:
  void closeLocked();

  const uint32_t layerId_;
  mutable std::mutex mutex_;
  std::string versionTag_;
  std::string path_;
  std::unique_ptr<SqlDatabase> db_;
  SqlDatabase::StatementHandle statements_[1];
};

// True when the file opens read-only as an SQLite database.
bool isMapDbAvailable(const std::string& path);

}  // namespace qel
