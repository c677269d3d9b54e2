// The answer to a dispatcher work item.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/httpclient/CacheStore.h"

namespace qel::http {

struct Response {
  int32_t status = 0;
  std::vector<uint8_t> body;
  std::shared_ptr<CacheStore::Entry> entry;  // null when there is none
};

}  // namespace qel::http
