/*
 * Turns C++ text and bytes into Java strings and arrays and back, and binds native tables to their
 * Java classes. A JNI call that fails ends in a null, false or empty result with its exception
 * already cleared, so the caller can go on making JNI calls. utf8ToJstring builds on the other
 * helpers and picks the direct or the charset path by the form of the bytes. References handed
 * back are local ones, left for the caller to release.
 */
#include "jni/JniUtil.h"

#include <android/log.h>

#include "jni/JniCache.h"

namespace qel::jni {

bool clearPendingJavaException(JNIEnv* env) {
  if (!env || !env->ExceptionCheck()) return false;
  env->ExceptionDescribe();
  env->ExceptionClear();
  return true;
}

std::string jstringToString(JNIEnv* env, jstring text) {
  if (!env || !text) return std::string();
  std::string out;
  if (const char* chars = env->GetStringUTFChars(text, nullptr)) {
    out.assign(chars);
    env->ReleaseStringUTFChars(text, chars);
  }
  clearPendingJavaException(env);
  return out;
}

jstring stringToJstring(JNIEnv* env, const std::string& text, bool force) {
  if (!env || (text.empty() && !force)) return nullptr;
  jstring out = env->NewStringUTF(text.c_str());
  clearPendingJavaException(env);
  return out;
}

jbyteArray bytesToJavaByteArray(JNIEnv* env, const void* bytes, size_t length) {
  // jsize is a signed 32-bit count, so a longer buffer is refused rather than cut.
  if (!env || length > static_cast<size_t>(INT32_MAX)) return nullptr;
  jbyteArray array = env->NewByteArray(static_cast<jsize>(length));
  if (!array) {
    clearPendingJavaException(env);
    return nullptr;
  }
  // Null bytes with a length above 0 leave the array zero-filled, as Java creates it.
  if (length > 0 && bytes) {
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(length), static_cast<const jbyte*>(bytes));
  }
  return array;
}

jstring newJavaStringWithCharset(JNIEnv* env, jbyteArray bytes, const char* charsetName) {
  const JniCache& cache = jniCache();
  if (!env || !bytes || !cache.stringClass || !cache.stringInitBytesCharset) return nullptr;
  jstring charset = env->NewStringUTF(charsetName);
  if (!charset) {
    clearPendingJavaException(env);
    return nullptr;
  }
  auto out = static_cast<jstring>(env->NewObject(cache.stringClass, cache.stringInitBytesCharset, bytes, charset));
  env->DeleteLocalRef(charset);
  // A charset name the VM does not know makes the constructor throw, which ends here as null.
  if (clearPendingJavaException(env)) return nullptr;
  return out;
}

namespace {

// Modified UTF-8 as NewStringUTF reads it: no NUL byte, sequences of one to
// three bytes (four-byte forms are written as surrogate pairs there).
bool isModifiedUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c == 0) return false;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
    } else {
      // A lead byte such as F0 starts a four-byte form and sends the whole text down the charset
      // path.
      return false;
    }
    // The sequence has to fit: a lead E2 with one byte after it has end - p = 2 and extra = 2, so
    // it fails before p[2] is read.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += extra + 1;
  }
  return true;
}

}  // namespace

jstring utf8ToJstring(JNIEnv* env, const std::string& text) {
  if (!env) return nullptr;
  // Force is set so that empty text, which passes the check, becomes an empty Java string and not
  // null.
  if (isModifiedUtf8(text)) return stringToJstring(env, text, true);
  jbyteArray bytes = bytesToJavaByteArray(env, text.data(), text.size());
  if (!bytes) return nullptr;
  jstring out = newJavaStringWithCharset(env, bytes, "UTF-8");
  env->DeleteLocalRef(bytes);
  return out;
}

bool registerNativeMethods(JNIEnv* env, const char* classPath, const JNINativeMethod* methods, int count) {
  jclass cls = env->FindClass(classPath);
  if (!cls) {
    clearPendingJavaException(env);
    __android_log_print(ANDROID_LOG_ERROR, kJniLogTag, "class %s not found", classPath);
    return false;
  }
  const jint result = env->RegisterNatives(cls, methods, count);
  // Released before the result is tested, so both outcomes free the class reference.
  env->DeleteLocalRef(cls);
  if (result != JNI_OK) {
    clearPendingJavaException(env);
    __android_log_print(ANDROID_LOG_ERROR, kJniLogTag, "RegisterNatives of %s failed", classPath);
    return false;
  }
  return true;
}

}  // namespace qel::jni
