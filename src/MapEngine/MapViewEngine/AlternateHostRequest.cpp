/*
 * Turns the reply to a host look-up into a callback with the address it names. A transfer that
 * fails or has a status other than 200 ends silently, while a 200 reply with an unusable body
 * still calls back, with an empty string.
 */
#include "MapEngine/MapViewEngine/AlternateHostRequest.h"

#include "MCL/parser/JsonReader.h"

namespace qel {

AlternateHostRequest::AlternateHostRequest(const std::string& requestUrl, std::function<void(std::string)> result)
    : BufferRequest(requestUrl), onResult(std::move(result)) {
  timeoutMs = 2000;
}

AlternateHostRequest::~AlternateHostRequest() = default;

std::string AlternateHostRequest::parseUri(const std::vector<uint8_t>& body) {
  size_t start = 0;
  // Skips a UTF-8 byte order mark, so a body starting EF BB BF is parsed from index 3.
  if (body.size() >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) start = 3;
  // The reply comes from the network: the iterative parser keeps deep nesting off the stack.
  rapidjson::Document doc;
  doc.Parse<kJsonParseFlags>(reinterpret_cast<const char*>(body.data()) + start, body.size() - start);
  if (doc.HasParseError() || !doc.IsObject()) return std::string();
  auto it = doc.FindMember("uri");
  if (it == doc.MemberEnd() || !it->value.IsString()) return std::string();
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

void AlternateHostRequest::onComplete(bool ok, int32_t status) {
  if (!ok || status != 200) return;
  std::string uri = parseUri(body());
  // The callback runs with the mutex held, so once cancel() has returned it can't start; it must
  // not call cancel() itself.
  std::lock_guard<std::mutex> lock(mutex);
  if (!cancelled && onResult) onResult(std::move(uri));
}

void AlternateHostRequest::cancel() {
  std::lock_guard<std::mutex> lock(mutex);
  cancelled = true;
}

}  // namespace qel
