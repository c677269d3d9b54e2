// Runs a function on a thread with a small stack (the size of an engine
// worker's), so that recursion that grows with the input shows as a crash.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace qel::test {

// False when the thread could not be started.
inline bool runOnSmallStack(const std::function<void()>& fn, size_t stackBytes = size_t(1) << 20) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stackBytes);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  const bool started = pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&fn)) == 0;
  if (started) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return started;
}

}  // namespace qel::test
