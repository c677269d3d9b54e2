/*
 * Fetches the accident feed into the inherited buffer, parses it only after a good reply, and then
 * notifies the owner.
 */
#include "MapEngine/Traffic/AccidentDataRequest.h"

#include "MapEngine/Traffic/TrafficFeedParsers.h"

namespace qel {

AccidentDataRequest::AccidentDataRequest() {
  acceptGzip = true;
  forbidReuse = true;
}

AccidentDataRequest::~AccidentDataRequest() = default;

void AccidentDataRequest::onComplete(bool ok, int32_t status) {
  if (ok && status == 200) result = parseAccidentList(body().data(), body().size());
  // The owner is told of failures too, with result left null, because it schedules the next poll
  // from this call.
  if (owner) owner->onRequestFinished(this);
}

void AccidentDataRequest::onReport(bool ok, const std::string& reportUrl, int64_t reportLength, int32_t) {
  if (!owner) return;
  owner->report(this, ok, reportUrl, static_cast<unsigned long>(reportLength > 0 ? reportLength : 0), errorCode);
}

}  // namespace qel
