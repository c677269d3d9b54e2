// Queue payload that carries one tile streaming request.
#pragma once

#include <memory>

#include "base/RefCntObj.h"

namespace qel {

class TileStreamingRequest;

class RequestHolder : public RefCntObj {
 public:
  explicit RequestHolder(std::shared_ptr<TileStreamingRequest> request) : request_(std::move(request)) {}

  std::shared_ptr<TileStreamingRequest> take() { return std::move(request_); }
  // Lets the request go without a result (the poster still owns the outcome).
  void drop() { request_.reset(); }

 protected:
  // A request still held here was never dispatched (the queue quit): it ends as cancelled.
  ~RequestHolder() override;

 private:
  std::shared_ptr<TileStreamingRequest> request_;
};

}  // namespace qel
