// A loopback tile server for the benchmarks: answers every GET on 127.0.0.1,
// at an ephemeral port, with the same body.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "LoopbackServer.h"

namespace qel::bench {

class TileServer {
 public:
  explicit TileServer(std::string body) : body_(std::move(body)) {
    fd_ = listenOnLoopback(port_);
    thread_ = std::thread([this] { run(); });
  }
  ~TileServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  int port() const { return port_; }
  // Steady-clock ticks of the last request answered (0: none yet).
  int64_t lastRequest() const { return lastRequest_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string request;
      char buffer[4096];
      // Keep-alive: answer each request on the connection until it closes.
      while (!stop_) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 200) <= 0) break;
        const ssize_t r = read(c, buffer, sizeof(buffer));
        if (r <= 0) break;
        request.append(buffer, size_t(r));
        size_t end;
        while ((end = request.find("\r\n\r\n")) != std::string::npos) {
          request.erase(0, end + 4);
          lastRequest_ = std::chrono::steady_clock::now().time_since_epoch().count();
          const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body_.size()) + "\r\n\r\n";
          if (write(c, head.data(), head.size()) < 0 || write(c, body_.data(), body_.size()) < 0) break;
        }
      }
      close(c);
    }
  }
  std::string body_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int64_t> lastRequest_{0};
  std::thread thread_;
};

}  // namespace qel::bench
