// A request handle that keeps the body in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/httpclient/BodyBuffer.h"
#include "base/httpclient/RequestHandleBase.h"

namespace qel {

// Gives read access to the body as a plain pointer and size.
class BufferRequestHandle : public RequestHandleBase {
 public:
  explicit BufferRequestHandle(const std::string& url);
  BufferRequestHandle(const std::string& url, uint64_t expectedSize, void* context);

  // Valid only until the next onData or resetBody, since growth can move the bytes; may be null
  // while the body is empty.
  const uint8_t* getData() const { return mBody.bytes().data(); }
  size_t getSize() const { return mBody.bytes().size(); }

  size_t onData(const void* data, size_t size, size_t count) override;
  void resetBody() override;

 protected:
  // Protected, so outside code can neither delete a handle directly nor place one on the stack.
  ~BufferRequestHandle() override;

 private:
  BodyBuffer mBody;
};

}  // namespace qel
