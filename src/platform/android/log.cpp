/*
 * Formats log messages and hands them either to an installed capture function or to stderr. The
 * print calls format into a buffer and end in __android_log_write, which makes that choice under a
 * mutex. A captured message does not reach stderr.
 */
#include "android/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::mutex& captureMutex() {
  static std::mutex& m = *new std::mutex();  // workers may still log while the exit handlers run
  return m;
}
qel::platform::AndroidLogCapture g_capture = nullptr;
void* g_captureUser = nullptr;

}  // namespace

namespace qel::platform {

char androidLogPriorityLetter(int prio) {
  switch (prio) {
    case ANDROID_LOG_VERBOSE: return 'V';
    case ANDROID_LOG_DEBUG: return 'D';
    case ANDROID_LOG_INFO: return 'I';
    case ANDROID_LOG_WARN: return 'W';
    case ANDROID_LOG_ERROR: return 'E';
    case ANDROID_LOG_FATAL: return 'F';
    default: return '?';
  }
}

void setAndroidLogCapture(AndroidLogCapture capture, void* user) {
  // Function and user pointer change under one lock, so a message never sees a mismatched pair.
  std::lock_guard<std::mutex> lock(captureMutex());
  g_capture = capture;
  g_captureUser = user;
}

}  // namespace qel::platform

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  if (!tag) tag = "";
  if (!text) text = "";
  {
    std::lock_guard<std::mutex> lock(captureMutex());
    if (g_capture) {
      // Runs with the mutex held, so the capture function must not log or change the capture
      // itself: the mutex is not recursive.
      g_capture(prio, tag, text, g_captureUser);
      return 1;
    }
  }
  std::string line;
  line.reserve(8 + std::char_traits<char>::length(tag) + std::char_traits<char>::length(text));
  line += qel::platform::androidLogPriorityLetter(prio);
  line += '/';
  line += tag;
  line += ": ";
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  // One write for the whole line keeps messages from different threads from mixing.
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
  char buf[1024];
  if (!fmt) fmt = "";
  // Longer messages are cut to 1023 characters plus the terminating zero.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  return __android_log_write(prio, tag, buf);
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int r = __android_log_vprint(prio, tag, fmt, ap);
  va_end(ap);
  return r;
}
