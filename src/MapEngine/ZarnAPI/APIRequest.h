// One reverse-geocoding request: its URL and TLS settings.
#pragma once

#include <string>

namespace qel {

class APIRequest {
 public:
  static constexpr size_t kUrlCapacity = 513;  // longer URLs are cut to 512 characters

  APIRequest();
  virtual ~APIRequest();

  void setSslSettings(bool verifyPeer, bool verifyHost, const std::string& caFile);
  void getSslSettings(bool& verifyPeer, bool& verifyHost, std::string& caFile) const;
  // addressType A04 when option is set, A02 otherwise; latitude precedes longitude in the query.
  void buildReverseGeocodingUrl(bool option, double longitude, double latitude);

  const char* getUrl() const { return mUrl; }
  bool getVerifyPeer() const { return mVerifyPeer; }
  bool getVerifyHost() const { return mVerifyHost; }
  const std::string& getCaFile() const { return mCaFile; }

 private:
  void formatUrl(const char* format, ...) __attribute__((format(printf, 2, 3)));

  char mUrl[kUrlCapacity] = {};
  bool mVerifyPeer = true;
  bool mVerifyHost = true;
  std::string mCaFile;
};

}  // namespace qel
