// A counted message payload that carries one value.
#pragma once

#include <utility>

#include "base/RefCntObj.h"

namespace qel {

template <typename T>
class ObjectParam : public RefCntObj {
 public:
  explicit ObjectParam(T v) : value(std::move(v)) {}
  T value;
};

}  // namespace qel
