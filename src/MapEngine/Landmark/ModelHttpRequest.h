// The dispatcher work item of one landmark model download.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/Landmark/ModelDataRequest.h"
#include "MapEngine/Landmark/ModelHttpResponse.h"
#include "base/httpclient/Request.h"

namespace qel {

class ModelHttpRequest : public http::Request {
 public:
  using Completion = std::function<void(std::shared_ptr<ModelHttpResponse>)>;

  // URL = urlBase + "/" + the model id, percent-encoded as one path segment.
  ModelHttpRequest(const std::string& urlBase, std::shared_ptr<ModelDataRequest> request, Completion completion);
  // A model id names one file on the model server: not empty, without "/",
  // "\", "..", or control characters.
  static bool isValidModelId(const std::string& id);
  // Every byte outside the unreserved set (letters, digits, "-._~") as %XX.
  static std::string encodePathSegment(const std::string& text);

  // The model request's cancel flag.
  bool preempt() override;
  // Downloads are always worth another try (the transfer bounds the count).
  bool shouldRetry() override { return true; }
  // A model body is whole when it parses as the requested texture variant.
  bool isWholeBody(const std::vector<uint8_t>& body) const override;
  void onResponse(std::unique_ptr<http::Response>& response) override;
  void onFailure(int32_t reason, std::unique_ptr<http::Response>& response) override;

  const std::shared_ptr<ModelDataRequest>& getModelRequest() const { return mRequest; }

 private:
  std::shared_ptr<ModelDataRequest> mRequest;
  Completion mCompletion;
};

}  // namespace qel
