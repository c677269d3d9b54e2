// Process-wide log sink, the located log line and QEL_ASSERT.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace qel {

using LogCallback = void (*)(int level, const char* tag, const char* text);

void logVPrint(int level, const char* tag, const char* format, va_list args);
void logPrint(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logError(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
void logEngineError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The engine error "QEL_ASSERT(source:function:line) " of a failed condition.
void logAssertion(const char* source, const char* function, int line);

void logSetCallback(LogCallback callback);
void logSetEnabled(bool on);
bool logIsEnabled();
void logSetMaxLevel(int level);
int logGetMaxLevel();

// The text after the last '/' of a path, or the whole path.
const char* sourceBaseName(const char* path);

}  // namespace qel

// A failure report that locates itself: "[time][file][function:line] message",
// under the tag "QEL".
#define QEL_LOG_LOCATED(fmt, ...)                                                       \
  do {                                                                                  \
    char qel_time_buf_[80];                                                             \
    ::qel::formatLocalTime(qel_time_buf_, sizeof qel_time_buf_);                        \
    ::qel::logError("QEL", "[%s][%s][%s:%d] " fmt, qel_time_buf_,                       \
                    ::qel::sourceBaseName(__FILE__), __func__, __LINE__, ##__VA_ARGS__); \
  } while (0)

// Logs the place of a failed condition and lets execution go on.
#define QEL_ASSERT(cond)                                            \
  do {                                                              \
    if (!(cond)) ::qel::logAssertion(__FILE__, __func__, __LINE__); \
  } while (0)

#include "base/TimeUtil.h"
