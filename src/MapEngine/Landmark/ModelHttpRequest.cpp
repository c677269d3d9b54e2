/*
 * Fetches one model over HTTP and passes either outcome to the completion callback as a
 * ModelHttpResponse. Both outcomes carry the shared ModelDataRequest; a success adds the response
 * and its URL, which a failure leaves null and empty.
 */
#include "MapEngine/Landmark/ModelHttpRequest.h"

#include <utility>

#include "MapEngine/Landmark/ModelData.h"

namespace qel {

// The base class is built first, so the id is read before request is moved into mRequest. A null
// request gives a URL that ends in "/".
ModelHttpRequest::ModelHttpRequest(const std::string& urlBase, std::shared_ptr<ModelDataRequest> request,
                                   Completion completion)
    : http::Request(urlBase + "/" + encodePathSegment(request ? request->id : std::string())),
      mRequest(std::move(request)),
      mCompletion(std::move(completion)) {
  useCache = true;
  acceptGzip = true;
  largeBody = true;
}

bool ModelHttpRequest::isValidModelId(const std::string& id) {
  if (id.empty() || id == "." || id.find("..") != std::string::npos) return false;
  for (unsigned char c : id) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  }
  return true;
}

std::string ModelHttpRequest::encodePathSegment(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Reading bytes as unsigned keeps c >> 4 within 0 to 15, the range of kHex: byte 0xC3 becomes
  // "%C3" and a space "%20".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool ModelHttpRequest::isWholeBody(const std::vector<uint8_t>& body) const {
  if (!mRequest) return false;
  return ModelData::parse(mRequest->id, body.data(), body.size(), mRequest->textureIndex) != nullptr;
}

// A request without a model request counts as cancelled.
bool ModelHttpRequest::preempt() { return !mRequest || mRequest->cancelled.load(); }

void ModelHttpRequest::onResponse(std::unique_ptr<http::Response>& response) {
  if (!mCompletion) return;
  auto answer = std::make_shared<ModelHttpResponse>();
  answer->request = mRequest;
  // Takes the response out of the caller's pointer, which is null afterwards.
  answer->response = std::move(response);
  answer->url = getUrl();
  mCompletion(std::move(answer));
}

void ModelHttpRequest::onFailure(int32_t, std::unique_ptr<http::Response>&) {
  if (!mCompletion) return;
  auto answer = std::make_shared<ModelHttpResponse>();
  answer->request = mRequest;
  mCompletion(std::move(answer));
}

}  // namespace qel
