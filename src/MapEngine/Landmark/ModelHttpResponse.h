// The answer of one landmark model download.
#pragma once

#include <memory>
#include <string>

#include "MapEngine/Landmark/ModelDataRequest.h"
#include "base/httpclient/Response.h"

namespace qel {

struct ModelHttpResponse {
  std::shared_ptr<ModelDataRequest> request;
  std::unique_ptr<http::Response> response;  // null after a failure
  std::string url;                           // what was fetched; the key of its HTTP cache entry
};

}  // namespace qel
