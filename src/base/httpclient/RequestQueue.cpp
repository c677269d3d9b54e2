#include "base/httpclient/RequestQueue.h"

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
  mCondition.wait(lock, [this] { return mClosed || !mItems.empty(); });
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
}

bool RequestQueue::isClosed() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mClosed;
}

size_t RequestQueue::size() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mItems.size();
}

}  // namespace qel::http
