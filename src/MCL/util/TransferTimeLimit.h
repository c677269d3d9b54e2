// The limit on one whole HTTP transfer that a configuration asks for.
#pragma once

namespace qel {

class ConfigurationData;

// Application configuration property: seconds (a decimal number above 0) that
// one small transfer of the engine (a tile) may take in all, for transfers
// without a limit of their own; large downloads have a low-speed limit instead.
constexpr const char* kTransferTimeLimitProperty = "transferTimeLimit";

// Makes the configuration's value (kept between 1 ms and one hour) the
// process-wide transfer time limit; without a configuration or a usable value
// (an unusable one is logged) the default limit applies.
void applyTransferTimeLimit(const ConfigurationData* configuration);

}  // namespace qel
