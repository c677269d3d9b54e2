// Feeds arbitrary bytes to the style condition parser and, as a JSON text, to
// the style expression compiler; both must only ever fail cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "MapEngine/MapViewEngine/ParsingContext.h"
#include "MapEngine/MapViewEngine/StyleCondition.h"
#include "base/Log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (qel::logSetEnabled(false), true);
  (void)quiet;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::set<std::string> names;
  qel::StyleCondition condition = qel::compileStyleCondition(text, names);
  qel::PropertyMap props;
  for (const std::string& n : names) props.emplace(n, int32_t(1));
  condition.evaluate(&props);
  condition.evaluate(nullptr);
  qel::compileExpressionText(text);
  return 0;
}
