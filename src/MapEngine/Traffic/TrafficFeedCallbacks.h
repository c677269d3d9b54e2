// How the feed requests report back to the downloader, and how the downloader
// hands finished feeds to its listeners.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace qel {

class AccidentDataRequest;
class CctvDataRequest;
class TrafficData;
class TrafficDataRequest;
struct stAccidentInfo;
struct stCctvInfo;

using CctvDataMap = std::map<int, std::shared_ptr<stCctvInfo>>;
using AccidentDataMap = std::map<std::string, std::shared_ptr<stAccidentInfo>>;

// What a feed request of type Request tells its owner once its transfer is
// over. report() turns the transfer's outcome into onReportSuccess or
// onReportError.
template <class Request>
class FeedRequestCallback {
 public:
  virtual ~FeedRequestCallback() = default;
  virtual void onRequestFinished(Request* request) = 0;
  virtual void onReportSuccess(Request* request, const std::string& url, unsigned long bytes) = 0;
  virtual void onReportError(Request* request, const std::string& url, unsigned long bytes, int errorCode) = 0;

  void report(Request* request, bool ok, const std::string& url, unsigned long bytes, int errorCode) {
    if (ok) {
      onReportSuccess(request, url, bytes);
    } else {
      onReportError(request, url, bytes, errorCode);
    }
  }
};

class AccidentDataCallback : public FeedRequestCallback<AccidentDataRequest> {};
class CctvDataCallback : public FeedRequestCallback<CctvDataRequest> {};
class TrafficDataCallback : public FeedRequestCallback<TrafficDataRequest> {};

// ok is true exactly when data is not empty.
class ITrafficDownloaderCallback {
 public:
  virtual ~ITrafficDownloaderCallback() = default;
  virtual void onTrafficDataDownloaded(bool ok, std::shared_ptr<TrafficData> data) = 0;
};

class ICctvDownloaderCallback {
 public:
  virtual ~ICctvDownloaderCallback() = default;
  virtual void onDataDownloaded(bool ok, std::shared_ptr<const CctvDataMap> data) = 0;
};

class IAccidentDownloaderCallback {
 public:
  virtual ~IAccidentDownloaderCallback() = default;
  virtual void onAccidentDataDownloaded(bool ok, std::shared_ptr<const AccidentDataMap> data) = 0;
};

}  // namespace qel
