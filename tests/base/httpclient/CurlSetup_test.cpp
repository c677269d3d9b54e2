/*
 * Runs real libcurl transfers against a loopback server to see what the shared handle set-up
 * enforces: the allowed protocols, the body limit and the total time limit. Both tests hold the
 * global libcurl state from before the first handle until after the last one is cleaned up. Each
 * case gets a fresh handle, so a limit set for one row cannot carry over to the next. The time
 * limit is a process-wide value, so the second test has to put it back before it ends.
 */
#include "base/httpclient/CurlSetup.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "base/FileUtil.h"
#include "base/httpclient/EasyRequest.h"
#include "support/LocalHttpServer.h"

namespace qel {
namespace {

// libcurl treats a return value other than the number of bytes offered as a write error, so the
// full size is reported back.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Any handle that goes through the common set-up fetches http and https only
// (also after a redirect) and stops at the body limit, whatever libcurl's own
// defaults would allow.
TEST(CurlSetup, OnlyHttpAndHttpsAndABodyLimit) {
  char tmpl[] = "/tmp/qel_curl_setup_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string local = dir + "/secret.txt";
  std::ofstream(local) << "local file";
  test::LocalHttpServer server([&](const test::ReceivedRequest& r) {
    test::ScriptedResponse s;
    if (r.path == "/to-file") {
      s.status = 302;
      s.headers = {{"Location", "file://" + local}};
    } else {
      // With 5000 bytes the two /body rows sit on either side of the limit: 4999 fails, 5000
      // passes, so the limit itself is still allowed.
      s.body = std::string(5000, 'b');
    }
    return s;
  });
  acquireCurlGlobal();
  struct Case {
    std::string url;
    int64_t limit;
    CURLcode expected;
  } cases[] = {
      {"file://" + local, kDefaultMaxBodyBytes, CURLE_UNSUPPORTED_PROTOCOL},
      {"ftp://127.0.0.1:1/x", kDefaultMaxBodyBytes, CURLE_UNSUPPORTED_PROTOCOL},
      {server.url("/to-file"), kDefaultMaxBodyBytes, CURLE_UNSUPPORTED_PROTOCOL},
      {server.url("/body"), 4999, CURLE_FILESIZE_EXCEEDED},
      {server.url("/body"), 5000, CURLE_OK},
  };
  for (const auto& c : cases) {
    CURL* h = curl_easy_init();
    ASSERT_NE(h, nullptr);
    CurlHandleOptions options;
    options.maxBodyBytes = c.limit;
    applyCurlHandleOptions(h, options);
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, c.url.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    EXPECT_EQ(curl_easy_perform(h), c.expected) << c.url;
    EXPECT_EQ(body.find("local file"), std::string::npos) << c.url;
    curl_easy_cleanup(h);
  }
  releaseCurlGlobal();

  EXPECT_TRUE(fitsBodyLimit(0, 10, 10));
  EXPECT_FALSE(fitsBodyLimit(5, 6, 10));
  // Bytes already held beyond the limit fail even when nothing is added.
  EXPECT_FALSE(fitsBodyLimit(11, 0, 10));
  EXPECT_TRUE(fitsBodyLimit(int64_t(1) << 40, 1, 0));  // no limit
  ::FileUtil::removeDirectoryTree(dir.c_str(), false);
}

// A handle without a limit of its own gets the process-wide transfer time
// limit; its own limit or kNoTransferTimeLimit (long file downloads) wins, and
// a body that can be large has none (its low-speed limit ends it instead).
TEST(CurlSetup, EveryHandleHasATransferTimeLimit) {
  test::LocalHttpServer server([](const test::ReceivedRequest&) {
    test::ScriptedResponse s;
    s.body = "late";
    // 900 ms lies between the limits of 300 and 5000 ms, so the result shows which limit was in
    // force.
    s.delayMs = 900;
    return s;
  });
  acquireCurlGlobal();
  EXPECT_EQ(getTransferTimeLimit(), kDefaultTransferTimeLimitMs);
  setTransferTimeLimit(300);
  struct Case {
    long timeoutMs;
    bool largeBody;
    long applied;
    CURLcode expected;
  } cases[] = {
      {0, false, 300, CURLE_OPERATION_TIMEDOUT},
      {5000, false, 5000, CURLE_OK},
      {kNoTransferTimeLimit, false, 0, CURLE_OK},
      {0, true, 0, CURLE_OK},
      {200, true, 0, CURLE_OK},
  };
  for (const auto& c : cases) {
    CURL* h = curl_easy_init();
    ASSERT_NE(h, nullptr);
    CurlHandleOptions options;
    options.timeoutMs = c.timeoutMs;
    options.largeBody = c.largeBody;
    // The return value is the limit in force in milliseconds, 0 for none. In the last row
    // largeBody overrides the handle's own 200 ms, so the late reply still arrives.
    EXPECT_EQ(applyCurlHandleOptions(h, options), c.applied) << c.timeoutMs;
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, server.url("/x").c_str());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    const CURLcode result = curl_easy_perform(h);
    EXPECT_EQ(result, c.expected) << c.timeoutMs;
    // Needs the live handle, so it comes before the cleanup.
    EXPECT_EQ(reachedTransferTimeLimit(h, result, c.applied), c.expected != CURLE_OK) << c.timeoutMs;
    curl_easy_cleanup(h);
  }
  // Zero brings back the default; otherwise later tests in the process would run with 300 ms.
  setTransferTimeLimit(0);
  EXPECT_EQ(getTransferTimeLimit(), kDefaultTransferTimeLimitMs);
  releaseCurlGlobal();
}

}  // namespace
}  // namespace qel
