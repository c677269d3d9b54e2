// A named worker thread fed by its own delayed message queue: the thread of an
// engine-wide service. Started by the service's start-up, joined by its stop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace qel {

class DelayedMessage;
class DelayedMessageQueue;

class ServiceThread {
 public:
  using Handler = std::function<void(DelayedMessage&)>;

  ServiceThread();
  ~ServiceThread();
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;

  // Once per run; false when already running.
  bool start(const char* name, int priorityClass, Handler handler);
  // Quits the queue (pending messages are released) and joins the thread.
  void stop();
  bool isRunning() const { return thread_ != nullptr; }
  bool post(int type, int arg1, uint32_t delayMs);
  bool removeMessagesOfType(int type);

 private:
  std::unique_ptr<DelayedMessageQueue> queue_;
  std::unique_ptr<std::thread> thread_;
};

}  // namespace qel
