/*
 * Holds what one request needs before it is sent: the TLS settings, copied in and out as a group,
 * and a URL formatted into a fixed member array. The URL builder reads the server address at the
 * time of the call, so the address must be set before it runs.
 */
#include "MapEngine/ZarnAPI/APIRequest.h"

#include <cstdarg>
#include <cstdio>

#include "MapEngine/ZarnAPI/ZarnAPI.h"

namespace qel {

APIRequest::APIRequest() = default;

APIRequest::~APIRequest() = default;

void APIRequest::setSslSettings(bool verifyPeer, bool verifyHost, const std::string& caFile) {
  mVerifyPeer = verifyPeer;
  mVerifyHost = verifyHost;
  mCaFile = caFile;
}

void APIRequest::getSslSettings(bool& verifyPeer, bool& verifyHost, std::string& caFile) const {
  verifyPeer = mVerifyPeer;
  verifyHost = mVerifyHost;
  caFile = mCaFile;
}

void APIRequest::formatUrl(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The size passed includes the terminator, so an overlong URL is cut but still ends in NUL.
  std::vsnprintf(mUrl, sizeof mUrl, format, args);
  va_end(args);
}

void APIRequest::buildReverseGeocodingUrl(bool option, double longitude, double latitude) {
  // The request carries the user's position, so it always goes over TLS.
  const std::string server = getZarnAPIServer();
  // %f prints six decimals, so a latitude of 37.5 becomes lat=37.500000.
  formatUrl("%s://%s/%s/%s?version=%s&coordType=WGS84GEO&addressType=%s&format=%s&lat=%f&lon=%f", "https",
            server.c_str(), "zarnv20", "geo/reversegeocoding", "1", option ? "A04" : "A02", "json", latitude,
            longitude);
}

}  // namespace qel
