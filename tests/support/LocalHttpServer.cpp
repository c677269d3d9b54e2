/*
 * Runs a scripted HTTP server on the loopback address. One thread accepts connections and gives
 * each its own worker, which collects request heads, records them and sends what the handler
 * returns, until the client leaves, a reply ends the connection or the server stops. The threads
 * share mStop and wait in short slices, so that stop() can join them soon after setting it. mMutex
 * guards the request log and the list of workers; the handler runs outside that lock and on
 * several threads at once when connections overlap.
 */
#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstring>

namespace qel::test {

namespace {

// Bounds how long a thread waiting in poll takes to notice mStop.
constexpr int kPollMs = 50;

const char* reasonText(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Names match without regard to case and the first of duplicate headers wins. A missing header and
// an empty one both give an empty string.
std::string ReceivedRequest::header(const std::string& name) const {
  for (const auto& h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  return std::string();
}

// One accepted socket, plain or TLS.
class LocalHttpServer::Connection {
 public:
  // Takes ownership of fd. SSL_set_fd does not, so the destructor closes the socket itself in both
  // modes.
  Connection(int fd, SSL_CTX* tls) : mFd(fd) {
    if (tls) {
      mSsl = SSL_new(tls);
      SSL_set_fd(mSsl, fd);
    }
  }
  ~Connection() {
    if (mSsl) {
      // OpenSSL allows the closing alert only after a completed handshake, and it has to go out
      // before the socket is closed.
      if (mHandshakeDone) SSL_shutdown(mSsl);
      SSL_free(mSsl);
    }
    ::close(mFd);
  }
  bool handshake() {
    if (!mSsl) return true;
    mHandshakeDone = SSL_accept(mSsl) == 1;
    return mHandshakeDone;
  }
  // Waits for data until stop is set; false on close or error.
  bool waitReadable(const std::atomic<bool>& stop) {
    // OpenSSL may hold decrypted bytes that poll cannot see: of a 6000-byte record read into a
    // 4096-byte buffer, 1904 bytes remain here while the socket looks idle.
    if (mSsl && SSL_pending(mSsl) > 0) return true;
    while (!stop.load()) {
      pollfd p{mFd, POLLIN, 0};
      int n = ::poll(&p, 1, kPollMs);
      if (n > 0) return true;
      if (n < 0) return false;
    }
    return false;
  }
  long read(char* buffer, size_t size) {
    if (mSsl) return SSL_read(mSsl, buffer, static_cast<int>(size));
    return ::recv(mFd, buffer, size, 0);
  }
  bool write(const char* data, size_t size) {
    while (size > 0) {
      // Either call may accept only part of the data, hence the loop. MSG_NOSIGNAL turns a hung-up
      // peer into an error return for plain sockets.
      long n = mSsl ? SSL_write(mSsl, data, static_cast<int>(size)) : ::send(mFd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int mFd;
  SSL* mSsl = nullptr;
  bool mHandshakeDone = false;
};

LocalHttpServer::LocalHttpServer(Handler handler, SSL_CTX* tlsContext, int lifetimeMs)
    : mHandler(std::move(handler)), mTls(tlsContext), mLifetimeMs(lifetimeMs) {
  // TLS writes to a peer that hung up raise SIGPIPE; a test process wants EPIPE instead.
  if (mTls) ::signal(SIGPIPE, SIG_IGN);
  mListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(mListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, so servers in parallel tests do not collide;
  // getsockname reads the choice back.
  addr.sin_port = 0;
  if (::bind(mListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(mListenFd, 64) != 0) {
    ::close(mListenFd);
    mListenFd = -1;
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(mListenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  mPort = ntohs(addr.sin_port);
  // Started last, because the loop uses the listening socket at once. After a failed bind or
  // listen no thread exists.
  mAcceptThread = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() { stop(); }

// The order matters: once the accept thread is joined no worker can be added. The workers are
// joined without the lock, since they take it to record requests and would deadlock otherwise. A
// second call finds nothing left to join or close, so the destructor may follow an explicit stop.
void LocalHttpServer::stop() {
  mStop = true;
  if (mAcceptThread.joinable()) mAcceptThread.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    workers.swap(mWorkers);
  }
  for (auto& t : workers) t.join();
  if (mListenFd >= 0) {
    ::close(mListenFd);
    mListenFd = -1;
  }
}

std::string LocalHttpServer::url(const std::string& path) const {
  return std::string(mTls ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort) + path;
}

std::vector<ReceivedRequest> LocalHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mRequests;
}

int LocalHttpServer::requestCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return static_cast<int>(mRequests.size());
}

void LocalHttpServer::acceptLoop() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(mLifetimeMs);
  while (!mStop.load()) {
    if (std::chrono::steady_clock::now() > deadline) {
      mStop = true;  // stop by ourselves even when a test forgets to
      break;
    }
    pollfd p{mListenFd, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) <= 0) continue;
    int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Head and body leave in separate writes; without this option a small body could wait for the
    // acknowledgement of the head.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++mConnections;
    // Finished workers stay in the list until stop() joins them.
    std::lock_guard<std::mutex> lock(mMutex);
    mWorkers.emplace_back([this, fd] { serve(fd); });
  }
}

void LocalHttpServer::serve(int fd) {
  Connection c(fd, mTls);
  if (!c.handshake()) return;
  std::string buffer;
  char chunk[4096];
  while (!mStop.load()) {
    // A head may arrive over several reads, so bytes pile up until the blank line. What follows it
    // stays in the buffer as the start of the next request.
    size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (!c.waitReadable(mStop)) return;
      long n = c.read(chunk, sizeof chunk);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    ReceivedRequest request;
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    // For "GET /a?b HTTP/1.1" the spaces are at 3 and 8, so the path is the 4 characters from 4
    // on, query included.
    size_t s1 = requestLine.find(' ');
    size_t s2 = requestLine.find(' ', s1 + 1);
    request.method = requestLine.substr(0, s1);
    request.path = requestLine.substr(s1 + 1, s2 - s1 - 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      size_t next = head.find("\r\n", pos);
      // The last header has no line break of its own, as the cut at the blank line removed it.
      if (next == std::string::npos) next = head.size();
      std::string line = head.substr(pos, next - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        request.headers.emplace_back(line.substr(0, colon), line.substr(v));
      }
      pos = next + 2;
    }
    {
      // Recorded before the handler runs, so a test can see a request whose reply is still delayed
      // or never comes.
      std::lock_guard<std::mutex> lock(mMutex);
      mRequests.push_back(request);
    }
    bool keepAlive = true;
    int active = ++mActive;
    int seen = mMaxConcurrent.load();
    // Raises the maximum without a lock. A failed exchange reloads seen: with active at 3, another
    // thread's 2 means one more try, another's 4 ends the loop.
    while (active > seen && !mMaxConcurrent.compare_exchange_weak(seen, active)) {
    }
    bool ok = answer(c, request, keepAlive);
    --mActive;
    if (!ok || !keepAlive) return;
  }
}

// Returns false when the connection must be closed because the reply was dropped, cut short or
// could not be written.
bool LocalHttpServer::answer(Connection& c, const ReceivedRequest& request, bool& keepAlive) {
  ScriptedResponse r = mHandler(request);
  // Slept in steps of 10 ms to notice a stop, so a delay of 25 takes about 30.
  for (int waited = 0; waited < r.delayMs && !mStop.load(); waited += 10) sleepMs(10);
  if (r.dropWithoutReply) return false;
  std::string body = r.gzip ? gzipText(r.body) : r.body;
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reasonText(r.status) + "\r\n";
  for (const auto& h : r.headers) head += h.first + ": " + h.second + "\r\n";
  if (r.gzip) head += "Content-Encoding: gzip\r\n";
  // A HEAD reply still announces the length of the body it leaves out.
  bool noBody = request.method == "HEAD" || r.status == 304 || r.status == 204;
  if (r.contentLength && r.status != 304 && r.status != 204) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // Without a length, only the close tells the client where the body ends.
  if (!r.contentLength) {
    head += "Connection: close\r\n";
    keepAlive = false;
  }
  head += "\r\n";
  if (!c.write(head.data(), head.size())) return false;
  if (noBody) return true;
  for (int waited = 0; waited < r.delayAfterHeadersMs && !mStop.load(); waited += 10) sleepMs(10);
  // The announced length stays that of the full body: with 100 bytes and a limit of 40, the client
  // is promised 100 and sees the connection close after 40.
  size_t toSend = std::min(body.size(), r.sendOnlyBodyBytes);
  // These are paced writes, not chunked transfer encoding: 10 bytes in pieces of 4 go out as 4, 4
  // and 2. A piece size of 0 would never advance, hence the test.
  if (r.chunkBytes > 0 && r.chunkDelayMs > 0) {
    for (size_t off = 0; off < toSend && !mStop.load(); off += r.chunkBytes) {
      if (!c.write(body.data() + off, std::min(r.chunkBytes, toSend - off))) return false;
      for (int waited = 0; waited < r.chunkDelayMs && !mStop.load(); waited += 10) sleepMs(10);
    }
  } else if (toSend > 0 && !c.write(body.data(), toSend)) {
    return false;
  }
  return toSend == body.size();
}

std::string LocalHttpServer::gzipText(const std::string& text) {
  z_stream s{};
  // 31 is the largest window, 15 bits, plus 16 to ask zlib for a gzip wrapper.
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // Sized by deflateBound so that the single Z_FINISH call below can take all the input.
  std::string out(deflateBound(&s, text.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Returns 0 when no port could be reserved; each successful call holds one more descriptor.
int findClosedPort() {
  // The port stays bound (without listening) until the process ends: connecting
  // to it is refused, and no server of a test running in parallel can be given
  // the same port by the kernel, which a closed socket's port would allow.
  struct Reserved {
    std::mutex mutex;
    std::vector<int> fds;
    ~Reserved() {
      for (int fd : fds) ::close(fd);
    }
  };
  static Reserved reserved;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    return 0;
  }
  std::lock_guard<std::mutex> lock(reserved.mutex);
  reserved.fds.push_back(fd);
  return ntohs(addr.sin_port);
}

}  // namespace qel::test
