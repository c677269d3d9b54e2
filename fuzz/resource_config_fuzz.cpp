// One resource document on arbitrary bytes.
#include "MCL/parser/ResourceConfigurationParser.h"
#include "FuzzSupport.h"

// The parser gets no length, so the input is copied with a terminating zero into a writable
// buffer; its result is ignored.
QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text = qel::fuzz::zeroTerminated(data, size);
  qel::ResourceParseContext context;
  context.resourceRoot = "/nonexistent/resource_root";
  qel::ResourceConfigurationParser::parseInsitu(context, text.data());
  return 0;
}
