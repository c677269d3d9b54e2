/*
 * Checks HttpUtil::inflate against streams made with zlib itself: a generated body is compressed,
 * unpacked again and compared byte for byte. Damaged, cut, gzip-wrapped and oversized inputs
 * follow, where the call has to return false, log the error and keep its output within bounds. A
 * LogCapture has to be in place before the call whose message is checked.
 */
#include "base/httpclient/HttpUtil.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"

namespace {

// Window bits of 15 give the zlib wrapper, and 31, which is 15 + 16, the gzip one. deflateBound
// sizes the buffer for the whole result, so a single Z_FINISH call must reach Z_STREAM_END.
std::vector<uint8_t> deflateBytes(const std::vector<uint8_t>& in, bool gzip = false) {
  z_stream s{};
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out(deflateBound(&s, in.size()) + 32);
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Mixes a fast and a slow term so that one 256-byte run differs from the next: index 0 gives 0,
// while index 256 gives 0 ^ 2 = 2.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 31) ^ (i >> 7));
  return v;
}

TEST(HttpUtil, InflateRoundTrip) {
  // Sizes around the 32 KiB work buffer and a highly compressible body.
  for (size_t n : {size_t(0), size_t(1), size_t(32768), size_t(32769), size_t(300000)}) {
    std::vector<uint8_t> plain = pattern(n);
    std::vector<uint8_t> packed = deflateBytes(plain);
    // Old content is put in first, so a pass also proves that inflate replaces the vector's
    // content and does not append to it.
    std::vector<uint8_t> out{1, 2, 3};
    ASSERT_TRUE(HttpUtil::inflate(packed.data(), static_cast<int32_t>(packed.size()), out)) << n;
    EXPECT_EQ(out, plain) << n;
  }
  std::vector<uint8_t> zeros(5 << 20, 0);
  std::vector<uint8_t> packed = deflateBytes(zeros);
  std::vector<uint8_t> out;
  ASSERT_TRUE(HttpUtil::inflate(packed.data(), static_cast<int32_t>(packed.size()), out));
  EXPECT_EQ(out.size(), zeros.size());
}

TEST(HttpUtil, InflateRejectsBadStreams) {
  std::vector<uint8_t> plain = pattern(100000);
  std::vector<uint8_t> packed = deflateBytes(plain);
  std::vector<uint8_t> truncated(packed.begin(), packed.begin() + packed.size() / 2);
  std::vector<uint8_t> corrupt = packed;
  // Changing bytes in the middle leaves the zlib header intact, so the error can come up only past
  // the header.
  corrupt[corrupt.size() / 2] ^= 0xFF;
  corrupt[corrupt.size() / 2 + 1] ^= 0x55;
  std::vector<uint8_t> gzip = deflateBytes(plain, true);
  std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
  std::vector<uint8_t> empty;

  struct Case {
    const char* name;
    const std::vector<uint8_t>* bytes;
  } cases[] = {{"empty", &empty}, {"truncated", &truncated}, {"corrupt", &corrupt}, {"gzip", &gzip}, {"garbage", &garbage}};
  for (const auto& c : cases) {
    qel::test::LogCapture cap(true);
    std::vector<uint8_t> out;
    EXPECT_FALSE(HttpUtil::inflate(c.bytes->data(), static_cast<int32_t>(c.bytes->size()), out)) << c.name;
    EXPECT_TRUE(cap.containsTag("HttpUtil", "inflate error: ")) << c.name;
    EXPECT_LE(out.size(), plain.size()) << c.name;
  }
  // A truncated stream keeps what was produced before the cut.
  std::vector<uint8_t> out;
  EXPECT_FALSE(HttpUtil::inflate(truncated.data(), static_cast<int32_t>(truncated.size()), out));
  ASSERT_GT(out.size(), 0u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));

  // A damaged check value is met after every byte was produced in one call:
  // the whole body stays in the vector beside the error.
  std::vector<uint8_t> small = pattern(20000);
  std::vector<uint8_t> badCheck = deflateBytes(small);
  // The last byte belongs to the Adler-32 trailer; the -3 expected in the log is zlib's
  // Z_DATA_ERROR.
  badCheck.back() ^= 0x01;
  {
    qel::test::LogCapture cap(true);
    EXPECT_FALSE(HttpUtil::inflate(badCheck.data(), static_cast<int32_t>(badCheck.size()), out));
    EXPECT_TRUE(cap.containsTag("HttpUtil", "inflate error: -3"));
    EXPECT_EQ(out, small);
  }

  // A null pointer or a negative length is refused with false.
  EXPECT_FALSE(HttpUtil::inflate(nullptr, 10, out));
  EXPECT_FALSE(HttpUtil::inflate(packed.data(), -1, out));
}

TEST(HttpUtil, InflateStopsAtOutputLimit) {
  std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> packed = deflateBytes(zeros);
  // The limit is inclusive: 1048576 zeros fit a limit of 1048576 but fail at 1048575, and a limit
  // of 0 admits no byte.
  struct Case {
    size_t limit;
    bool ok;
  } cases[] = {{zeros.size() - 1, false}, {1000, false}, {0, false}, {zeros.size(), true}, {zeros.size() + 1, true}};
  for (const auto& c : cases) {
    qel::test::LogCapture cap(true);
    std::vector<uint8_t> out;
    EXPECT_EQ(HttpUtil::inflate(packed.data(), static_cast<int32_t>(packed.size()), out, c.limit), c.ok) << c.limit;
    EXPECT_LE(out.size(), c.limit);
    if (!c.ok) {
      EXPECT_TRUE(cap.containsTag("HttpUtil", "inflate error")) << c.limit;
    }
  }
}

}  // namespace
