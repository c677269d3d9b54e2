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

class AccidentDataCallback {
 public:
  virtual ~AccidentDataCallback() = default;
  virtual void onRequestFinished(AccidentDataRequest* request) = 0;
  virtual void onReportSuccess(AccidentDataRequest* request, const std::string& url, unsigned long bytes) = 0;
  virtual void onReportError(AccidentDataRequest* request, const std::string& url, unsigned long bytes,
                             int errorCode) = 0;
};

class CctvDataCallback {
 public:
  virtual ~CctvDataCallback() = default;
  virtual void onRequestFinished(CctvDataRequest* request) = 0;
  virtual void onReportSuccess(CctvDataRequest* request, const std::string& url, unsigned long bytes) = 0;
  virtual void onReportError(CctvDataRequest* request, const std::string& url, unsigned long bytes,
                             int errorCode) = 0;
};

class TrafficDataCallback {
 public:
  virtual ~TrafficDataCallback() = default;
  virtual void onRequestFinished(TrafficDataRequest* request) = 0;
  virtual void onReportSuccess(TrafficDataRequest* request, const std::string& url, unsigned long bytes) = 0;
  virtual void onReportError(TrafficDataRequest* request, const std::string& url, unsigned long bytes,
                             int errorCode) = 0;
};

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
