// The two JSON replies read from servers: the alternate host and the
// reverse-geocoding address.
#include "MapEngine/MapViewEngine/AlternateHostRequest.h"
#include "MapEngine/ZarnAPI/ZarnAPI.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qel::AlternateHostRequest::parseUri(std::vector<uint8_t>(data, data + size));
  std::vector<char> text = qel::fuzz::zeroTerminated(data, size);
  char address[64];
  if (qel::parsingJsonFullAddress(text.data(), address, sizeof address))
    qel::fuzz::require(std::char_traits<char>::length(address) < sizeof address);
  return 0;
}
