// The bodies of the TLS-settings helpers declared with the HTTP client: they
// read the configuration, which the HTTP client itself does not know.
#include "base/httpclient/SslSettings.h"

#include "MCL/parser/ConfigurationData.h"
#include "base/httpclient/HttpRequest.h"
#include "base/httpclient/HttpUtil.h"

namespace qel {

void applySslSettings(HttpRequest* request, const ConfigurationData& configuration) {
  if (!request) return;
  const ConfigurationLoaderParams& options = configuration.getLoaderOptions();
  request->verifyPeer = options.sslVerifyPeer != 0;
  request->verifyHost = options.sslVerifyHost != 0;
  request->caFile = options.caCertFile;
}

}  // namespace qel

qel::SslSettings HttpUtil::getSslSettings(const qel::ConfigurationData& configuration) {
  const qel::ConfigurationLoaderParams& options = configuration.getLoaderOptions();
  qel::SslSettings settings;
  settings.verifyPeer = options.sslVerifyPeer != 0;
  settings.verifyHost = options.sslVerifyHost != 0;
  settings.caFile = options.caCertFile;
  return settings;
}
