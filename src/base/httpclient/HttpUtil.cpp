/*
 * Inflates zlib data into a vector under a size limit and appends paths to base URLs. Inflation
 * runs through a fixed work buffer, so the limit is checked on each piece before it reaches the
 * output. Joining leaves the splitting and composing of the URL to QelUrl.
 */
#include "base/httpclient/HttpUtil.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <new>

#include "base/Log.h"
#include "base/StringUtil.h"
#include "base/httpclient/QelUrl.h"

namespace {

constexpr const char* kTag = "HttpUtil";
constexpr size_t kWorkBufferSize = 32768;

// Ends the zlib stream however inflation leaves.
struct InflateStream {
  z_stream stream{};
  bool open = false;
  ~InflateStream() {
    // inflateEnd may only follow a successful inflateInit, which is why open is set after that
    // call.
    if (open) inflateEnd(&stream);
  }
};

}  // namespace

bool HttpUtil::inflate(const uint8_t* data, int32_t length, std::vector<uint8_t>& out, size_t maxOutput) {
  out.clear();
  if (length < 0 || (data == nullptr && length > 0)) {
    qel::logError(kTag, "inflate error: %d", Z_BUF_ERROR);
    return false;
  }
  try {
    // A first guess that spares reallocations, not a bound: 1000 input bytes reserve 2013, and the
    // vector still grows up to maxOutput.
    size_t wanted = std::min<size_t>(2 * static_cast<size_t>(length) + 13, maxOutput);
    if (out.capacity() < wanted) out.reserve(wanted);
  } catch (const std::bad_alloc&) {
    qel::logError(kTag, "inflate error: %d", Z_MEM_ERROR);
    return false;
  }

  InflateStream zs;
  // Empty input may come with a null pointer; zlib gets a valid address with avail_in 0 instead,
  // and the stream then fails as incomplete.
  static const Bytef kEmpty[1] = {0};
  zs.stream.next_in = const_cast<Bytef*>(data ? reinterpret_cast<const Bytef*>(data) : kEmpty);
  zs.stream.avail_in = static_cast<uInt>(length);
  if (inflateInit(&zs.stream) != Z_OK) {
    qel::logError(kTag, "inflateInit error");
    return false;
  }
  zs.open = true;

  std::unique_ptr<uint8_t[]> work(new (std::nothrow) uint8_t[kWorkBufferSize]);
  if (!work) {
    qel::logError(kTag, "inflate error: %d", Z_MEM_ERROR);
    return false;
  }

  int ret = Z_OK;
  bool overLimit = false;
  try {
    do {
      zs.stream.next_out = work.get();
      zs.stream.avail_out = static_cast<uInt>(kWorkBufferSize);
      ret = ::inflate(&zs.stream, Z_NO_FLUSH);
      // zlib reports what it wrote also on an error (a damaged block or check
      // value after good data): those bytes are kept.
      size_t produced = kWorkBufferSize - zs.stream.avail_out;
      // out never exceeds maxOutput, so the subtraction cannot wrap. With a limit of 40000, the
      // first full 32768-byte piece fits and a second one is cut to 7232 bytes.
      if (produced > maxOutput - out.size()) {
        out.insert(out.end(), work.get(), work.get() + (maxOutput - out.size()));
        overLimit = true;
        break;
      }
      out.insert(out.end(), work.get(), work.get() + produced);
    } while (ret == Z_OK);
  } catch (const std::bad_alloc&) {
    qel::logError(kTag, "inflate error: %d", Z_MEM_ERROR);
    return false;
  }

  if (overLimit) {
    qel::logError(kTag, "inflate error: output exceeds %zu bytes", maxOutput);
    return false;
  }
  // Truncated input ends here too: once zlib can make no more progress it returns Z_BUF_ERROR,
  // which leaves the loop without Z_STREAM_END.
  if (ret != Z_STREAM_END) {
    qel::logError(kTag, "inflate error: %d", ret);
    return false;
  }
  return true;
}

std::string HttpUtil::joinUrl(const std::string& base, const std::string& path) {
  if (qel::startsWith(path, "http://") || qel::startsWith(path, "https://")) return path;
  qel::QelUrl url(base);
  std::string joined = url.getPath();
  if (path.empty() || path.front() != '/') joined += '/';
  joined += path;
  url.setPath(joined);
  return url.toString();
}
