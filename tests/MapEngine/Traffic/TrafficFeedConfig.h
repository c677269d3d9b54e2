// A configuration whose application properties name the traffic feeds.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "MCL/util/ConfigurationLoaderParams.h"

namespace qel::test {

// Builds a ConfigurationData whose application part is parsed from JSON text put together here, so
// a test's properties pass through the real parser. Keys and values are pasted in unescaped and
// must hold no quotes or backslashes; when no settings are given, that argument stays null.
inline std::shared_ptr<ConfigurationData> makeFeedConfiguration(const std::map<std::string, std::string>& properties,
                                                                const std::string& baseUrlPrefix,
                                                                std::shared_ptr<SettingConfiguration> settings = nullptr) {
  std::string json = R"({"version":"1","layers":[{"id":1,"name":"base","version":"1"}],"styles":[{"id":"day","code":"day","types":["map"],"version":"1","layers":[]}],"properties":{)";
  bool first = true;
  for (const auto& p : properties) {
    // A comma goes before each entry but the first: a=1 and b=2 give "a":"1","b":"2".
    json += (first ? "\"" : ",\"") + p.first + "\":\"" + p.second + "\"";
    first = false;
  }
  json += "}}";
  std::shared_ptr<ApplicationConfiguration> app = parseApplicationConfiguration(json.data(), json.size(), {});
  ConfigurationLoaderParams params;
  params.baseUrlPrefix = baseUrlPrefix;
  return std::make_shared<ConfigurationData>(1, params, app, nullptr, nullptr, nullptr, std::move(settings), nullptr);
}

}  // namespace qel::test
