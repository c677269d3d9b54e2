// zlib inflation of response bodies on arbitrary bytes, within a small output limit.
#include "base/httpclient/HttpUtil.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<uint8_t> out;
  const size_t limit = size_t(1) << 20;
  HttpUtil::inflate(bytes.data(), static_cast<int32_t>(bytes.size()), out, limit);
  qel::fuzz::require(out.size() <= limit);
  return 0;
}
