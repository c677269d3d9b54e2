// One setting document on arbitrary bytes, and its body read the way settings are read.
#include "MCL/parser/JsonReader.h"
#include "MCL/parser/SettingConfiguration.h"
#include "FuzzSupport.h"

QEL_FUZZ_QUIET_LOG()

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  auto body = qel::parseSettingDocument(bytes.data(), bytes.size());
  if (body && body->IsObject()) {
    for (const auto& member : body->GetObject()) {
      const std::string name(member.name.GetString(), member.name.GetStringLength());
      qel::getJsonString(*body, name.c_str(), "");
      qel::getJsonInt(*body, name.c_str(), 0);
      qel::getJsonUint(*body, name.c_str(), 0);
      qel::getJsonDouble(*body, name.c_str(), 0);
      qel::getJsonBool(*body, name.c_str(), false);
    }
  }
  return 0;
}
