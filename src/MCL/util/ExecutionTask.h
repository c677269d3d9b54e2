// A unit of work for the serial task executor: run once, cancellable before
// or while it runs.
#pragma once

#include <cstdint>

namespace qel {

class ExecutionTask {
 public:
  // Takes the next id of one process-wide counter (1, 2, 3...).
  ExecutionTask();
  virtual ~ExecutionTask();
  ExecutionTask(const ExecutionTask&) = delete;
  ExecutionTask& operator=(const ExecutionTask&) = delete;

  virtual uint64_t getId() const { return mId; }
  // Runs at most once; returns at once when the task already ran or was cancelled.
  virtual void run() = 0;
  // Before the run: the task never runs. While it runs: stops it and returns
  // only after run has finished.
  virtual void cancel() = 0;

 private:
  const uint64_t mId;
};

}  // namespace qel
