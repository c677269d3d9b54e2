// Java mirrors of native configuration objects. Each mirror that stands for a
// native object owns a heap-held shared pointer to it in its mNativeClass.
#pragma once

#include <jni.h>

#include <memory>

namespace qel {
class ConfigurationData;
}

namespace qel::jni {

// The shared pointer held by a mirror's mNativeClass field; null for none.
template <typename T>
std::shared_ptr<T>* sharedHandle(JNIEnv* env, jobject object, jfieldID field) {
  if (!env || !object || !field) return nullptr;
  return reinterpret_cast<std::shared_ptr<T>*>(static_cast<intptr_t>(env->GetLongField(object, field)));
}

// A Java ConfigurationData with its packages, layers and styles; null when the
// data is empty or a Java object could not be made.
jobject newJavaConfigurationData(JNIEnv* env, const std::shared_ptr<ConfigurationData>& data);

}  // namespace qel::jni
