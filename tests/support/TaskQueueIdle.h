// Waits until the process-wide task queues have run everything posted before
// the call, so a test can assert that something did not happen.
#pragma once

namespace qel::test {

// Runs an empty task due at once on the main queue and waits for it: every
// task due by the engine clock has run. False after timeoutMs.
bool waitMainQueueIdle(int timeoutMs = 10000);
// Holds every worker in one meeting task: each has finished what it took
// before, and the queue is first in first out. False after timeoutMs.
bool waitWorkersIdle(int timeoutMs = 10000);

}  // namespace qel::test
