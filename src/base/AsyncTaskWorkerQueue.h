// First-in first-out functions run by the two "AsyncTask#%d" workers.
#pragma once

#include <functional>

namespace qel {

class AsyncTaskWorkerQueue {
 public:
  virtual ~AsyncTaskWorkerQueue() = default;
  virtual void post(std::function<void()> function) = 0;
};

}  // namespace qel
