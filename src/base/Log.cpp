/*
 * Filters log lines and sends each one either to the host's callback or to the Android log. The
 * variadic helpers all end in logVPrint, which alone applies the switch and the level limit.
 * Levels run from 0 for errors to 4 for verbose, so a higher limit lets more through. The settings
 * are separate atomics, so a change to one is not tied to a change to another.
 */
#include "base/Log.h"

#include <android/log.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace qel {
namespace {

// Set from the host's thread while workers log: atomics, so no write tears a read.
std::atomic<bool> g_enabled{true};
// Starts at 0, so only errors pass until the host raises it.
std::atomic<int> g_maxLevel{0};
std::atomic<LogCallback> g_callback{nullptr};

// Needs a level from 0 to 4, since it indexes the table unchecked; logVPrint drops negative levels
// and those above the limit, which never exceeds 4.
int androidPriority(int level) {
  static const int kPriority[5] = {ANDROID_LOG_ERROR, ANDROID_LOG_WARN, ANDROID_LOG_INFO,
                                   ANDROID_LOG_DEBUG, ANDROID_LOG_VERBOSE};
  return kPriority[level];
}

}  // namespace

void logVPrint(int level, const char* tag, const char* format, va_list args) {
  if (!g_enabled.load(std::memory_order_relaxed) || format == nullptr ||
      level > g_maxLevel.load(std::memory_order_relaxed) || level < 0)
    return;
  // Loaded once, so the pointer tested is the pointer called even if the host swaps it meanwhile.
  // The callback gets at most 511 characters, and its text lives only for the call.
  if (LogCallback cb = g_callback.load(std::memory_order_acquire)) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, format, args);
    cb(level, tag, buf);
    return;
  }
  __android_log_vprint(androidPriority(level), tag, format, args);
}

void logPrint(int level, const char* tag, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  logVPrint(level, tag, format, ap);
  va_end(ap);
}

void logError(const char* tag, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  logVPrint(0, tag, format, ap);
  va_end(ap);
}

void logEngineError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  logVPrint(0, "QEL", format, ap);
  va_end(ap);
}

void logAssertion(const char* source, const char* function, int line) {
  logEngineError("QEL_ASSERT(%s:%s:%d) ", source, function, line);
}

void logSetCallback(LogCallback callback) { g_callback.store(callback, std::memory_order_release); }
void logSetEnabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }
bool logIsEnabled() { return g_enabled.load(std::memory_order_relaxed); }

void logSetMaxLevel(int level) {
  // The unsigned cast turns negative levels into huge values, so one comparison rejects both ends
  // and the old limit stays.
  if (static_cast<unsigned>(level) <= 4u) g_maxLevel.store(level, std::memory_order_relaxed);
}
int logGetMaxLevel() { return g_maxLevel.load(std::memory_order_relaxed); }

const char* sourceBaseName(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace qel
