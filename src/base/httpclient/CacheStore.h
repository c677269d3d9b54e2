// Abstract store of whole HTTP responses keyed by URL.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/StringUtil.h"

namespace qel::http {

// Orders header names without regard to case.
struct HeaderNameLess {
  bool operator()(const std::string& a, const std::string& b) const { return compareNoCase(a.c_str(), b.c_str()) < 0; }
};
using HeaderMap = std::map<std::string, std::string, HeaderNameLess>;

class CacheStore {
 public:
  struct Entry {
    std::vector<uint8_t> data;  // the decoded body
    std::string etag;
    int64_t serverDate = 0;    // seconds since 1970
    int64_t lastModified = 0;  // seconds since 1970
    int64_t expireDate = 0;    // fresh until this time
    HeaderMap headers;
  };

  virtual ~CacheStore() = default;

  virtual std::shared_ptr<Entry> get(const std::string& url) = 0;
  // False when the entry could not be stored.
  virtual bool put(const std::string& url, const Entry& entry) = 0;
  virtual void remove(const std::string& url) = 0;
  virtual void clear() = 0;
};

}  // namespace qel::http
