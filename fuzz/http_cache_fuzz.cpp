// HTTP dates and cache headers on arbitrary bytes: the stored header text is
// read back, dates are parsed and formatted, and a cache entry is built from
// the headers as a response's would be.
#include <cstring>

#include "base/httpclient/DiskCacheStore.h"
#include "base/httpclient/HttpDate.h"
#include "base/httpclient/RequestDispatcher.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t seconds = 0;
  std::memcpy(&seconds, data, size < sizeof seconds ? size : sizeof seconds);
  const std::string date = qel::http::formatHttpDate(seconds);
  // A date written for a time from 1970 on reads back as the same second.
  if (seconds >= 0) qel::fuzz::require(date.empty() == (seconds > 253402300799) &&
                                       (date.empty() || qel::http::parseHttpDate(date) == seconds));

  const std::string text = qel::fuzz::text(data, size);
  qel::http::parseHttpDate(text);
  qel::http::HeaderMap headers = qel::http::DiskCacheStore::parseHeaders(text);
  auto entry = qel::http::makeCacheEntry(headers, std::vector<uint8_t>(data, data + size));
  if (entry) qel::http::DiskCacheStore::formatHeaders(entry->headers);
  return 0;
}
