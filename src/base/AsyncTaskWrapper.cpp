/*
 * Defines the protected destructor; tasks are freed through their reference count.
 */
#include "base/AsyncTaskWrapper.h"

namespace qel {

AsyncTaskWrapper::~AsyncTaskWrapper() = default;

}  // namespace qel
