/*
 * Drives the traffic feed from raw bytes to congestion codes, first through the decoder alone and
 * then through a whole request. A body is a 16-byte header, whose last part announces the record
 * count, followed by 8-byte records. The decoder hands each to a processor and must cope with cuts
 * at any byte. feed reports when the announced records are in, but only finish tells whether the
 * stream ended there. The request adds the HTTP status, the transfer result and retries, and
 * offers data to its owner only when all of them agree.
 */
#include <gtest/gtest.h>

#include <map>

#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficDataRequest.h"
#include "MapEngine/Traffic/TrafficFeedCallbacks.h"
#include "MapEngine/Traffic/TrafficStreamDecoder.h"
#include "TrafficFeedBytes.h"

namespace qel {
namespace {

using test::congestionStream;

// Keeps what the decoder delivers so that runs with different cuts can be compared.
class Collector : public TrafficStreamProcessor {
 public:
  bool onHeader(const TrafficStreamHeader& h) override {
    // The length 12 is passed explicitly because the header bytes carry no terminator.
    headers.push_back(std::string(reinterpret_cast<const char*>(h.bytes), 12) + "/" + std::to_string(h.recordCount));
    return acceptHeader;
  }
  bool onRecord(const TrafficStreamRecord& r) override {
    records.emplace_back(r.linkId, r.congestion);
    // Both values are the same in all test records, so a record put together wrongly from two
    // chunks shows up here.
    EXPECT_EQ(r.value16, 0x0102);
    EXPECT_EQ(r.value8, 3);
    return true;
  }
  bool acceptHeader = true;
  std::vector<std::string> headers;
  std::vector<std::pair<uint32_t, uint8_t>> records;
};

// Feeds the body in pieces cut at the given offsets; returns the last feed result.
int feedSplit(TrafficStreamDecoder& decoder, const std::string& body, std::vector<size_t> cuts) {
  // The body's end becomes the last cut, so {10} feeds two pieces. Cuts must rise and stay within
  // the body, or cut - at would wrap around.
  cuts.push_back(body.size());
  size_t at = 0;
  int result = TrafficStreamDecoder::kNeedMore;
  for (size_t cut : cuts) {
    result = decoder.feed(body.data() + at, cut - at);
    at = cut;
  }
  return result;
}

TEST(TrafficStreamDecoder, SplitsAnywhereDecodeAlike) {
  // Three records make 16 + 3 * 8 = 40 bytes. Link 70000 does not fit 16 bits and so proves that
  // the id is read in full.
  const std::string body = congestionStream({{7, '1'}, {9, '4'}, {70000, '0'}});
  Collector whole;
  TrafficStreamDecoder one(&whole);
  one.reset();
  ASSERT_EQ(one.feed(body.data(), body.size()), TrafficStreamDecoder::kComplete);
  EXPECT_EQ(one.finish(), TrafficStreamDecoder::kComplete);
  ASSERT_EQ(whole.headers, std::vector<std::string>{"HEADER-BYTES/3"});

  // The header split 10 + 6, and every single cut point of the body.
  for (size_t cut = 1; cut < body.size(); ++cut) {
    Collector c;
    TrafficStreamDecoder d(&c);
    d.reset();
    EXPECT_EQ(feedSplit(d, body, {cut}), TrafficStreamDecoder::kComplete) << cut;
    EXPECT_EQ(c.records, whole.records) << cut;
    EXPECT_EQ(d.finish(), TrafficStreamDecoder::kComplete);
  }
  Collector bytewise;
  TrafficStreamDecoder d(&bytewise);
  d.reset();
  std::vector<size_t> cuts;
  // Cuts at 1 to 39 give forty feeds of one byte, so header and records are all assembled from
  // leftovers.
  for (size_t i = 1; i < body.size(); ++i) cuts.push_back(i);
  EXPECT_EQ(feedSplit(d, body, cuts), TrafficStreamDecoder::kComplete);
  EXPECT_EQ(bytewise.records, whole.records);
}

TEST(TrafficStreamDecoder, EndsAndFailures) {
  struct Case {
    const char* name;
    std::string body;
    int feedResult;
    int finishResult;
  };
  // 32 bytes, so the prefixes of 15 and 20 end one byte before the header is full and four bytes
  // into the first record.
  const std::string two = congestionStream({{1, '1'}, {2, '2'}});
  const Case cases[] = {
      {"complete", two, TrafficStreamDecoder::kComplete, TrafficStreamDecoder::kComplete},
      {"one record short", congestionStream({{1, '1'}}, 2), TrafficStreamDecoder::kNeedMore, TrafficStreamDecoder::kError},
      {"extra byte with the last record", two + "x", TrafficStreamDecoder::kComplete, TrafficStreamDecoder::kError},
      {"shorter than the header", two.substr(0, 15), TrafficStreamDecoder::kNeedMore, TrafficStreamDecoder::kError},
      {"half a record", two.substr(0, 20), TrafficStreamDecoder::kNeedMore, TrafficStreamDecoder::kError},
      {"no records", congestionStream({}), TrafficStreamDecoder::kComplete, TrafficStreamDecoder::kComplete},
      {"no records, then bytes", congestionStream({}) + "12345678", TrafficStreamDecoder::kComplete,
       TrafficStreamDecoder::kError},
  };
  // A surplus byte in the chunk that brings the last record still gives kComplete from feed and
  // fails only in finish, so callers need both results. The helper's second argument sets the
  // announced count: 2 with one record sent leaves the decoder waiting.
  for (const Case& c : cases) {
    Collector sink;
    TrafficStreamDecoder d(&sink);
    d.reset();
    EXPECT_EQ(d.feed(c.body.data(), c.body.size()), c.feedResult) << c.name;
    EXPECT_EQ(d.finish(), c.finishResult) << c.name;
  }
  // Bytes in a later chunk than the last record are refused at once.
  Collector sink;
  TrafficStreamDecoder d(&sink);
  d.reset();
  ASSERT_EQ(d.feed(two.data(), two.size()), TrafficStreamDecoder::kComplete);
  EXPECT_EQ(d.feed("x", 1), TrafficStreamDecoder::kError);
  // The refusal lasts: even an empty feed gives kError now.
  EXPECT_EQ(d.feed(nullptr, 0), TrafficStreamDecoder::kError);
  // A refused header stops the stream.
  Collector refusing;
  refusing.acceptHeader = false;
  TrafficStreamDecoder r(&refusing);
  r.reset();
  EXPECT_EQ(r.feed(two.data(), two.size()), TrafficStreamDecoder::kError);
  EXPECT_TRUE(refusing.records.empty());
}

// Takes the data inside the finish callback; the shared pointer keeps it alive after the request
// is released.
class RecordingOwner : public TrafficDataCallback {
 public:
  void onRequestFinished(TrafficDataRequest* r) override { data = r->getData(); ++finished; }
  void onReportSuccess(TrafficDataRequest*, const std::string&, unsigned long bytes) override { reported = bytes; }
  void onReportError(TrafficDataRequest*, const std::string&, unsigned long bytes, int) override { reported = bytes; }
  std::shared_ptr<TrafficData> data;
  int finished = 0;
  unsigned long reported = 0;
};

struct RequestRun {
  std::shared_ptr<TrafficData> data;
  size_t lastTaken;
};

// Plays the transfer client: the chunks, then completion, then release. The request is made with
// new and given up through release, not delete. Completion is signalled even after a refused
// chunk, and the owner must hear of it exactly once. lastTaken is the answer to the last chunk
// only.
RequestRun runRequest(const std::vector<std::string>& chunks, int status, bool ok = true) {
  RecordingOwner owner;
  auto* request = new TrafficDataRequest();
  request->owner = &owner;
  size_t taken = 0;
  for (const std::string& chunk : chunks) taken = request->onData(chunk.data(), 1, chunk.size());
  request->onComplete(ok, status);
  EXPECT_EQ(owner.finished, 1);
  request->release();
  return {owner.data, taken};
}

TEST(TrafficDataRequest, OffersDataOnlyForACompleteStreamWithStatus200) {
  const std::string body = congestionStream({{5, '0'}, {6, '1'}, {7, '2'}, {8, '4'}, {9, '3'}, {10, '5'},
                                             {11, 'A'}, {12, '\0'}, {5, '4'}});
  // The cut at 10 falls inside the header.
  RequestRun run = runRequest({body.substr(0, 10), body.substr(10)}, 200);
  ASSERT_TRUE(run.data);
  EXPECT_EQ(run.data->headerBytes, "HEADER-BYTES");
  // Copied into a map so that the comparison does not depend on the order of the entries.
  // Characters are not digits taken at face value: '4' gives 3, while '3' gives 255.
  const std::map<uint32_t, uint8_t> codes(run.data->congestion.begin(), run.data->congestion.end());
  // The first record of a link wins; unmapped characters give 255.
  EXPECT_EQ(codes, (std::map<uint32_t, uint8_t>{{5, 0}, {6, 1}, {7, 2}, {8, 3}, {9, 255}, {10, 255}, {11, 255}, {12, 255}}));
  // A link not in the feed gives an empty optional, unlike link 9, which is present with 255.
  EXPECT_FALSE(run.data->find(99).has_value());

  // Status 304 yields no data even when a full body came with it, and a failed transfer yields
  // none even with status 200.
  EXPECT_FALSE(runRequest({body}, 304).data);
  EXPECT_FALSE(runRequest({""}, 304).data);
  EXPECT_FALSE(runRequest({body}, 200, false).data);
  EXPECT_FALSE(runRequest({congestionStream({{1, '1'}}, 2)}, 200).data);
  EXPECT_FALSE(runRequest({congestionStream({{1, '1'}, {2, '1'}}) + "x"}, 200).data);
  // A later chunk past the end is refused, which aborts the transfer.
  EXPECT_EQ(runRequest({congestionStream({{1, '1'}}), "xx"}, 200).lastTaken, 0u);
  // A stream announcing no records is an empty congestion set.
  RequestRun empty = runRequest({congestionStream({})}, 200);
  ASSERT_TRUE(empty.data);
  EXPECT_TRUE(empty.data->congestion.empty());
}

TEST(TrafficDataRequest, RetryStartsFromAnEmptyDecoder) {
  RecordingOwner owner;
  auto* request = new TrafficDataRequest();
  request->owner = &owner;
  const std::string first = congestionStream({{1, '1'}});
  ASSERT_EQ(request->onData(first.data(), 1, first.size()), first.size());
  // Leaves the decoder in its failed state, so the retry below would be refused without resetBody.
  ASSERT_EQ(request->onData("zz", 1, 2), 0u);
  // Drops the data, the byte count and the decoder's progress together; the request object itself
  // is used again.
  request->resetBody();
  EXPECT_FALSE(request->getData());
  EXPECT_EQ(request->getBytesReceived(), 0u);
  const std::string second = congestionStream({{2, '2'}, {3, '4'}});
  ASSERT_EQ(request->onData(second.data(), 1, second.size()), second.size());
  request->onComplete(true, 200);
  request->onReport(true, "u", 999, 200);
  ASSERT_TRUE(owner.data);
  EXPECT_EQ(owner.data->congestion.size(), 2u);
  // Link 1 came from the first attempt and must not leak into the second.
  EXPECT_FALSE(owner.data->find(1).has_value());
  // The request's own byte count is reported, not the client's.
  EXPECT_EQ(owner.reported, second.size());
  request->release();
}

}  // namespace
}  // namespace qel
