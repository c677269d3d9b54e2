// URL texts on arbitrary bytes: split, changed part by part, composed, joined,
// and used as a tile URL template.
#include "MCL/parser/TileUrlTemplate.h"
#include "base/httpclient/HttpUtil.h"
#include "base/httpclient/QelUrl.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = qel::fuzz::text(data, size);
  qel::QelUrl url(text);
  const std::string composed = url.toString();
  qel::QelUrl again(composed);
  again.toString();
  url.setPort(size > 0 ? data[0] * 257 : -1);
  url.setPath(text);
  url.toString();

  const size_t half = size / 2;
  HttpUtil::joinUrl(text.substr(0, half), text.substr(half));
  qel::fillTileUrlTemplate(text, 0u, 4294967295u, 123u);
  qel::fillTileUrlTemplate(qel::escapeTemplateText(text), 1u, 2u, 3u);
  return 0;
}
