// Queue payload: the replacement host of one layer's tile URLs.
#pragma once

#include <cstdint>
#include <string>

#include "base/RefCntObj.h"

namespace qel {

class HostNameParam : public RefCntObj {
 public:
  HostNameParam(uint32_t forLayerId, std::string&& hostName) : layerId(forLayerId), host(std::move(hostName)) {}

  const uint32_t layerId;
  std::string host;

 protected:
  ~HostNameParam() override = default;
};

}  // namespace qel
