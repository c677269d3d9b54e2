// A counted task: one function to run on the main task thread.
#pragma once

#include <functional>

#include "base/RefCntObj.h"

namespace qel {

class AsyncTaskWrapper : public RefCntObj {
 public:
  AsyncTaskWrapper() = default;
  explicit AsyncTaskWrapper(std::function<void()> function) : mFunction(std::move(function)) {}

  // Runs the body; an empty body is not run.
  void run() {
    if (mFunction) mFunction();
  }
  bool empty() const { return !mFunction; }

 protected:
  ~AsyncTaskWrapper() override;

 private:
  std::function<void()> mFunction;
};

}  // namespace qel
