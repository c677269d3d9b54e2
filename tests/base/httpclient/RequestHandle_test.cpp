#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/FileSystem.h"
#include "base/FileUtil.h"
#include "base/httpclient/BufferRequest.h"
#include "base/httpclient/BufferRequestHandle.h"
#include "base/httpclient/FileRequestHandle.h"
#include "base/httpclient/HttpTestUtil.h"
#include "support/LocalHttpServer.h"
#include "support/TestClock.h"

namespace qel {
namespace {

using test::Ref;

struct Recorder : RequestHandleCallback {
  void onRequestRetry(RequestHandleBase*, uint64_t bytes) override { events.push_back("retry:" + std::to_string(bytes)); }
  void onProgress(RequestHandleBase*, uint64_t bytes) override { progress += bytes; }
  void onSuccess(RequestHandleBase*) override { events.push_back("success"); }
  void onFileRequestError(RequestHandleBase*, int32_t code) override {
    events.push_back("error:" + std::to_string(code));
  }
  void onReportSuccess(RequestHandleBase*, const std::string&, int64_t) override { events.push_back("report-ok"); }
  void onReportError(RequestHandleBase*, const std::string&, int64_t, int32_t code) override {
    events.push_back("report-error:" + std::to_string(code));
  }
  std::vector<std::string> events;
  uint64_t progress = 0;
};

std::string makeTempDir() {
  char tmpl[] = "/tmp/qel_http_sink_XXXXXX";
  return mkdtemp(tmpl);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(FileRequestHandle, Outcomes) {
  struct Case {
    const char* name;
    std::string body;   // what arrives
    uint64_t expected;  // expected size, 0: unknown
    bool ok;
    int status;
    bool targetReplaced;
    const char* event;
  } cases[] = {
      {"complete", "0123456789", 10, true, 200, true, "success"},
      {"unknown size", "abc", 0, true, 200, true, "success"},
      {"short", "012345678", 10, true, 200, false, "error:18"},
      {"404", "not here", 0, true, 404, false, "error:404"},
      {"transfer failed", "01234", 10, false, 0, false, "error:56"},
      {"empty body", "", 0, true, 200, true, "success"},
  };
  std::string dir = makeTempDir();
  for (const auto& c : cases) {
    std::string target = dir + "/sub/dir/file.bin";
    makeDirectories((dir + "/sub/dir").c_str());
    writeFile(target, "old content");
    Recorder rec;
    {
      Ref<FileRequestHandle> h("http://127.0.0.1/f", target, c.expected, nullptr);
      h->setCallback(&rec);
      EXPECT_EQ(h->getPartPath(), target + ".part");
      EXPECT_TRUE(h->acceptGzip);
      if (!c.body.empty()) {
        EXPECT_EQ(h->onData(c.body.data(), 1, c.body.size()), c.body.size()) << c.name;
      }
      if (!c.ok) h->errorCode = 56;
      h->onComplete(c.ok, c.status);
      ASSERT_EQ(rec.events.size(), 1u) << c.name;
      EXPECT_EQ(rec.events[0], c.event) << c.name;
      EXPECT_EQ(h->isDone(), c.targetReplaced) << c.name;
    }
    EXPECT_EQ(readFile(target), c.targetReplaced ? c.body : "old content") << c.name;
    EXPECT_FALSE(fileExists((target + ".part").c_str())) << c.name;
    EXPECT_EQ(rec.progress, c.body.size()) << c.name;
  }
  ::FileUtil::removeDirectoryTree(dir.c_str(), false);
}

TEST(FileRequestHandle, CreatesDirectoriesAndKeepsTargetWhenMoveFails) {
  std::string dir = makeTempDir();
  // A target that is a non-empty directory cannot be replaced by a rename.
  std::string target = dir + "/busy";
  makeDirectories((target + "/inner").c_str());
  Recorder rec;
  {
    Ref<FileRequestHandle> h("http://127.0.0.1/f", target, 0, nullptr);
    h->setCallback(&rec);
    EXPECT_EQ(h->onData("data", 1, 4), 4u);
    h->onComplete(true, 200);
    EXPECT_FALSE(h->isDone());
    EXPECT_EQ(h->errorCode, 23);
  }
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0], "error:23");
  struct stat st {};
  EXPECT_EQ(stat((target + "/inner").c_str(), &st), 0);
  EXPECT_FALSE(fileExists((target + ".part").c_str()));

  // Missing parent directories of the part file are made; an unwritable one fails the write.
  {
    Ref<FileRequestHandle> h("http://127.0.0.1/f", dir + "/a/b/c.bin", 0, nullptr);
    EXPECT_EQ(h->onData("x", 1, 1), 1u);
    h->onComplete(true, 200);  // no listener: silent
    EXPECT_TRUE(h->isDone());
  }
  EXPECT_EQ(readFile(dir + "/a/b/c.bin"), "x");
  writeFile(dir + "/plainfile", "");
  {
    Ref<FileRequestHandle> h("http://127.0.0.1/f", dir + "/plainfile/c.bin", 0, nullptr);
    EXPECT_EQ(h->onData("x", 1, 1), 0u);
  }
  ::FileUtil::removeDirectoryTree(dir.c_str(), false);
}

TEST(FileRequestHandle, RetryStartsAFreshPartFile) {
  test::TestClock clock;
  std::atomic<int> hits{0};
  test::LocalHttpServer server([&hits](const test::ReceivedRequest&) {
    test::ScriptedResponse s;
    s.body = "complete body";
    if (hits++ == 0) s.sendOnlyBodyBytes = 5;
    return s;
  });
  std::string dir = makeTempDir();
  std::string target = dir + "/dl.bin";
  Recorder rec;
  HttpClient client(1);
  {
    Ref<FileRequestHandle> h(server.url("/dl"), target, 13, nullptr);
    h->setCallback(&rec);
    client.addRequest(h.get());
  }
  ASSERT_EQ(test::drive(client, 20000, &clock), 0);
  std::vector<std::string> want = {"retry:5", "success", "report-ok"};
  EXPECT_EQ(rec.events, want);
  EXPECT_EQ(readFile(target), "complete body");
  EXPECT_FALSE(fileExists((target + ".part").c_str()));
  ::FileUtil::removeDirectoryTree(dir.c_str(), false);
}

TEST(BufferRequestHandle, CollectsAndReports) {
  Recorder rec;
  Ref<BufferRequestHandle> h("http://127.0.0.1/b", 7, &rec);
  EXPECT_EQ(h->getContext(), &rec);
  EXPECT_EQ(h->getExpectedSize(), 7u);
  h->setCallback(&rec);
  EXPECT_EQ(h->onData("abc", 1, 3), 3u);
  h->resetBody();
  EXPECT_EQ(h->getSize(), 0u);
  EXPECT_EQ(h->onData("abcdefg", 1, 7), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h->getData()), h->getSize()), "abcdefg");
  EXPECT_EQ(h->getReceivedBytes(), 7u);
  h->onComplete(true, 500);
  h->errorCode = 28;
  h->onReport(false, h->url, 7, 0);
  std::vector<std::string> want = {"retry:3", "error:500", "report-error:28"};
  EXPECT_EQ(rec.events, want);
}

// A body larger than the request's limit fails the transfer in both sinks, with
// or without a Content-Length, and neither sink ever holds more than the limit.
TEST(ResponseBodyLimit, LargerBodiesFail) {
  const std::string big(40000, 'x');
  test::LocalHttpServer server([&](const test::ReceivedRequest& r) {
    test::ScriptedResponse s;
    s.body = big;
    s.contentLength = r.path != "/unannounced";
    return s;
  });
  const std::string dir = makeTempDir();
  struct Case {
    const char* path;
    int64_t limit;
    bool ok;
    int errorCode;  // of the transfer
  } cases[] = {
      {"/announced", 1000, false, 1000},    // refused from the Content-Length
      {"/unannounced", 1000, false, 23},    // refused by the sink as the bytes arrive
      {"/unannounced", 40000, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
    HttpClient client(1);
    Ref<BufferRequest> memory(server.url(c.path));
    memory->maxBodyBytes = c.limit;
    memory->retriesLeft = 0;
    const std::string target = dir + "/body.bin";
    removeFile(target.c_str());
    Ref<FileRequestHandle> file(server.url(c.path), target, 0, nullptr);
    file->maxBodyBytes = c.limit;
    file->retriesLeft = 0;
    file->acceptGzip = false;
    client.addRequest(memory.get());
    client.addRequest(file.get());
    ASSERT_EQ(test::drive(client), 0);
    EXPECT_EQ(memory->succeeded, c.ok);
    EXPECT_EQ(memory->errorCode, c.errorCode);
    EXPECT_LE(int64_t(memory->body().size()), c.limit);
    EXPECT_EQ(file->errorCode, c.errorCode);
    EXPECT_LE(int64_t(file->getReceivedBytes()), c.limit);
    EXPECT_EQ(fileExists(target.c_str()), c.ok);
    if (c.ok) {
      EXPECT_EQ(readFile(target), big);
    }
  }
  // A file whose size is known in advance may pass the usual limit.
  Ref<FileRequestHandle> known("http://127.0.0.1/f", dir + "/known", uint64_t(kDefaultMaxBodyBytes) * 2, nullptr);
  EXPECT_EQ(known->maxBodyBytes, kDefaultMaxBodyBytes * 2);
  ::FileUtil::removeDirectoryTree(dir.c_str(), false);
}

}  // namespace
}  // namespace qel
