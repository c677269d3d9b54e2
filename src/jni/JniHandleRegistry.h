// The native objects that Java holds by raw pointer and that the natives must
// not touch once destroyed: live view handles (with a serial number, so that a
// new view at a reused address is not taken for the old one) and live map
// clients.
#pragma once

#include <jni.h>

#include <cstdint>

namespace qel::jni {

class JniHandleRegistry {
 public:
  static JniHandleRegistry& instance();

  // The serial number given to the view (never 0).
  uint64_t addView(void* view);
  void removeView(void* view);
  // Every view: the engine has stopped and the views must not be used again.
  void removeAllViews();
  // True when the view is alive and carries that serial number.
  bool isLiveView(void* view, uint64_t serial) const;
  // The serial number of a live view; 0 for one that is not alive.
  uint64_t viewSerial(void* view) const;

  void addMapClient(const void* client);
  // True when the client was live (and is now removed).
  bool removeMapClient(const void* client);
  bool isLiveMapClient(const void* client) const;

 private:
  JniHandleRegistry() = default;
  struct State;
  State& state() const;
};

// The view handle of a Java MapEngine (its mNativeView) while that view is
// alive; null for none, a destroyed view, or after the engine stopped.
void* liveMapEngineView(JNIEnv* env, jobject mapEngine);
// A view handle that Java passes or keeps as a long, while that view is alive.
void* liveViewHandle(jlong handle);

}  // namespace qel::jni
