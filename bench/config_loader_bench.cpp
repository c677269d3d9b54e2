// Wall time of a configuration load of a small package: offline from the
// stored documents, and online from a loopback server into an empty tree.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "MCL/ConfigurationLoader.h"
#include "MCL/ConfigurationLoaderListener.h"

#include "LoopbackServer.h"

namespace {

// Serves a fixed set of paths on 127.0.0.1, one connection at a time, closing
// each connection after its answer.
class PackageServer {
 public:
  // Fills the file table before it starts the thread, so loop() can read mFiles without a lock;
  // nothing may change the map after that. The socket comes first because the port is part of the
  // addresses written into the configuration.
  PackageServer() {
    int port = 0;
    mFd = qel::bench::listenOnLoopback(port);
    mBase = "http://127.0.0.1:" + std::to_string(port);
    const std::string doc = mBase + "/doc/";
    mFiles["/application.conf"] =
        R"({"id":"app","version":"1","layers":[{"id":3,"version":"20","uri":")" + doc +
        R"(layer3"}],"styles":[{"id":"day","code":"MAIN","types":["map"],"version":"1","uri":")" + doc +
        R"(style"}],"resourcePackages":[{"id":6,"type":"Binary","version":"1","uri":")" + doc +
        R"(fonts"}],"settings":[{"code":"MAP_LEVEL_CONFIG","version":"1","uri":")" + doc + R"(level"}]})";
    // Each document's key is the path of its uri in the configuration, a dot and its version:
    // layer3 with version 20 is /doc/layer3.20. A version changed above needs its key changed too.
    mFiles["/doc/layer3.20"] = R"({"id":3,"map":{"version":"20"}})";
    mFiles["/doc/style.1"] =
        R"([{"style":"day","type":"map","styles":{"1":{"2":[{"geometry":{"stroke-width":"3"}}]}}}])";
    mFiles["/doc/fonts.1"] = R"({"id":6,"code":"FONTS","contentType":"Binary","version":"1","resources":[)"
                             R"({"code":"VRLFONT","properties":{"fileId":"1","uri":"x","fileSize":4}}]})";
    mFiles["/doc/level.1"] = R"({"body":{"levels":[13]}})";
    mThread = std::thread([this] { loop(); });
  }
  // Closes the listening socket only after the join, since loop() polls it until the thread ends.
  ~PackageServer() {
    mStop.store(true);
    mThread.join();
    ::close(mFd);
  }
  std::string url(const std::string& path) const { return mBase + path; }

 private:
  void loop() {
    while (!mStop.load()) {
      pollfd p{mFd, POLLIN, 0};
      // The 50 ms limit lets an idle server notice mStop, so the destructor's join does not hang
      // on a connection that never comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      std::string request;
      char buf[2048];
      // The headers may arrive in several pieces. Searching the whole text each time also finds a
      // blank line split between two reads.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      // Takes the text between the first two spaces: in "GET /doc/style.1 HTTP/1.1" they stand at
      // 3 and 16, so start is 4 and the length 12. If the client closes without sending anything,
      // npos + 1 wraps to 0, the path is empty and the answer is a 404.
      const size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      auto it = mFiles.find(path);
      const std::string body = it == mFiles.end() ? "" : it->second;
      const std::string reply = std::string("HTTP/1.1 ") + (it == mFiles.end() ? "404 Not Found" : "200 OK") +
                                "\r\nContent-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
      ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }

  int mFd = -1;
  std::string mBase;
  std::map<std::string, std::string> mFiles;
  std::atomic<bool> mStop{false};
  std::thread mThread;
};

// ok starts false and only loaderSuccess sets it, so a load that reports nothing counts as failed.
struct Outcome : qel::ConfigurationLoaderListener {
  void downloadSuccess(const std::string&, uint64_t) override {}
  void downloadError(const std::string&, uint64_t, int32_t) override {}
  void loaderSuccess(const std::shared_ptr<qel::ConfigurationData>&) override { ok = true; }
  void loaderError(int32_t) override { ok = false; }
  bool ok = false;
};

// The flags are added to kLoaderStylesByLoader: 0 gives the online load, kLoaderOffline the one
// from documents already under root. The result is read as soon as run() returns.
bool loadOnce(const std::string& configUrl, const std::string& root, uint32_t flags) {
  qel::ConfigurationLoaderParams options;
  options.configUrl = configUrl;
  options.rootDir = root;
  options.flags = qel::kLoaderStylesByLoader | flags;
  qel::ConfigurationLoader loader(1, options);
  auto outcome = std::make_shared<Outcome>();
  loader->setListener(outcome);
  loader->run();
  return outcome->ok;
}

// A fresh folder under /tmp, removed with everything in it when the benchmark ends.
// The engine's own tree removal logs each folder it has to empty first, so the
// benchmark does not use it for its own cleanup.
class TempRoot {
 public:
  TempRoot() {
    char tmpl[] = "/tmp/qel_loader_bench_XXXXXX";
    // mkdtemp writes the final name into tmpl. On failure mPath stays empty, which the benchmarks
    // test for and the destructor takes as nothing to remove.
    if (mkdtemp(tmpl)) mPath = tmpl;
  }
  ~TempRoot() {
    std::error_code ignored;
    if (!mPath.empty()) std::filesystem::remove_all(mPath, ignored);
  }
  // Not copyable, because each copy's destructor would remove the same folder.
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;
  const std::string& path() const { return mPath; }

 private:
  std::string mPath;
};

void BM_OfflineLoad(benchmark::State& state) {
  PackageServer server;
  TempRoot root;
  // This untimed online load stores the documents under root; the timed loads below depend on
  // them.
  if (root.path().empty() || !loadOnce(server.url("/application.conf"), root.path(), 0)) {
    state.SkipWithError("online load failed");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(loadOnce(server.url("/application.conf"), root.path(), qel::kLoaderOffline));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OfflineLoad)->Unit(benchmark::kMillisecond);

void BM_OnlineLoadOverLoopback(benchmark::State& state) {
  PackageServer server;
  for (auto _ : state) {
    state.PauseTiming();
    // Each round needs its own empty folder, or it would find the documents stored by the round
    // before. Making and removing it happens with the timer paused.
    auto root = std::make_unique<TempRoot>();
    state.ResumeTiming();
    if (root->path().empty() || !loadOnce(server.url("/application.conf"), root->path(), 0)) {
      state.SkipWithError("online load failed");
      // SkipWithError does not leave the loop by itself; root still removes its folder on the way
      // out.
      break;
    }
    state.PauseTiming();
    root.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OnlineLoadOverLoopback)->Unit(benchmark::kMillisecond);

}  // namespace
