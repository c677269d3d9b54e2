// The application configuration document on arbitrary bytes.
#include "MCL/parser/ApplicationConfiguration.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so reads past the end are caught.
  std::vector<char> bytes(data, data + size);
  qel::ApplicationParseOptions options;
  options.useCdnPrefixes = size > 0 && (data[0] & 1);
  qel::parseApplicationConfiguration(bytes.data(), bytes.size(), options);
  return 0;
}
