/*
 * Gives each task its id from an atomic counter, so tasks constructed on different threads never
 * share one.
 */
#include "MCL/util/ExecutionTask.h"

#include <atomic>

namespace qel {

namespace {

std::atomic<uint64_t> gNextTaskId{1};

}  // namespace

ExecutionTask::ExecutionTask() : mId(gNextTaskId.fetch_add(1)) {}

ExecutionTask::~ExecutionTask() = default;

}  // namespace qel
