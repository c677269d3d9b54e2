// Marks the functions of the public API: the library builds with hidden
// visibility, so only what carries QEL_API is exported from libqelsdk_jni.so.
#pragma once

#if defined(_WIN32)
#define QEL_API
#else
#define QEL_API __attribute__((visibility("default")))
#endif
