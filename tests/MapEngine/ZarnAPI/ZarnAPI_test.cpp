/*
 * Checks the reverse geocoding calls from the inside out: the request URL, the growing body
 * buffer, the parser that picks the address from a reply, and whole conversions over TLS. A
 * conversion builds the URL from the server set beforehand, collects the body and copies the
 * parsed address into the caller's buffer. Server and request settings are global to these calls,
 * so the tests set them before use and reset them when done.
 */
#include "MapEngine/ZarnAPI/ZarnAPI.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/ZarnAPI/APIRequest.h"
#include "MapEngine/ZarnAPI/ZarnAPIClient.h"
#include "MapEngine/ZarnAPI/qelBuffer.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"

namespace qel {
namespace {

TEST(ZarnAPI, RequestUrl) {
  setZarnAPIServer("geo.example:8443");
  APIRequest request;
  // Longitude comes before latitude in the call but after it in the URL. The flag picks the
  // address type, A02 for false and A04 for true.
  request.buildReverseGeocodingUrl(false, 127.0276, 37.4979);
  EXPECT_STREQ(request.getUrl(),
               "https://geo.example:8443/zarnv20/geo/reversegeocoding?version=1&coordType=WGS84GEO"
               "&addressType=A02&format=json&lat=37.497900&lon=127.027600");
  request.buildReverseGeocodingUrl(true, -1.5, 2.25);
  EXPECT_NE(std::strstr(request.getUrl(), "addressType=A04&format=json&lat=2.250000&lon=-1.500000"), nullptr);

  // A host of 600 characters overfills the URL, which is cut at 512 characters.
  setZarnAPIServer(std::string(600, 'h'));
  request.buildReverseGeocodingUrl(true, 0, 0);
  EXPECT_EQ(std::strlen(request.getUrl()), 512u);
  setZarnAPIServer("");

  // Each starts with the opposite of the expected value, so the checks show that getSslSettings
  // writes all three.
  bool peer = false, host = false;
  std::string ca = "x";
  request.getSslSettings(peer, host, ca);
  EXPECT_TRUE(peer);
  EXPECT_TRUE(host);
  EXPECT_EQ(ca, "");
}

TEST(ZarnAPI, BodyBufferGrowth) {
  qelBuffer<unsigned char> pieces(ZarnAPIClient::kInitialCapacity, ZarnAPIClient::kGrowthStep);
  std::string reply(2000, 'a');
  for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<char>('a' + i % 26);
  size_t previous = pieces.capacity();
  for (size_t at = 0; at < reply.size(); at += 128) {
    const size_t n = std::min<size_t>(128, reply.size() - at);
    EXPECT_EQ(ZarnAPIClient::appendCallback(&reply[at], 1, n, &pieces), n);
    // A chunk of at most 128 bytes makes the buffer grow by one step or not at all.
    EXPECT_TRUE(pieces.capacity() == previous || pieces.capacity() == previous + 128);
    previous = pieces.capacity();
  }
  // The first multiple of 128 that holds 2000 bytes: 16 * 128.
  EXPECT_EQ(pieces.capacity(), 2048u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(pieces.data()), pieces.size()), reply);

  qelBuffer<unsigned char> once(ZarnAPIClient::kInitialCapacity, ZarnAPIClient::kGrowthStep);
  // Size and count are multiplied, 10 * 100 = 1000 bytes. A chunk above the step grows the buffer
  // in one go, to 1512, which is no multiple of 128.
  EXPECT_EQ(ZarnAPIClient::appendCallback(&reply[0], 10, 100, &once), 1000u);
  EXPECT_EQ(once.capacity(), 1512u);
  EXPECT_EQ(once.size(), 1000u);
  EXPECT_EQ(ZarnAPIClient::appendCallback(&reply[0], 1, 7, nullptr), 7u);  // no buffer: taken, not stored
}

TEST(ZarnAPI, ReplyParsing) {
  // outSize counts the terminating zero, so "abcd" fits in 5 bytes and "abcde" does not. A null
  // address marks the cases that fail.
  struct Case {
    const char* name;
    const char* body;
    uint32_t outSize;
    bool ok;
    const char* address;
  } cases[] = {
      {"address", R"({"addressInfo":{"fullAddress":"12 Main St","x":1},"other":[]})", 64, true, "12 Main St"},
      {"exact fit", R"({"addressInfo":{"fullAddress":"abcd"}})", 5, true, "abcd"},
      {"one byte too long", R"({"addressInfo":{"fullAddress":"abcde"}})", 5, false, nullptr},
      {"empty address", R"({"addressInfo":{"fullAddress":""}})", 1, true, ""},
      {"not JSON", R"({"addressInfo":{"fullAddress":"abc")", 64, false, nullptr},
      {"truncated", R"({"addr)", 64, false, nullptr},
      {"root array", R"([{"addressInfo":{"fullAddress":"a"}}])", 64, false, nullptr},
      {"no addressInfo", R"({"fullAddress":"a"})", 64, false, nullptr},
      {"addressInfo not object", R"({"addressInfo":"a"})", 64, false, nullptr},
      {"no fullAddress", R"({"addressInfo":{"address":"a"}})", 64, false, nullptr},
      {"fullAddress number", R"({"addressInfo":{"fullAddress":12}})", 64, false, nullptr},
      {"zero-size output", R"({"addressInfo":{"fullAddress":""}})", 0, false, nullptr},
  };
  for (const auto& c : cases) {
    char out[64];
    // The filler shows whether a failed parse wrote anything to the output.
    std::memset(out, '#', sizeof out);
    test::LogCapture cap(true);
    EXPECT_EQ(parsingJsonFullAddress(c.body, out, c.outSize), c.ok) << c.name;
    if (c.ok) {
      EXPECT_STREQ(out, c.address) << c.name;
    } else {
      EXPECT_EQ(out[0], '#') << c.name;  // untouched
    }
    // Only text that breaks JSON syntax is logged; valid JSON of the wrong shape fails without
    // that message.
    const bool malformed = std::string(c.name) == "not JSON" || std::string(c.name) == "truncated";
    EXPECT_EQ(cap.containsTag("QEL", "Reverse-geocoding Json Parsing Fail"), malformed) << c.name;
  }
  // Deep nesting beside the address, closed or not, must not exhaust the stack.
  const size_t depth = 300000;
  const std::string deep = R"({"addressInfo":{"fullAddress":"a"},"n":)" + std::string(depth, '[');
  char address[8];
  // With every bracket closed the document is valid, and the unused member does not get in the way
  // of the address.
  EXPECT_TRUE(parsingJsonFullAddress((deep + std::string(depth, ']') + "}").c_str(), address, sizeof address));
  EXPECT_STREQ(address, "a");
  {
    test::LogCapture cap(true);
    // The address stands before the unclosed part, yet a document that breaks off later must still
    // fail as a whole.
    EXPECT_FALSE(parsingJsonFullAddress(deep.c_str(), address, sizeof address));
    EXPECT_TRUE(cap.containsTag("QEL", "Reverse-geocoding Json Parsing Fail"));
  }
  char out[8];
  EXPECT_FALSE(parsingJsonFullAddress(nullptr, out, sizeof out));
  EXPECT_FALSE(parsingJsonFullAddress("{}", nullptr, 8));
}

// Round trips over TLS to a loopback server whose CA the configuration names.
TEST(ZarnAPI, ConvertsOverVerifiedTls) {
  // mkdtemp writes the final name into its argument, so this has to be a modifiable array.
  char tmpl[] = "/tmp/qel_zarn_XXXXXX";
  const std::string tmp = mkdtemp(tmpl);
  // The certificate is issued for the address the client connects to, which lets the host check
  // pass.
  test::TestCertificates certificates("IP:127.0.0.1", tmp + "/ca.pem");
  ASSERT_TRUE(certificates.ok());
  // The handler reads these for each request while the test changes them between conversions,
  // hence the atomic and the mutex.
  std::atomic<int> status{200};
  std::mutex replyMutex;
  std::string reply = R"({"addressInfo":{"fullAddress":"1 Harbour Road"}})";
  std::string location;
  auto setReply = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(replyMutex);
    reply = text;
  };
  test::LocalHttpServer server(
      [&](const test::ReceivedRequest&) {
        test::ScriptedResponse s;
        s.status = status.load();
        std::lock_guard<std::mutex> lock(replyMutex);
        s.body = reply;
        if (!location.empty()) s.headers.push_back({"Location", location});
        return s;
      },
      certificates.serverContext());
  // The port is known only once the server exists, so the address is set after it.
  setZarnAPIServer("127.0.0.1:" + std::to_string(server.port()));

  ConfigurationLoaderParams options;
  options.caCertFile = certificates.caFile();
  setZarnAPIRequestSettings(
      std::make_shared<ConfigurationData>(1, options, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  char out[64] = {};
  ASSERT_TRUE(convertGpsToAddress(true, out, sizeof out, 127.5, 36.25));
  EXPECT_STREQ(out, "1 Harbour Road");
  // Exactly one request shows that the conversion neither repeated the call nor sent an extra one.
  ASSERT_EQ(server.requestCount(), 1);
  const auto request = server.requests()[0];
  EXPECT_EQ(request.path,
            "/zarnv20/geo/reversegeocoding?version=1&coordType=WGS84GEO&addressType=A04&format=json"
            "&lat=36.250000&lon=127.500000");
  EXPECT_NE(request.header("User-Agent"), "");

  status = 500;
  // Clears the earlier address so that it cannot be mistaken for output of the failed call.
  std::memset(out, 0, sizeof out);
  EXPECT_FALSE(convertGpsToAddress(false, out, sizeof out, 127.5, 36.25));
  EXPECT_EQ(out[0], '\0');
  status = 200;
  setReply("not json");
  EXPECT_FALSE(convertGpsToAddress(false, out, sizeof out, 127.5, 36.25));

  // A redirect may lead to http or https only, never to a local file.
  {
    // The file holds a well-formed reply, so following the redirect would succeed and return
    // "Local File".
    std::ofstream(tmp + "/reply.json") << R"({"addressInfo":{"fullAddress":"Local File"}})";
    std::lock_guard<std::mutex> lock(replyMutex);
    location = "file://" + tmp + "/reply.json";
  }
  status = 302;
  std::memset(out, 0, sizeof out);
  EXPECT_FALSE(convertGpsToAddress(false, out, sizeof out, 127.5, 36.25));
  EXPECT_STREQ(out, "");
  // Status and location go back to normal so that only the missing CA can make the next conversion
  // fail.
  status = 200;
  {
    std::lock_guard<std::mutex> lock(replyMutex);
    location.clear();
  }

  // Without a configuration the defaults verify peer and host with the
  // system CAs only, which do not know the test's CA.
  setReply(R"({"addressInfo":{"fullAddress":"1 Harbour Road"}})");
  setZarnAPIRequestSettings(nullptr);
  const int before = server.requestCount();
  EXPECT_FALSE(convertGpsToAddress(false, out, sizeof out, 127.5, 36.25));
  // The handshake fails before an HTTP request is sent, so the server's count stays the same.
  EXPECT_EQ(server.requestCount(), before);
  setZarnAPIServer("");
  std::system(("rm -rf " + tmp).c_str());
}

}  // namespace
}  // namespace qel
