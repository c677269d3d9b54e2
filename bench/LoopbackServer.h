// Loopback servers for the benchmarks: a listening socket on 127.0.0.1 at an
// ephemeral port, and a keep-alive server that gives every request the same
// reply.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace qel::bench {

// A socket listening on 127.0.0.1; port receives the port the system chose.
inline int listenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, 64);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Answers every request with the same raw HTTP reply, keeping connections
// open; each connection is served on its own thread.
class KeepAliveServer {
 public:
  explicit KeepAliveServer(std::string reply) : mReply(std::move(reply)) {
    mFd = listenOnLoopback(mPort);
    mAccept = std::thread([this] { acceptLoop(); });
  }
  ~KeepAliveServer() {
    mStop = true;
    mAccept.join();
    for (auto& t : mWorkers) t.join();
    ::close(mFd);
  }
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;
  int port() const { return mPort; }

 private:
  void acceptLoop() {
    while (!mStop) {
      pollfd p{mFd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(mFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      mWorkers.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::string buffer;
    char chunk[4096];
    while (!mStop) {
      size_t end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        buffer.erase(0, end + 4);
        if (::send(fd, mReply.data(), mReply.size(), MSG_NOSIGNAL) < 0) break;
        continue;
      }
      pollfd p{fd, POLLIN, 0};
      int n = ::poll(&p, 1, 50);
      if (n == 0) continue;
      if (n < 0) break;
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<size_t>(got));
    }
    ::close(fd);
  }

  std::string mReply;
  int mFd = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mAccept;
  std::vector<std::thread> mWorkers;
};

}  // namespace qel::bench
