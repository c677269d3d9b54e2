#include "base/Log.h"

#include <android/log.h>

#include <cstdio>
#include <cstring>

namespace qel {
namespace {

bool g_enabled = true;
int g_maxLevel = 0;
LogCallback g_callback = nullptr;

int androidPriority(int level) {
  static const int kPriority[5] = {ANDROID_LOG_ERROR, ANDROID_LOG_WARN, ANDROID_LOG_INFO,
                                   ANDROID_LOG_DEBUG, ANDROID_LOG_VERBOSE};
  return kPriority[level];
}

}  // namespace

void logVPrint(int level, const char* tag, const char* format, va_list args) {
  if (!g_enabled || format == nullptr || level > g_maxLevel || level < 0) return;
  if (LogCallback cb = g_callback) {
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

void logSetCallback(LogCallback callback) { g_callback = callback; }
void logSetEnabled(bool on) { g_enabled = on; }
bool logIsEnabled() { return g_enabled; }

void logSetMaxLevel(int level) {
  if (static_cast<unsigned>(level) <= 4u) g_maxLevel = level;
}
int logGetMaxLevel() { return g_maxLevel; }

const char* sourceBaseName(const char* path) {
  if (!path) return "";
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace qel
