/*
 * Does its work in preempt, whose true result ends the item.
 */
#include "MapEngine/Landmark/RunInQueue.h"

#include <utility>

namespace qel {

RunInQueue::RunInQueue(std::function<void()> work) : mWork(std::move(work)) {}

bool RunInQueue::preempt() {
  if (mWork) mWork();
  return true;
}

}  // namespace qel
