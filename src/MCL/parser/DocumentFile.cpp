/*
 * Loads a whole document into one owned, writable buffer, testing its size before allocating, so
 * that an in-place parser can work on it.
 */
#include "MCL/parser/DocumentFile.h"

#include "base/Log.h"
#include "base/qel_file_linux.h"

namespace qel {

std::unique_ptr<std::vector<char>> readDocumentFile(const std::string& path, const char* tag) {
  CQelFile file;
  if (!file.open(path.c_str(), CQelFile::kText)) return nullptr;
  const int64_t size = file.getSize();
  if (size <= 0) return nullptr;
  if (size > kMaxConfigurationDocumentBytes) {
    logError(tag, "document too large: %s (%lld bytes)", path.c_str(), static_cast<long long>(size));
    return nullptr;
  }
  // The extra byte stays zero because the read fills size bytes at most.
  auto buffer = std::make_unique<std::vector<char>>(static_cast<size_t>(size) + 1, '\0');
  if (file.read(buffer->data(), static_cast<size_t>(size)) != static_cast<size_t>(size)) return nullptr;
  return buffer;
}

}  // namespace qel
