// 20 KB tiles per second over loopback through HttpClient beside a bare
// libcurl multi loop with the same connection count on the same keep-alive
// server; inflate throughput; HTTP cache get and put.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/FileUtil.h"
#include "base/httpclient/BufferRequest.h"
#include "base/httpclient/DiskCacheStore.h"
#include "base/httpclient/HttpClient.h"
#include "base/httpclient/HttpUtil.h"

#include "LoopbackServer.h"

namespace {

// One batch of tile requests; each reply is a 20 KB tile.
constexpr int kTiles = 64;
constexpr size_t kTileBytes = 20 << 10;

// Answers every request on 127.0.0.1 with the same 20 KB tile, keeping connections open.
qel::bench::KeepAliveServer& server() {
  static qel::bench::KeepAliveServer s("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTileBytes) +
                                       "\r\nContent-Type: application/octet-stream\r\n\r\n" +
                                       std::string(kTileBytes, 'x'));
  return s;
}

std::string tileUrl(int i) {
  return "http://127.0.0.1:" + std::to_string(server().port()) + "/tile/" + std::to_string(i);
}

// The batch through HttpClient with state.range(0) connections.
void BM_HttpClientTiles(benchmark::State& state) {
  const int connections = static_cast<int>(state.range(0));
  qel::HttpClient client(connections);
  for (auto _ : state) {
    std::vector<qel::BufferRequest*> batch;
    batch.reserve(kTiles);
    for (int i = 0; i < kTiles; ++i) {
      batch.push_back(new qel::BufferRequest(tileUrl(i)));
      client.addRequest(batch.back());
    }
    int32_t outstanding = 1;
    while (outstanding > 0 && client.perform(&outstanding)) {
    }
    for (auto* r : batch) {
      if (r->body().size() != kTileBytes) state.SkipWithError("short tile");
      r->release();
    }
  }
  state.SetItemsProcessed(state.iterations() * kTiles);
  state.SetBytesProcessed(state.iterations() * kTiles * static_cast<int64_t>(kTileBytes));
}
BENCHMARK(BM_HttpClientTiles)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

// A tile of the bare loop: its body in its own buffer, sized from the announced length.
struct BareTile {
  CURL* easy = nullptr;
  std::vector<uint8_t> body;
};

size_t keep(char* data, size_t size, size_t count, void* user) {
  auto* tile = static_cast<BareTile*>(user);
  if (tile->body.empty()) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(tile->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0)
      tile->body.reserve(static_cast<size_t>(length));
  }
  tile->body.insert(tile->body.end(), data, data + size * count);
  return size * count;
}

// The reference: the same batch as a bare libcurl multi loop (all handles
// added at once, libcurl queues them) with the same connection count, each
// body kept in its own buffer as a tile client does.
void BM_BareCurlMultiTiles(benchmark::State& state) {
  const long connections = static_cast<long>(state.range(0));
  curl_global_init(CURL_GLOBAL_ALL);
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, connections);
  for (auto _ : state) {
    std::vector<BareTile> tiles(kTiles);
    for (int i = 0; i < kTiles; ++i) {
      BareTile& tile = tiles[static_cast<size_t>(i)];
      tile.easy = curl_easy_init();
      const std::string url = tileUrl(i);
      curl_easy_setopt(tile.easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(tile.easy, CURLOPT_WRITEFUNCTION, &keep);
      curl_easy_setopt(tile.easy, CURLOPT_WRITEDATA, &tile);
      curl_easy_setopt(tile.easy, CURLOPT_NOSIGNAL, 1L);
      curl_multi_add_handle(multi, tile.easy);
    }
    int running = 1;
    int done = 0;
    while (done < kTiles) {
      curl_multi_perform(multi, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        curl_multi_remove_handle(multi, easy);
        curl_easy_cleanup(easy);
        ++done;
      }
      if (done < kTiles) curl_multi_wait(multi, nullptr, 0, 500, nullptr);
    }
    for (const auto& tile : tiles) {
      if (tile.body.size() != kTileBytes) state.SkipWithError("short tile");
    }
  }
  curl_multi_cleanup(multi);
  curl_global_cleanup();
  state.SetItemsProcessed(state.iterations() * kTiles);
  state.SetBytesProcessed(state.iterations() * kTiles * static_cast<int64_t>(kTileBytes));
}
BENCHMARK(BM_BareCurlMultiTiles)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

void BM_Inflate(benchmark::State& state) {
  std::vector<uint8_t> plain(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>((i % 251) ^ (i >> 9));
  uLongf packedSize = compressBound(plain.size());
  std::vector<uint8_t> packed(packedSize);
  compress(packed.data(), &packedSize, plain.data(), plain.size());
  packed.resize(packedSize);
  std::vector<uint8_t> out;
  for (auto _ : state) {
    bool ok = HttpUtil::inflate(packed.data(), static_cast<int32_t>(packed.size()), out);
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.size()));
}
BENCHMARK(BM_Inflate)->Arg(16 << 10)->Arg(1 << 20);

struct CacheFixture {
  CacheFixture() {
    char tmpl[] = "/tmp/qel_cache_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    store.reset(new qel::http::DiskCacheStore(dir + "/cache.db", 0));
    entry.data.assign(16 << 10, 7);
    entry.etag = "\"bench\"";
    entry.expireDate = 2000000000;
    entry.headers = {{"Content-Type", "application/octet-stream"}, {"ETag", "\"bench\""}};
  }
  ~CacheFixture() {
    store.reset();
    FileUtil::removeDirectoryTree(dir.c_str(), false);
  }
  std::string dir;
  std::unique_ptr<qel::http::DiskCacheStore> store;
  qel::http::CacheStore::Entry entry;
};

void BM_CachePut(benchmark::State& state) {
  CacheFixture f;
  int i = 0;
  for (auto _ : state) f.store->put("http://bench/" + std::to_string(i++ % 256), f.entry);
}
BENCHMARK(BM_CachePut);

void BM_CacheGet(benchmark::State& state) {
  CacheFixture f;
  for (int i = 0; i < 256; ++i) f.store->put("http://bench/" + std::to_string(i), f.entry);
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.store->get("http://bench/" + std::to_string(i++ % 256)));
}
BENCHMARK(BM_CacheGet);

}  // namespace
