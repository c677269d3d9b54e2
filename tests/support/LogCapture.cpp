/*
 * Routes log lines from a process-wide hook to the current capture. The constructor publishes the
 * object in g_active before it installs a hook, and the destructor removes the hook before it
 * clears the pointer. Stored lines sit behind a second mutex owned by the object, which the query
 * methods take too.
 */
#include "support/LogCapture.h"

#include <android/log.h>

#include <atomic>

#include "base/Log.h"

namespace qel::test {
namespace {
// Guards the active capture so that a line logged by another thread while the
// capture is being destroyed is dropped rather than written into freed memory.
std::mutex g_activeMutex;
// Holds one capture at a time, so captures must not overlap: the end of either sets this to null
// for both.
LogCapture* g_active = nullptr;
}

LogCapture::LogCapture(bool viaCallback) : viaCallback_(viaCallback) {
  {
    std::lock_guard<std::mutex> lock(g_activeMutex);
    g_active = this;
  }
  if (viaCallback_) {
    qel::logSetCallback(&LogCapture::onCallback);
  } else {
    qel::platform::setAndroidLogCapture(&LogCapture::onAndroid, this);
  }
}

LogCapture::~LogCapture() {
  if (viaCallback_) {
    qel::logSetCallback(nullptr);
  } else {
    qel::platform::setAndroidLogCapture(nullptr, nullptr);
  }
  std::lock_guard<std::mutex> lock(g_activeMutex);
  g_active = nullptr;
}

void LogCapture::onAndroid(int prio, const char* tag, const char* text, void* /*user*/) {
  // Held through add(), so the destructor cannot finish while a line is being stored. The lock
  // order is g_activeMutex, then mutex_.
  std::lock_guard<std::mutex> lock(g_activeMutex);
  if (g_active) g_active->add(prio, tag, text);
}

void LogCapture::onCallback(int level, const char* tag, const char* text) {
  std::lock_guard<std::mutex> lock(g_activeMutex);
  if (g_active) g_active->add(level, tag, text);
}

void LogCapture::add(int prio, const char* tag, const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A std::string must not be built from a null pointer, so null becomes empty text.
  lines_.push_back({prio, tag ? tag : "", text ? text : ""});
}

std::vector<CapturedLine> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

// An empty needle matches every line, so the result is then false only when nothing was captured.
bool LogCapture::contains(const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.text.find(needle) != std::string::npos) return true;
  return false;
}

bool LogCapture::containsTag(const std::string& tag, const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& l : lines_)
    if (l.tag == tag && l.text.find(needle) != std::string::npos) return true;
  return false;
}

size_t LogCapture::count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

}  // namespace qel::test
