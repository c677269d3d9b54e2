// Input of the cached request dispatcher: first in, first out, closable.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "base/httpclient/Request.h"

namespace qel::http {

class RequestQueue {
 public:
  void push(std::shared_ptr<Request> request);
  // Waits while empty and open; false once closed (even with items left).
  bool take(std::shared_ptr<Request>& out);
  // Does not wait: false when empty or closed (closed then set).
  bool tryTake(std::shared_ptr<Request>& out, bool& closed);
  // Wakes every waiter; take and tryTake answer false from now on.
  void close();
  bool isClosed() const;
  size_t size() const;
  // True once a consumer waits in take with nothing queued, so every item
  // pushed before the call has been taken; false after timeoutMs or once closed.
  bool waitUntilIdle(int timeoutMs);

 private:
  bool mClosed = false;
  int mWaitingTakers = 0;
  std::condition_variable mIdle;
  std::deque<std::shared_ptr<Request>> mItems;
  mutable std::mutex mMutex;
  std::condition_variable mCondition;
};

}  // namespace qel::http
