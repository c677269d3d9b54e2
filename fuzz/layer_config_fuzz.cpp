// One layer document on arbitrary bytes; a template it yields is filled once.
#include "MCL/parser/LayerConfiguration.h"
#include "MCL/parser/TileUrlTemplate.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = qel::fuzz::zeroTerminated(data, size);
  qel::LayerParseContext context{nullptr, "https://tiles.example:8443/api"};
  auto layer = qel::parseLayerConfiguration(context, text.data());
  if (layer && !layer->getTileUrlTemplate().empty())
    qel::fillTileUrlTemplate(layer->getTileUrlTemplate(), 4294967295u, 4294967295u, 4294967295u);
  return 0;
}
