#include "MapEngine/Landmark/ModelHttpRequest.h"

#include <utility>

namespace qel {

ModelHttpRequest::ModelHttpRequest(const std::string& urlBase, std::shared_ptr<ModelDataRequest> request,
                                   Completion completion)
    : http::Request(urlBase + "/" + (request ? request->id : std::string())),
      mRequest(std::move(request)),
      mCompletion(std::move(completion)) {
  useCache = true;
  acceptGzip = true;
}

bool ModelHttpRequest::preempt() { return !mRequest || mRequest->cancelled.load(); }

void ModelHttpRequest::onResponse(std::unique_ptr<http::Response>& response) {
  if (!mCompletion) return;
  auto answer = std::make_shared<ModelHttpResponse>();
  answer->request = mRequest;
  answer->response = std::move(response);
  mCompletion(std::move(answer));
}

void ModelHttpRequest::onFailure(int32_t, std::unique_ptr<http::Response>&) {
  if (!mCompletion) return;
  auto answer = std::make_shared<ModelHttpResponse>();
  answer->request = mRequest;
  mCompletion(std::move(answer));
}

}  // namespace qel
