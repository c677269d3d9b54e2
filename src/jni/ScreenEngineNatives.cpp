// Natives of com/hux/zarn/qel/screen/ScreenEngine: Android bitmaps placed at
// screen rectangles of the map view of a MapEngine.
#include "jni/BitmapImage.h"
#include "jni/JniHandleRegistry.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "qel/QELScreenAPI.h"

namespace qel::jni {
namespace {

// Each int cut to its low 16 bits.
Rect<short> rectOf(jint x, jint y, jint width, jint height) {
  // The mask keeps 16 bits and the cast reads them as signed: 70000 becomes 4464 and 40000 becomes
  // -25536.
  auto cut = [](jint v) { return static_cast<short>(v & 0xFFFF); };
  return Rect<short>(cut(x), cut(y), cut(width), cut(height));
}

// The screen functions own an image once they accept it (they free one that no
// item takes); an image they refuse (false) is still ours and freed here.
void nativeAdd(JNIEnv* env, jobject, jobject engine, jint id, jint x, jint y, jint width, jint height,
               jobject bitmap) {
  guardNative([&] {
    // The view is looked up before the bitmap is converted, so an engine without one costs no
    // conversion.
    void* view = liveMapEngineView(env, engine);
    if (!view) return;
    OwnedImage image = bitmapToImage(env, bitmap);
    if (!image) return;
    // get() only lends the pointer; release() gives it up after a true result. Releasing before
    // the call would leak an image that is refused.
    if (QELScreen_Add(view, static_cast<unsigned int>(id), rectOf(x, y, width, height), image.get()))
      static_cast<void>(image.release());
  });
}

void nativeUpdateRect(JNIEnv* env, jobject, jobject engine, jint id, jint x, jint y, jint width, jint height) {
  // This overload takes a rectangle and no image, so there is no ownership to settle. The
  // coordinates get the same 16-bit cut as in nativeAdd.
  QELScreen_Update(liveMapEngineView(env, engine), static_cast<unsigned int>(id), rectOf(x, y, width, height));
}

void nativeUpdateImage(JNIEnv* env, jobject, jobject engine, jint id, jobject bitmap) {
  guardNative([&] {
    void* view = liveMapEngineView(env, engine);
    if (!view) return;
    OwnedImage image = bitmapToImage(env, bitmap);
    if (!image) return;
    // Same hand-over as in nativeAdd: the image leaves our hands only on true, and otherwise dies
    // with the local owner.
    if (QELScreen_Update(view, static_cast<unsigned int>(id), image.get())) static_cast<void>(image.release());
  });
}

void nativeSetVisible(JNIEnv* env, jobject, jobject engine, jint id, jboolean visible) {
  // The signed Java id is reinterpreted as unsigned, so -1 becomes 4294967295. The natives that
  // take an id all convert it this way, so one Java id keeps naming the same item.
  QELScreen_SetVisible(liveMapEngineView(env, engine), static_cast<unsigned int>(id), visible != JNI_FALSE);
}

void nativeSetTouchable(JNIEnv* env, jobject, jobject engine, jint id, jboolean touchable) {
  QELScreen_SetTouchable(liveMapEngineView(env, engine), static_cast<unsigned int>(id), touchable != JNI_FALSE);
}

void nativeRemove(JNIEnv* env, jobject, jobject engine, jint id) {
  QELScreen_Remove(liveMapEngineView(env, engine), static_cast<unsigned int>(id));
}

void nativeRemoveAll(JNIEnv* env, jobject, jobject engine) { QELScreen_RemoveAll(liveMapEngineView(env, engine)); }

// The Java class overloads nativeUpdate, and the VM tells the two entries apart by signature
// alone. Each string must therefore match its function's parameters: IIIII after the engine is id,
// x, y, width and height.
const JNINativeMethod kMethods[] = {
    {const_cast<char*>("nativeAdd"),
     const_cast<char*>("(Lcom/hux/zarn/qel/map/MapEngine;IIIIILandroid/graphics/Bitmap;)V"),
     reinterpret_cast<void*>(&nativeAdd)},
    {const_cast<char*>("nativeUpdate"), const_cast<char*>("(Lcom/hux/zarn/qel/map/MapEngine;IIIII)V"),
     reinterpret_cast<void*>(&nativeUpdateRect)},
    {const_cast<char*>("nativeUpdate"), const_cast<char*>("(Lcom/hux/zarn/qel/map/MapEngine;ILandroid/graphics/Bitmap;)V"),
     reinterpret_cast<void*>(&nativeUpdateImage)},
    QEL_JNI_NATIVE(nativeSetVisible, "(Lcom/hux/zarn/qel/map/MapEngine;IZ)V"),
    QEL_JNI_NATIVE(nativeSetTouchable, "(Lcom/hux/zarn/qel/map/MapEngine;IZ)V"),
    QEL_JNI_NATIVE(nativeRemove, "(Lcom/hux/zarn/qel/map/MapEngine;I)V"),
    QEL_JNI_NATIVE(nativeRemoveAll, "(Lcom/hux/zarn/qel/map/MapEngine;)V"),
};

}  // namespace

// The count comes from the array itself, so a new row needs no other edit. The table has static
// storage, so the returned pointer stays valid.
NativeTable screenEngineNatives() {
  return {"com/hux/zarn/qel/screen/ScreenEngine", kMethods, static_cast<int>(sizeof kMethods / sizeof kMethods[0])};
}

}  // namespace qel::jni
