/*
 * Maps a priority class to a nice value and applies it to the calling thread.
 */
#include "base/ThreadUtil.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "base/Log.h"

namespace qel {

const char* setThreadName(const char* name) { return name; }

int niceValueForPriorityClass(int priorityClass) {
  // A lower nice value gets more CPU time, so class 6 is favoured most.
  static const int kNice[7] = {10, 10, 4, 0, -4, -4, -16};
  if (priorityClass < 0 || priorityClass > 6) return 0;
  return kNice[priorityClass];
}

}  // namespace qel

void setThreadPriority(int priorityClass) {
  int nice = qel::niceValueForPriorityClass(priorityClass);
  // Linux keeps a nice value per thread, hence the kernel thread id.
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0) {
    qel::logError("QEL_THREAD", "failed to set nice value: %d", nice);
  }
}
