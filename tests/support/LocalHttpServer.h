// A scripted HTTP/1.1 server on 127.0.0.1 at an ephemeral port, for tests.
// Each request is answered by a handler that returns a script (status,
// headers, body, gzip, delays, partial bodies, dropped connections). It
// serves keep-alive connections, optionally over TLS, and stops when
// destroyed or at the latest after its lifetime.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace qel::test {

struct ScriptedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int delayMs = 0;                    // before anything is sent
  int delayAfterHeadersMs = 0;        // between the headers and the body
  bool dropWithoutReply = false;      // close the connection without a byte
  size_t sendOnlyBodyBytes = SIZE_MAX;  // announce the whole body, send this many bytes, close
  size_t chunkBytes = 0;              // with chunkDelayMs: send the body slowly in pieces
  int chunkDelayMs = 0;
  bool gzip = false;                  // gzip the body and add Content-Encoding
  bool contentLength = true;          // send Content-Length (otherwise close after the body)
};

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  // First value of a header, matched without regard to case; empty when absent.
  std::string header(const std::string& name) const;
};

class LocalHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const ReceivedRequest&)>;

  // tlsContext (not owned, may be null) must outlive the server.
  explicit LocalHttpServer(Handler handler, SSL_CTX* tlsContext = nullptr, int lifetimeMs = 120000);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  int port() const { return mPort; }
  // "http://127.0.0.1:<port>" + path (https with TLS).
  std::string url(const std::string& path) const;

  std::vector<ReceivedRequest> requests() const;
  int requestCount() const;
  int connectionCount() const { return mConnections.load(); }
  // Most requests being answered at the same time.
  int maxConcurrent() const { return mMaxConcurrent.load(); }
  void stop();

  // The gzip framing of a body, as the server sends it.
  static std::string gzipText(const std::string& text);

 private:
  class Connection;
  void acceptLoop();
  void serve(int fd);
  bool answer(Connection& c, const ReceivedRequest& request, bool& keepAlive);

  Handler mHandler;
  SSL_CTX* mTls;
  int mLifetimeMs;
  int mListenFd = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::atomic<int> mConnections{0};
  std::atomic<int> mActive{0};
  std::atomic<int> mMaxConcurrent{0};
  mutable std::mutex mMutex;
  std::vector<ReceivedRequest> mRequests;
  std::vector<std::thread> mWorkers;
  std::thread mAcceptThread;
};

// A port on 127.0.0.1 that refuses connections; it stays reserved (bound,
// never listening) for the rest of the process.
int findClosedPort();

}  // namespace qel::test
