// A URL split into scheme, host, port and path that can be changed part by
// part and composed again.
#pragma once

#include <cstdint>
#include <string>

namespace qel {

class QelUrl {
 public:
  QelUrl() = default;
  explicit QelUrl(const std::string& url);
  // Null texts count as empty.
  QelUrl(const char* scheme, const char* host, int32_t port, const char* path);
  virtual ~QelUrl();

  std::string getScheme() const { return mScheme; }
  std::string getHost() const { return mHost; }
  int32_t getPort() const { return mPort; }
  std::string getPath() const { return mPath; }

  void setScheme(const std::string& scheme);
  void setScheme(std::string&& scheme);
  void setHost(const std::string& host);
  void setHost(std::string&& host);
  // Marks the text for composing only when the value changes.
  void setPort(int32_t port);
  // Stores the path without one trailing '/'.
  void setPath(const std::string& path);
  // Stores the path unchanged.
  void setPath(std::string&& path);

  // The composed URL; composes again only after a change.
  std::string toString();

 private:
  void parse(const std::string& url);
  void compose();

  std::string mScheme;
  std::string mHost;
  int32_t mPort = -1;  // -1: no port
  std::string mPath;   // from the first '/' after the host, query included
  std::string mText;
  bool mDirty = true;
};

}  // namespace qel
