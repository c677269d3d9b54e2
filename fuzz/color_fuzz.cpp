// The colour and dash texts of style sheets on arbitrary bytes.
#include "MapEngine/MapViewEngine/StyleConfigurationParser.h"
#include "MapEngine/Util/ColorUtil.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = qel::fuzz::text(data, size);
  const uint32_t value = qel::parseColorString(text);
  float floats[4];
  qel::colorToFloats(value, floats);
  // The first text byte doubles as the factor: 16 gives 1.0, 255 gives 15.9375. Empty input has no
  // data[0] to read, so it takes 1.0.
  qel::scaleColorRgb(value, size > 0 ? data[0] / 16.0f : 1.0f);
  qel::parseStyleColor(text);
  std::vector<uint8_t> dashes;
  // The parsed dashes are not checked, so only a crash or a sanitizer report fails here.
  qel::parseDashArray(text, dashes);
  return 0;
}
