/*
 * Keeps the one JniCache, built with null members at the first call.
 */
#include "jni/JniCache.h"

namespace qel::jni {

JniCache& jniCache() {
  static JniCache cache;
  return cache;
}

}  // namespace qel::jni
