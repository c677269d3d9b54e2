// One alternate-host look-up run: its HTTP client and requests, driven by a
// worker-queue job until every transfer ended or the run is cancelled.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "MapEngine/MapViewEngine/AlternateHostRequest.h"
#include "base/httpclient/HttpClient.h"

namespace qel {

class AlternateHostTask {
 public:
  AlternateHostTask() : client(std::make_unique<HttpClient>(2)) {}

  // Runs on the worker thread.
  void run() {
    while (!cancelled.load()) {
      int32_t outstanding = 0;
      if (!client->perform(&outstanding) || outstanding == 0) break;
    }
  }

  std::unique_ptr<HttpClient> client;
  std::vector<std::shared_ptr<AlternateHostRequest>> requests;
  std::atomic<bool> cancelled{false};
};

}  // namespace qel
