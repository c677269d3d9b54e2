#include "base/RefCntObj.h"

RefCntObj::~RefCntObj() = default;

void RefCntObj::release() {
  // acq_rel: writes made by other holders before their release are visible
  // to the destructor that runs on the last releaser's thread.
  if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
  }
}
