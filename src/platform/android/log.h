// Stand-in for the Android log library on desktop Linux: one line per message
// on stderr, with an optional capture hook for tests.
#pragma once

#include <cstdarg>

extern "C" {

enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT = 1,
  ANDROID_LOG_VERBOSE = 2,
  ANDROID_LOG_DEBUG = 3,
  ANDROID_LOG_INFO = 4,
  ANDROID_LOG_WARN = 5,
  ANDROID_LOG_ERROR = 6,
  ANDROID_LOG_FATAL = 7,
  ANDROID_LOG_SILENT = 8,
};

int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap);
int __android_log_write(int prio, const char* tag, const char* text);

}  // extern "C"

namespace qel::platform {

// The letter a line on stderr starts with for a priority: V, D, I, W, E, F or '?'.
char androidLogPriorityLetter(int prio);

// Receives every formatted line instead of stderr while installed (null removes it).
using AndroidLogCapture = void (*)(int prio, const char* tag, const char* text, void* user);
void setAndroidLogCapture(AndroidLogCapture capture, void* user);

}  // namespace qel::platform
