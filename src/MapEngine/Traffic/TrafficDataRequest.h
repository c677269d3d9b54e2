// The congestion feed's HTTP request: decodes the body while it streams in and
// offers a TrafficData only for a complete, well-formed stream received with
// status 200.
#pragma once

#include <cstdint>
#include <memory>

#include "MapEngine/Traffic/TrafficStreamDecoder.h"
#include "base/httpclient/HttpRequest.h"

namespace qel {

class TrafficData;
class TrafficDataCallback;

class TrafficDataRequest : public HttpRequest, public TrafficStreamProcessor {
 public:
  TrafficDataRequest();

  size_t onData(const void* data, size_t size, size_t count) override;
  void onComplete(bool ok, int32_t httpStatus) override;
  void onReport(bool ok, const std::string& url, int64_t contentLength, int32_t httpStatus) override;
  void resetBody() override;
  bool consumeRetry() override;

  bool onHeader(const TrafficStreamHeader& header) override;
  bool onRecord(const TrafficStreamRecord& record) override;

  const std::shared_ptr<TrafficData>& getData() const { return data; }
  uint64_t getBytesReceived() const { return bytesReceived; }
  int getDecoderResult() const { return decoderResult; }

  TrafficDataCallback* owner = nullptr;

 protected:
  ~TrafficDataRequest() override;

 private:
  std::unique_ptr<TrafficStreamDecoder> decoder;
  std::shared_ptr<TrafficData> data;
  int decoderResult = 0;
  uint64_t bytesReceived = 0;
  bool bodyTooLarge = false;
};

}  // namespace qel
