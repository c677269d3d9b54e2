// Small JNI helpers shared by every native.
#pragma once

#include <jni.h>

#include <cstddef>
#include <string>

namespace qel::jni {

// Tag of the JNI layer's own log lines.
constexpr const char* kJniLogTag = "QELEngine_jni";

// Writes a pending Java exception with its stack to the log and clears it;
// true when there was one.
bool clearPendingJavaException(JNIEnv* env);
// The modified UTF-8 bytes of a Java string; a null reference gives "".
std::string jstringToString(JNIEnv* env, jstring text);
// An empty text gives a null reference unless force is set.
jstring stringToJstring(JNIEnv* env, const std::string& text, bool force);
jbyteArray bytesToJavaByteArray(JNIEnv* env, const void* bytes, size_t length);
// A Java string decoded from the bytes with the named charset ("euc-kr").
jstring newJavaStringWithCharset(JNIEnv* env, jbyteArray bytes, const char* charsetName);
// A Java string of UTF-8 text: NewStringUTF when the bytes are valid modified
// UTF-8, otherwise decoded by the UTF-8 charset (invalid bytes become U+FFFD).
jstring utf8ToJstring(JNIEnv* env, const std::string& text);
// FindClass, RegisterNatives, DeleteLocalRef; false (logged) when either fails.
bool registerNativeMethods(JNIEnv* env, const char* classPath, const JNINativeMethod* methods, int count);

// Runs a native's body so that no C++ exception reaches the VM; an exception
// (an allocation failure) gives the fallback.
template <typename R, typename F>
R guardNative(R fallback, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return fallback;
  }
}
template <typename F>
void guardNative(F&& body) noexcept {
  try {
    body();
  } catch (...) {
    // Nothing was changed that the caller could see half done.
  }
}

// Java long fields that hold native pointers.
template <typename T>
T* nativePointerField(JNIEnv* env, jobject object, jfieldID field) {
  if (!env || !object || !field) return nullptr;
  return reinterpret_cast<T*>(static_cast<intptr_t>(env->GetLongField(object, field)));
}
inline void setNativePointerField(JNIEnv* env, jobject object, jfieldID field, const void* pointer) {
  if (env && object && field) env->SetLongField(object, field, static_cast<jlong>(reinterpret_cast<intptr_t>(pointer)));
}

// Modified UTF-8 characters of a Java string for the length of one call;
// null for a null string.
class Utf8Chars {
 public:
  Utf8Chars(JNIEnv* env, jstring text) : mEnv(env), mText(text) {
    if (text) mChars = env->GetStringUTFChars(text, nullptr);
    if (!mChars) clearPendingJavaException(env);
  }
  ~Utf8Chars() {
    if (mChars) mEnv->ReleaseStringUTFChars(mText, mChars);
  }
  Utf8Chars(const Utf8Chars&) = delete;
  Utf8Chars& operator=(const Utf8Chars&) = delete;
  const char* get() const { return mChars; }

 private:
  JNIEnv* mEnv;
  jstring mText;
  const char* mChars = nullptr;
};

// Deletes a local reference when the scope ends.
class LocalRef {
 public:
  LocalRef(JNIEnv* env, jobject ref) : mEnv(env), mRef(ref) {}
  ~LocalRef() {
    if (mEnv && mRef) mEnv->DeleteLocalRef(mRef);
  }
  LocalRef(const LocalRef&) = delete;
  LocalRef& operator=(const LocalRef&) = delete;
  jobject get() const { return mRef; }
  explicit operator bool() const { return mRef != nullptr; }

 private:
  JNIEnv* mEnv;
  jobject mRef;
};

}  // namespace qel::jni
