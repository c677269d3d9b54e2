/*
 * Checks how an application configuration sets the global transfer time limit. Each case puts a
 * property into a minimal application document, wraps it in a ConfigurationData, applies it and
 * reads the limit back in milliseconds. The limit is shared state that outlasts a call, so it is
 * set to 1234 before each one to show that applying really writes it.
 */
#include "MCL/util/TransferTimeLimit.h"

#include <gtest/gtest.h>

#include <string>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "base/httpclient/CurlSetup.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// A configuration whose application document carries the properties given as JSON members.
std::shared_ptr<ConfigurationData> withProperties(const std::string& members) {
  // members is pasted between the braces unescaped, so it must already be valid JSON.
  const std::string doc = R"({"version":"1","layers":[{"id":1}],"styles":[{"id":"s"}],"properties":{)" + members + "}}";
  std::shared_ptr<ApplicationConfiguration> app(parseApplicationConfiguration(doc.data(), doc.size(), {}));
  EXPECT_TRUE(app) << doc;
  return std::make_shared<ConfigurationData>(1, ConfigurationLoaderParams{}, app, nullptr, nullptr, nullptr, nullptr,
                                             nullptr);
}

// The active configuration's "transferTimeLimit" (seconds) becomes the limit
// of every transfer without its own; any other text keeps the default, logged.
TEST(TransferTimeLimit, ComesFromTheApplicationProperty) {
  // Seconds become milliseconds, held between 1 and 3600000: 0.0001 s is 0.1 ms and is raised to
  // 1, while 1e30 is cut to the top value. 1e999 is too large for a double, so it counts as bad
  // text and gives the default.
  const struct {
    const char* members;
    long limitMs;
    bool logged;
  } cases[] = {
      {R"("transferTimeLimit":"60")", 60000, false},
      {R"("transferTimeLimit":"2.5")", 2500, false},
      {R"("transferTimeLimit":"0.0001")", 1, false},
      {R"("transferTimeLimit":"1e30")", 3600000, false},
      {R"("other":"5")", kDefaultTransferTimeLimitMs, false},
      {R"("transferTimeLimit":"0")", kDefaultTransferTimeLimitMs, true},
      {R"("transferTimeLimit":"-3")", kDefaultTransferTimeLimitMs, true},
      {R"("transferTimeLimit":"30s")", kDefaultTransferTimeLimitMs, true},
      {R"("transferTimeLimit":"")", kDefaultTransferTimeLimitMs, true},
      {R"("transferTimeLimit":"nan")", kDefaultTransferTimeLimitMs, true},
      {R"("transferTimeLimit":"1e999")", kDefaultTransferTimeLimitMs, true},
  };
  for (const auto& c : cases) {
    test::LogCapture cap(true);
    setTransferTimeLimit(1234);
    auto configuration = withProperties(c.members);
    applyTransferTimeLimit(configuration.get());
    EXPECT_EQ(getTransferTimeLimit(), c.limitMs) << c.members;
    EXPECT_EQ(cap.containsTag("ApplicationConfiguration", "transferTimeLimit"), c.logged) << c.members;
  }
  setTransferTimeLimit(1234);
  // A null configuration also resets the limit to the default; it does not leave the previous
  // value in place.
  applyTransferTimeLimit(nullptr);
  EXPECT_EQ(getTransferTimeLimit(), kDefaultTransferTimeLimitMs);
}

}  // namespace
}  // namespace qel
