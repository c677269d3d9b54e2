/*
 * Turns a position into an address in one blocking call: copy the TLS settings, build the URL, run
 * the transfer, then pick the address out of the JSON reply. The server address and configuration
 * are process-wide and guarded by one mutex, which is held for short copies and not during the
 * transfer.
 */
#include "MapEngine/ZarnAPI/ZarnAPI.h"

#include <rapidjson/document.h>

#include <cstring>
#include <mutex>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/JsonReader.h"
#include "MapEngine/ZarnAPI/APIRequest.h"
#include "MapEngine/ZarnAPI/ZarnAPIClient.h"
#include "base/Log.h"

namespace qel {

namespace {

struct SharedSettings {
  std::mutex mutex;
  std::shared_ptr<ConfigurationData> configuration;
  std::string server;
};

// Created on first use and never deleted, so it can still be used while other static objects are
// being destroyed at exit.
SharedSettings& shared() {
  static SharedSettings* settings = new SharedSettings();
  return *settings;
}

}  // namespace

void setZarnAPIServer(const std::string& hostAndPort) {
  std::lock_guard<std::mutex> lock(shared().mutex);
  shared().server = hostAndPort;
}

std::string getZarnAPIServer() {
  std::lock_guard<std::mutex> lock(shared().mutex);
  return shared().server;
}

void setZarnAPIRequestSettings(std::shared_ptr<ConfigurationData> configuration) {
  std::shared_ptr<ConfigurationData> old;
  {
    std::lock_guard<std::mutex> lock(shared().mutex);
    // Moved out rather than overwritten: dropping the last reference runs a destructor, which
    // would otherwise hold up other threads or deadlock if it needed this mutex.
    old = std::move(shared().configuration);
    shared().configuration = std::move(configuration);
  }
  // old is released here, outside the lock.
}

bool parsingJsonFullAddress(const char* body, char* out, uint32_t outSize) {
  if (!body || !out) return false;
  rapidjson::Document document;
  // The reply comes from the network: the iterative parser keeps deep nesting off the stack.
  document.Parse<kJsonParseFlags>(body);
  if (document.HasParseError()) {
    QEL_LOG_LOCATED("Reverse-geocoding Json Parsing Fail");
    return false;
  }
  if (!document.IsObject()) return false;
  auto info = document.FindMember("addressInfo");
  if (info == document.MemberEnd() || !info->value.IsObject()) return false;
  auto address = info->value.FindMember("fullAddress");
  if (address == info->value.MemberEnd() || !address->value.IsString()) return false;
  const rapidjson::SizeType length = address->value.GetStringLength();
  // The length is in bytes, without the terminator: a 10-byte address needs an outSize of at least
  // 11, and an outSize of 0 always fails.
  if (length >= outSize) return false;
  std::memcpy(out, address->value.GetString(), length);
  out[length] = '\0';
  return true;
}

bool convertGpsToAddress(bool option, char* out, uint32_t outSize, double longitude, double latitude) {
  auto request = std::make_unique<APIRequest>();
  {
    // This scope must end before the URL is built, because getZarnAPIServer locks the same
    // non-recursive mutex. Without a configuration the request keeps its defaults.
    std::lock_guard<std::mutex> lock(shared().mutex);
    if (const auto& configuration = shared().configuration) {
      const ConfigurationLoaderParams& options = configuration->getLoaderOptions();
      request->setSslSettings(options.sslVerifyPeer != 0, options.sslVerifyHost != 0, options.caCertFile);
    }
  }
  request->buildReverseGeocodingUrl(option, longitude, latitude);
  auto client = std::make_unique<ZarnAPIClient>(request.get());
  const APIResponse* response = client->perform();
  bool result = false;
  // The response belongs to the client, so it is parsed before the client is reset. Other statuses
  // leave out untouched.
  if (response && response->getStatus() == 200) result = parsingJsonFullAddress(response->getBody(), out, outSize);
  // The client holds a plain pointer to the request and therefore goes first.
  client.reset();
  request.reset();
  return result;
}

}  // namespace qel
