// Natives of com/hux/zarn/qel/map/MapRenderer: the GL life cycle and frames of
// one view, and the renderer client that asks Java for frames.
#include <memory>
#include <mutex>
#include <vector>

#include "jni/AndroidMapRenderer.h"
#include "jni/JniCache.h"
#include "jni/JniHandleRegistry.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "qel/QELMapAPI.h"
#include "qel/QELScreenAPI.h"

namespace qel::jni {
namespace {

// A finalized renderer is kept until the process ends: an engine thread that
// read the view's client just before it was replaced may still call it, also
// while the exit handlers run.
std::mutex& gRetiredMutex = *new std::mutex();
// Guarded by gRetiredMutex. Entries are only ever added, one for each nativeFinalize that finds a
// renderer.
std::vector<std::unique_ptr<AndroidMapRenderer>>& gRetired = *new std::vector<std::unique_ptr<AndroidMapRenderer>>();

// Null before nativeInitialize and again after nativeFinalize.
AndroidMapRenderer* renderer(JNIEnv* env, jobject thiz) {
  return nativePointerField<AndroidMapRenderer>(env, thiz, jniCache().mapRendererNativePtr);
}

// Folds two cases into one null: no renderer, or a renderer whose view is gone. Callers need a
// single test.
void* liveView(JNIEnv* env, jobject thiz) {
  AndroidMapRenderer* r = renderer(env, thiz);
  return r ? r->liveView() : nullptr;
}

jboolean toJ(bool b) { return b ? JNI_TRUE : JNI_FALSE; }

void nativeFinalize(JNIEnv* env, jobject thiz);

// Ties a new renderer to the engine's view, or to no view if the handle is null or unregistered.
void nativeInitialize(JNIEnv* env, jobject thiz, jobject engine) {
  if (!engine) return;
  // An earlier renderer is retired first; otherwise overwriting the field would lose its pointer
  // while the view could still call it.
  if (renderer(env, thiz)) nativeFinalize(env, thiz);
  void* view = nativePointerField<void>(env, engine, jniCache().mapEngineNativeView);
  // The serial travels with the pointer because a later view can be given the same address. 0
  // marks a view the registry does not know.
  const uint64_t serial = view ? JniHandleRegistry::instance().viewSerial(view) : 0;
  guardNative([&] {
    auto made = std::make_unique<AndroidMapRenderer>(env, thiz, serial ? view : nullptr, serial);
    if (void* v = made->liveView()) QELMap_SetRendererClient(v, made.get());
    // Ownership passes from the unique_ptr to the Java field here, until nativeFinalize takes it
    // back.
    setNativePointerField(env, thiz, jniCache().mapRendererNativePtr, made.release());
  });
}

// Detaches the renderer from the view before releasing it, so new engine calls no longer reach it.
// With the field cleared, a second call returns at once.
void nativeFinalize(JNIEnv* env, jobject thiz) {
  AndroidMapRenderer* r = renderer(env, thiz);
  if (!r) return;
  if (void* v = r->liveView()) QELMap_SetRendererClient(v, nullptr);
  r->release();
  setNativePointerField(env, thiz, jniCache().mapRendererNativePtr, nullptr);
  std::lock_guard<std::mutex> lock(gRetiredMutex);
  // If the vector cannot grow, r stays allocated without an owner, so a late caller still finds
  // the object.
  guardNative([&] { gRetired.emplace_back(r); });
}

jboolean nativeRenderScene(JNIEnv* env, jobject thiz) {
  AndroidMapRenderer* r = renderer(env, thiz);
  if (!r) return JNI_TRUE;
  // Cleared before drawing, so a frame requested while this one is being drawn is not wiped out.
  r->clearFrameRequested();
  if (void* v = r->liveView()) {
    QELMap_RenderScene(v);
    QELScreen_Render(v);
  }
  return JNI_TRUE;
}

jboolean nativeInitRenderValues(JNIEnv* env, jobject thiz, jfloat a, jfloat b, jfloat c) {
  void* v = liveView(env, thiz);
  return v ? toJ(QELMap_InitRenderValues(v, a, b, c)) : JNI_FALSE;
}

jboolean nativeTranslateRender(JNIEnv* env, jobject thiz, jfloat a, jfloat b, jfloat c, jfloat d) {
  void* v = liveView(env, thiz);
  return v ? toJ(QELMap_TranslateRender(v, a, b, c, d)) : JNI_FALSE;
}

jboolean nativeScaleRender(JNIEnv* env, jobject thiz, jfloat scale, jfloat px, jfloat py) {
  void* v = liveView(env, thiz);
  return v ? toJ(QELMap_ScaleRender(v, scale, px, py)) : JNI_FALSE;
}

jboolean nativeRotateRender(JNIEnv* env, jobject thiz, jfloat a, jfloat b, jfloat c) {
  void* v = liveView(env, thiz);
  return v ? toJ(QELMap_RotateRender(v, a, b, c)) : JNI_FALSE;
}

jboolean nativeTiltRender(JNIEnv* env, jobject thiz, jfloat tilt) {
  void* v = liveView(env, thiz);
  return v ? toJ(QELMap_TiltRender(v, tilt)) : JNI_FALSE;
}

jboolean nativeInitGL(JNIEnv* env, jobject thiz) {
  AndroidMapRenderer* r = renderer(env, thiz);
  if (!r) return JNI_FALSE;
  r->clearFrameRequested();
  void* v = r->liveView();
  return v ? toJ(QELMap_InitGL(v)) : JNI_FALSE;
}

// Needs a live view, so it has to run before nativeDestroyViewHandle and nativeFinalize; after
// either one it returns false and releases nothing.
jboolean nativeReleaseGL(JNIEnv* env, jobject thiz) {
  void* v = liveView(env, thiz);
  return v ? toJ(QELMap_ReleaseGL(v)) : JNI_FALSE;
}

// Keeps the low 16 bits as unsigned: 1080 stays 1080 but 65536 becomes 0, so sizes must lie
// between 0 and 65535.
jboolean nativeSetScreenSize(JNIEnv* env, jobject thiz, jint width, jint height) {
  void* v = liveView(env, thiz);
  if (!v) return JNI_FALSE;
  return toJ(QELMap_SetScreenSize(v, static_cast<unsigned short>(width & 0xFFFF),
                                  static_cast<unsigned short>(height & 0xFFFF)));
}

// As in any JNI table, a changed parameter list must be changed in the signature and in the Java
// class too.
const JNINativeMethod kMethods[] = {
    QEL_JNI_NATIVE(nativeInitialize, "(Lcom/hux/zarn/qel/map/MapEngine;)V"),
    QEL_JNI_NATIVE(nativeFinalize, "()V"),
    QEL_JNI_NATIVE(nativeRenderScene, "()Z"),
    QEL_JNI_NATIVE(nativeInitRenderValues, "(FFF)Z"),
    QEL_JNI_NATIVE(nativeTranslateRender, "(FFFF)Z"),
    QEL_JNI_NATIVE(nativeScaleRender, "(FFF)Z"),
    QEL_JNI_NATIVE(nativeRotateRender, "(FFF)Z"),
    QEL_JNI_NATIVE(nativeTiltRender, "(F)Z"),
    QEL_JNI_NATIVE(nativeInitGL, "()Z"),
    QEL_JNI_NATIVE(nativeReleaseGL, "()Z"),
    QEL_JNI_NATIVE(nativeSetScreenSize, "(II)Z"),
};

}  // namespace

NativeTable mapRendererNatives() {
  return {"com/hux/zarn/qel/map/MapRenderer", kMethods, static_cast<int>(sizeof kMethods / sizeof kMethods[0])};
}

}  // namespace qel::jni
