// Reading a configuration document file for an in-place JSON parse.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qel {

// Documents larger than this are refused before anything is allocated.
constexpr int64_t kMaxConfigurationDocumentBytes = 32 * 1024 * 1024;

// The file's bytes followed by one zero byte. Null when the file cannot be
// opened, is empty, is larger than kMaxConfigurationDocumentBytes (logged under
// `tag`) or reads short.
std::unique_ptr<std::vector<char>> readDocumentFile(const std::string& path, const char* tag);

}  // namespace qel
