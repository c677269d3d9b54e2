/*
 * Keeps the addresses of live views and map clients behind one mutex, so a pointer coming back
 * from Java can be checked before it is dereferenced. addView hands out a serial from a counter
 * that only goes up, and isLiveView accepts a pointer only together with that serial. The two free
 * functions at the end turn a Java long into a view pointer by asking viewSerial, and give null
 * when it answers 0.
 */
#include "jni/JniHandleRegistry.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "jni/JniCache.h"
#include "jni/JniUtil.h"

namespace qel::jni {

struct JniHandleRegistry::State {
  mutable std::mutex mutex;
  // Starts at 1, which leaves 0 free as the "not alive" answer of viewSerial.
  uint64_t nextSerial = 1;
  std::unordered_map<void*, uint64_t> views;
  std::unordered_set<const void*> mapClients;
};

JniHandleRegistry& JniHandleRegistry::instance() {
  static JniHandleRegistry registry;
  return registry;
}

JniHandleRegistry::State& JniHandleRegistry::state() const {
  static State& s = *new State();  // outlives the exit handlers: engine threads may still look handles up
  return s;
}

uint64_t JniHandleRegistry::addView(void* view) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  const uint64_t serial = s.nextSerial++;
  // Adding an address again overwrites its entry: if it held serial 1 and now gets 2,
  // isLiveView(view, 1) turns false.
  s.views[view] = serial;
  return serial;
}

void JniHandleRegistry::removeView(void* view) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.views.erase(view);
}

void JniHandleRegistry::removeAllViews() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // nextSerial is left as it is, so serials given out earlier do not match views added later.
  s.views.clear();
}

bool JniHandleRegistry::isLiveView(void* view, uint64_t serial) const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.views.find(view);
  return it != s.views.end() && it->second == serial;
}

uint64_t JniHandleRegistry::viewSerial(void* view) const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.views.find(view);
  return it == s.views.end() ? 0 : it->second;
}

void JniHandleRegistry::addMapClient(const void* client) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.mapClients.insert(client);
}

bool JniHandleRegistry::removeMapClient(const void* client) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.mapClients.erase(client) > 0;
}

bool JniHandleRegistry::isLiveMapClient(const void* client) const {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.mapClients.count(client) > 0;
}

void* liveMapEngineView(JNIEnv* env, jobject mapEngine) {
  void* view = nativePointerField<void>(env, mapEngine, jniCache().mapEngineNativeView);
  return view && JniHandleRegistry::instance().viewSerial(view) != 0 ? view : nullptr;
}

void* liveViewHandle(jlong handle) {
  void* view = reinterpret_cast<void*>(static_cast<intptr_t>(handle));
  return view && JniHandleRegistry::instance().viewSerial(view) != 0 ? view : nullptr;
}

}  // namespace qel::jni
