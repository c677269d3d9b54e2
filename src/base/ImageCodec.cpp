/*
 * Tells PNG from JPEG by the leading bytes, not by a file name, and runs the decoder for a given
 * type, whose own result is not passed on.
 */
#include "base/ImageCodec.h"

#include <cstdint>
#include <cstring>

#include "base/IOAccessor.h"

namespace qel {

int sniffImageType(IOAccessor* source) {
  if (source == nullptr) return kImageTypeUnknown;
  // Taken before the rewind, so that sniffing part-way through a stream can put the caller's
  // position back.
  const int64_t position = source->tell();
  source->setPosition(0, IOAccessor::kFromStart);
  uint8_t head[32];
  const size_t got = source->read(head, sizeof head);
  source->setPosition(position, IOAccessor::kFromStart);
  if (got < sizeof head) return kImageTypeUnknown;
  static const uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) return kImageTypePng;
  // FF D8 is the JPEG start-of-image marker; the third FF begins the next marker.
  if (head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return kImageTypeJpeg;
  return kImageTypeUnknown;
}

bool decodeImage(int type, IOAccessor* source, const DecoderCallback& callback) {
  if (type == kImageTypePng) {
    decodePng(source, callback);
    return true;
  }
  if (type == kImageTypeJpeg) {
    decodeJpeg(source, callback);
    return true;
  }
  return false;
}

}  // namespace qel
