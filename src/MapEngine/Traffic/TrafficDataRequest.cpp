/*
 * Decodes the congestion stream while it arrives. onData passes the bytes to the decoder, which
 * calls back into onHeader and onRecord to fill data, and onComplete keeps data only if the whole
 * stream was good. resetBody puts the request back to its starting state, so a retry does not
 * build on half a stream.
 */
#include "MapEngine/Traffic/TrafficDataRequest.h"

#include <algorithm>

#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficFeedCallbacks.h"
#include "base/Log.h"
#include "base/TimeUtil.h"
#include "base/httpclient/CurlSetup.h"

namespace qel {

namespace {
// The announced count only sizes the map up to this many links: a header that
// claims more than the body brings must not reserve memory for it.
constexpr uint32_t kMaxReservedLinks = 1u << 18;
}  // namespace

TrafficDataRequest::TrafficDataRequest() {
  acceptGzip = true;
  forbidReuse = true;
}

TrafficDataRequest::~TrafficDataRequest() = default;

size_t TrafficDataRequest::onData(const void* bytes, size_t size, size_t count) {
  const size_t n = size * count;
  // A stream without a Content-Length is bounded here, like every other body.
  if (!fitsBodyLimit(static_cast<int64_t>(bytesReceived), n, maxBodyBytes)) {
    logError("TrafficDataRequest", "congestion stream dropped: body larger than %lld bytes",
             static_cast<long long>(maxBodyBytes));
    bodyTooLarge = true;
    return 0;
  }
  bytesReceived += n;
  if (!decoder) {
    decoder = std::make_unique<TrafficStreamDecoder>(this);
    decoder->reset();
  }
  decoderResult = decoder->feed(bytes, n);
  // Returning anything but n makes libcurl end the transfer with a write error, so a malformed
  // stream is given up at once.
  return decoderResult == TrafficStreamDecoder::kNeedMore || decoderResult == TrafficStreamDecoder::kComplete ? n : 0;
}

void TrafficDataRequest::onComplete(bool ok, int32_t status) {
  // The last chunk's result cannot tell that the stream ended too early, so the verdict of finish
  // replaces it.
  if (decoder) decoderResult = decoder->finish();
  if (!(status == 200 && ok && decoderResult == TrafficStreamDecoder::kComplete)) {
    if (status == 200 && ok) {
      logError("TrafficDataRequest", "congestion stream dropped: %u of %u records, %s", decoder ? decoder->recordsSeen() : 0,
               decoder ? decoder->expectedRecords() : 0, decoder ? "bytes missing or left over" : "no body");
    }
    // Dropped before the owner is called, which takes a non-null getData as decoded data.
    data.reset();
  }
  if (owner) owner->onRequestFinished(this);
}

void TrafficDataRequest::onReport(bool ok, const std::string& reportUrl, int64_t, int32_t) {
  // Reports the bytes taken in, not the announced length, which a stream may lack.
  if (owner) owner->report(this, ok, reportUrl, static_cast<unsigned long>(bytesReceived), errorCode);
}

bool TrafficDataRequest::consumeRetry() {
  // The same feed would send the same oversized body again.
  if (bodyTooLarge) return false;
  return HttpRequest::consumeRetry();
}

void TrafficDataRequest::resetBody() {
  bodyTooLarge = false;
  data.reset();
  decoder.reset();
  decoderResult = 0;
  bytesReceived = 0;
}

bool TrafficDataRequest::onHeader(const TrafficStreamHeader& header) {
  if (!data) {
    // The receive time is that of the header, not of the last record.
    data = std::make_shared<TrafficData>(getElapsedMilliseconds(),
                                         std::string(reinterpret_cast<const char*>(header.bytes), sizeof header.bytes));
    data->congestion.reserve(std::min(header.recordCount, kMaxReservedLinks));
  }
  return data != nullptr;
}

bool TrafficDataRequest::onRecord(const TrafficStreamRecord& record) {
  if (!data) return false;
  // emplace keeps the first record of a link that comes twice. A '4' in the stream is stored as 3.
  data->congestion.emplace(record.linkId, TrafficData::codeForCharacter(record.congestion));
  return true;
}

}  // namespace qel
