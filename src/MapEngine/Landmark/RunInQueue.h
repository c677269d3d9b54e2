// A dispatcher work item that only runs a closure on the dispatcher thread.
#pragma once

#include <functional>
#include <memory>

#include "base/httpclient/Request.h"

namespace qel {

class RunInQueue : public http::Request {
 public:
  explicit RunInQueue(std::function<void()> work);

  // Runs the closure (when there is one) and ends the item: nothing is fetched.
  bool preempt() override;
  void onResponse(std::unique_ptr<http::Response>&) override {}
  void onFailure(int32_t, std::unique_ptr<http::Response>&) override {}

 private:
  std::function<void()> mWork;
};

}  // namespace qel
