/*
 * Drops the message's object reference when it is cleared or destroyed.
 */
#include "base/DelayedMessage.h"

#include "base/RefCntObj.h"

namespace qel {

DelayedMessage::~DelayedMessage() {
  if (object) object->release();
}

void DelayedMessage::clear() {
  type = 0;
  arg1 = 0;
  arg2 = 0;
  // Detached before the release, so code run by the object's destructor finds the message already
  // empty.
  RefCntObj* held = object;
  object = nullptr;
  if (held) held->release();
}

}  // namespace qel
