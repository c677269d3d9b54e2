/*
 * Buffers the CCTV feed, parses it with the inherited parser and then tells the owner, also after
 * a failure.
 */
#include "MapEngine/Traffic/CctvDataRequest.h"

namespace qel {

CctvDataRequest::CctvDataRequest() {
  acceptGzip = true;
  forbidReuse = true;
}

CctvDataRequest::~CctvDataRequest() = default;

void CctvDataRequest::onComplete(bool ok, int32_t status) {
  if (ok && status == 200) result = parse(body().data(), body().size());
  if (owner) owner->onRequestFinished(this);
}

void CctvDataRequest::onReport(bool ok, const std::string& reportUrl, int64_t reportLength, int32_t) {
  if (!owner) return;
  // A negative length is reported as 0, as the cast would turn -1 into a huge number.
  owner->report(this, ok, reportUrl, static_cast<unsigned long>(reportLength > 0 ? reportLength : 0), errorCode);
}

}  // namespace qel
