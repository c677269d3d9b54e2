// The per-file download reports that both Java loader classes receive.
#pragma once

#include <jni.h>

#include <cstdint>
#include <string>

#include "jni/JavaWeakTarget.h"

namespace qel::jni {

// Each call attaches the thread when needed, does nothing once the Java
// object is gone, and clears a Java exception thrown by the callback.
void callDownloadSuccess(JavaWeakTarget& target, jmethodID method, const std::string& url, uint64_t bytesReceived);
void callDownloadError(JavaWeakTarget& target, jmethodID method, const std::string& url, uint64_t bytesReceived,
                       int32_t code);

}  // namespace qel::jni
