// A small but complete configuration package served by a loopback server:
// application, layer, resource, style and setting documents, a font and an
// icon bundle, with per-path overrides to script failures.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MCL/ConfigurationLoaderListener.h"
#include "MCL/ResourceLoaderListener.h"
#include "support/LocalHttpServer.h"
#include "support/TestClock.h"

namespace qel::test {

// Answers by exact path from a map filled in the constructor. Tests replace or remove single
// entries to script a failure while the rest of the package stays intact.
class PackageServer {
 public:
  // The suffix 12 is also the version inside the document served here; change both together.
  static constexpr const char* kConfigPath = "/cfg/application.conf.12";
  static constexpr const char* kFontBytes = "font-bytes-0123456789";

  // The handler captures this and uses mMutex and mResponses. Both are declared before mServer, so
  // they exist by the time the server does.
  explicit PackageServer(SSL_CTX* tls = nullptr)
      : mServer([this](const ReceivedRequest& r) { return answer(r); }, tls) {
    // The documents refer to each other by absolute URL, so they can be put together only after
    // the server can give its own.
    const std::string doc = mServer.url("/doc/");
    const std::string pkg = mServer.url("/pkg/");
    mIcons.assign(64, '\x7f');
    setBody(kConfigPath,
            R"({"id":"app","version":"12","properties":{"defaultStyle":"day"},)"
            R"("layers":[{"id":3,"version":"20","uri":")" + doc + R"(layer3"}],)"
            R"("styles":[{"id":"day","code":"MAIN","types":["map"],"version":"1","uri":")" + doc + R"(style_day"}],)"
            R"("resourcePackages":[{"id":6,"type":"Binary","version":"1","uri":")" + doc + R"(res_fonts"},)"
            R"({"id":5,"type":"Image","version":"2","uri":")" + doc + R"(res_icons"}],)"
            R"("settings":[{"code":"MAP_LEVEL_CONFIG","version":"1","uri":")" + doc + R"(set_level"}]})");
    // Documents are stored under their uri, a dot and their version: uri "/doc/layer3" with
    // version "20" becomes this path. The files under /pkg/ are stored without a suffix.
    setBody("/doc/layer3.20", R"({"id":3,"map":{"version":"20"}})");
    setBody("/doc/style_day.1",
            R"([{"style":"day","type":"map","styles":{"1":{"2":[{"geometry":{"stroke-width":"3"}}]}}}])");
    // fileSize is computed from kFontBytes, 21 for the present text, so the announced size follows
    // when the bytes are edited.
    setBody("/doc/res_fonts.1", R"({"id":6,"code":"FONTS","contentType":"Binary","version":"1","resources":[)"
                                R"({"code":"VRLFONT","properties":{"fileId":"1","uri":")" +
                                    pkg + R"(font.ttf","fileSize":)" + std::to_string(std::string(kFontBytes).size()) +
                                    "}}]}");
    // bundleSize must equal the length of mIcons, 64. The one icon takes bytes 0 to 15 of it: 2 by
    // 2 pixels at 4 bytes each make 16.
    setBody("/doc/res_icons.2", R"({"id":5,"code":"ICONS","contentType":"Image","bundleType":"RawImageBundle",)"
                                R"("version":"2","bundleUri":")" +
                                    pkg + R"(icons.bin","bundleSize":64,"resources":[)"
                                          R"({"code":"poi","properties":{"offset":0,"size":16,"width":2,"height":2}}]})");
    setBody("/doc/set_level.1", R"({"body":{"levels":[13]}})");
    setBody("/pkg/font.ttf", kFontBytes);
    setBody("/pkg/icons.bin", mIcons);
  }

  std::string url(const std::string& path) const { return mServer.url(path); }
  std::string configUrl() const { return mServer.url(kConfigPath); }
  const std::string& iconBytes() const { return mIcons; }

  void setBody(const std::string& path, const std::string& body) {
    ScriptedResponse s;
    s.body = body;
    set(path, s);
  }
  // Replaces an earlier entry for the path. The lock lets a test do this while requests are being
  // answered.
  void set(const std::string& path, const ScriptedResponse& response) {
    std::lock_guard<std::mutex> lock(mMutex);
    mResponses[path] = response;
  }
  void remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mMutex);
    mResponses.erase(path);
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : mServer.requests()) out.push_back(r.path);
    return out;
  }
  int requestCount() const { return mServer.requestCount(); }

 private:
  // Returns a copy made under the lock, so a later set() or remove() cannot change a response
  // already handed out.
  ScriptedResponse answer(const ReceivedRequest& request) {
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mResponses.find(request.path);
    if (it != mResponses.end()) return it->second;
    ScriptedResponse missing;
    missing.status = 404;
    missing.body = "missing";
    return missing;
  }

  std::mutex mMutex;
  std::map<std::string, ScriptedResponse> mResponses;
  std::string mIcons;
  LocalHttpServer mServer;  // last: stops before the maps it reads go away
};

// Records every listener call as one line, in order.
class RecordingListener : public ConfigurationLoaderListener, public ResourceLoaderListener {
 public:
  void downloadSuccess(const std::string& url, uint64_t bytes) override {
    add("download " + pathOf(url) + " " + std::to_string(bytes));
  }
  void downloadError(const std::string& url, uint64_t, int32_t code) override {
    add("downloadError " + pathOf(url) + " " + std::to_string(code));
  }
  // The braces release mMutex before add() locks it again; holding it across the call would
  // deadlock, as the mutex is not recursive. The data is stored first, so whoever sees "success"
  // in the events also finds the data.
  void loaderSuccess(const std::shared_ptr<ConfigurationData>& data) override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mData = data;
    }
    add("success");
  }
  void loaderError(int32_t code) override { add("error " + std::to_string(code)); }
  void loaderStarted() override { add("started"); }
  // Progress stays out of the event list, so event comparisons do not depend on how many reports
  // arrive. Only the count and the latest four values are kept.
  void loaderProgress(uint32_t finished, uint32_t added, uint64_t received, uint64_t expected) override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mProgressCalls;
    mLastProgress = {finished, added, received, expected};
  }
  void loaderSuccess() override { add("success"); }
  void loaderFinished() override { add("finished"); }

  std::vector<std::string> events() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
  }
  // Events other than per-file reports.
  std::vector<std::string> verdicts() const {
    std::vector<std::string> out;
    for (const auto& e : events()) {
      // Matching at position 0 tests the prefix alone, and it drops "download" and "downloadError"
      // lines alike.
      if (e.rfind("download", 0) != 0) out.push_back(e);
    }
    return out;
  }
  std::shared_ptr<ConfigurationData> data() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mData;
  }
  int progressCalls() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mProgressCalls;
  }
  std::vector<uint64_t> lastProgress() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLastProgress;
  }
  // Path part of a loopback URL.
  static std::string pathOf(const std::string& url) {
    const size_t scheme = url.find("://");
    // Starting behind "://" skips the two slashes in front of the host. A URL without a path is
    // returned whole.
    const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? url : url.substr(slash);
  }

 private:
  // Locks mMutex itself, so callers must not hold it.
  void add(const std::string& e) {
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(e);
  }

  mutable std::mutex mMutex;
  std::vector<std::string> mEvents;
  std::shared_ptr<ConfigurationData> mData;
  int mProgressCalls = 0;
  std::vector<uint64_t> mLastProgress;
};

// Moves the test clock on while alive, so the HTTP client's retry delays pass quickly.
class ClockPump {
 public:
  ClockPump() : mThread([this] {
      while (!mStop.load()) {
        // Each round adds 500 to the test clock for about 5 ms of real time, so a delay of 2000
        // passes in four rounds, roughly 20 ms.
        mClock.advance(500);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }) {}
  ~ClockPump() {
    // The flag has to be set before the join, or the loop would not end and the join would wait
    // forever.
    mStop.store(true);
    mThread.join();
  }

 private:
  TestClock mClock;
  std::atomic<bool> mStop{false};
  // Declared last because the thread starts in the constructor and uses mClock and mStop at once.
  std::thread mThread;
};

}  // namespace qel::test
