// Start-up helpers that every long-lived worker thread calls first.
#pragma once

namespace qel {

// The thread-name hook: returns the name unchanged.
const char* setThreadName(const char* name);

// Nice value of a priority class 0..6 (any other class: 0).
int niceValueForPriorityClass(int priorityClass);

}  // namespace qel

// Applies the class's nice value to the calling thread only; a refusal is logged.
void setThreadPriority(int priorityClass);
