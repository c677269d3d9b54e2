#include "base/IOAccessor.h"

namespace qel {

IOAccessor::~IOAccessor() = default;

}  // namespace qel
