// The TLS settings a configuration was loaded with, as every engine request
// to the configuration's servers carries them.
#pragma once

#include <string>

namespace qel {

class ConfigurationData;
class HttpRequest;

struct SslSettings {
  bool verifyPeer = true;
  bool verifyHost = true;
  std::string caFile;
};

// Copies the configuration's peer check, host check and CA file into the
// request; its other fields stay as they are.
void applySslSettings(HttpRequest* request, const ConfigurationData& configuration);

}  // namespace qel
