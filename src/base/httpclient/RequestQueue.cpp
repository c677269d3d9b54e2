/*
 * Passes requests from producers to consumers in order of arrival, all under one mutex. push wakes
 * a taker through mCondition, while a taker that finds nothing signals mIdle, on which
 * waitUntilIdle sleeps. Closing ends both kinds of wait.
 */
#include "base/httpclient/RequestQueue.h"

#include <chrono>

namespace qel::http {

void RequestQueue::push(std::shared_ptr<Request> request) {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mItems.push_back(std::move(request));
  }
  mCondition.notify_one();
}

bool RequestQueue::take(std::shared_ptr<Request>& out) {
  std::unique_lock<std::mutex> lock(mMutex);
  if (!mClosed && mItems.empty()) {
    ++mWaitingTakers;
    // The count was raised under the same lock, so waitUntilIdle sees it when its predicate runs
    // again.
    mIdle.notify_all();
    mCondition.wait(lock, [this] { return mClosed || !mItems.empty(); });
    --mWaitingTakers;
  }
  if (mClosed) return false;
  out = std::move(mItems.front());
  mItems.pop_front();
  return true;
}

bool RequestQueue::tryTake(std::shared_ptr<Request>& out, bool& closed) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mClosed) {
    closed = true;
    return false;
  }
  // Leaves closed untouched, so the caller has to set it to false beforehand.
  if (mItems.empty()) return false;
  out = std::move(mItems.front());
  mItems.pop_front();
  return true;
}

void RequestQueue::close() {
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mClosed = true;
  }
  mCondition.notify_all();
  mIdle.notify_all();
}

bool RequestQueue::isClosed() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mClosed;
}

size_t RequestQueue::size() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mItems.size();
}

bool RequestQueue::waitUntilIdle(int timeoutMs) {
  std::unique_lock<std::mutex> lock(mMutex);
  const bool settled = mIdle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return mClosed || (mWaitingTakers > 0 && mItems.empty()); });
  // A close also satisfies the predicate, hence the second test.
  return settled && !mClosed;
}

}  // namespace qel::http
