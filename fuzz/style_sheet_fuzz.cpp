// A style configuration document on arbitrary bytes.
#include <memory>
#include <vector>

#include "MapEngine/MapViewEngine/MapStyle.h"
#include "MapEngine/MapViewEngine/StyleConfigurationParser.h"
#include "FuzzSupport.h"

// Parses the input into a style list made fresh for each run, so no style carries over; the list
// is dropped unchecked.
QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::unique_ptr<qel::MapStyle>> styles;
  qel::parseStyleConfig(qel::fuzz::text(data, size), styles);
  return 0;
}
