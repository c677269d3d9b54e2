#include "MCL/util/TransferTimeLimit.h"

#include <cmath>
#include <cstdlib>

#include "MCL/parser/ApplicationConfiguration.h"
#include "MCL/parser/ConfigurationData.h"
#include "base/Log.h"
#include "base/httpclient/CurlSetup.h"

namespace qel {

namespace {

constexpr const char* kTag = "ApplicationConfiguration";
constexpr double kLongestSeconds = 3600.0;
constexpr double kShortestSeconds = 0.001;

// The property's value in ms; 0 when there is none that can be used.
long transferTimeLimitOf(const ConfigurationData& configuration) {
  std::shared_ptr<ApplicationConfiguration> app = configuration.getApplicationConfiguration();
  if (!app) return 0;
  const std::pair<bool, std::string> property = app->getProperty(kTransferTimeLimitProperty);
  if (!property.first) return 0;
  const char* text = property.second.c_str();
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(seconds) || seconds <= 0) {
    logError(kTag, "%s \"%s\" is not a number of seconds above 0; the default applies", kTransferTimeLimitProperty,
             text);
    return 0;
  }
  // Clamped before the conversion, so that any finite value gives a valid limit.
  const double clamped = std::fmin(std::fmax(seconds, kShortestSeconds), kLongestSeconds);
  return static_cast<long>(std::lround(clamped * 1000.0));
}

}  // namespace

void applyTransferTimeLimit(const ConfigurationData* configuration) {
  setTransferTimeLimit(configuration ? transferTimeLimitOf(*configuration) : 0);
}

}  // namespace qel
