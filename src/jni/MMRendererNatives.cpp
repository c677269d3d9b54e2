// Natives of com/hux/zarn/qel/map/QELMMRenderer: the map-matching debug
// overlay of the view whose handle the object keeps in mNativeView. Records
// arrive in longitude and latitude and go on in map metres.
#include <algorithm>
#include <cmath>
#include <vector>

#include "jni/JniCache.h"
#include "jni/JniHandleRegistry.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "qel/QELScreenAPI.h"
#include "qel/QELUtilAPI.h"

namespace qel::jni {
namespace {

// The field is read on each call and nothing is kept, so a native works with the handle the object
// holds at that moment. Gives null without an environment or object; the natives that add records
// test for null before they read any field.
void* view(JNIEnv* env, jobject thiz) {
  return env && thiz ? liveViewHandle(env->GetLongField(thiz, jniCache().mmRendererNativeView)) : nullptr;
}

// A QELMapPoint in map metres; false for a null point.
bool metres(JNIEnv* env, jobject point, Vector2<double>& out) {
  if (!point) return false;
  const JniCache& c = jniCache();
  return QELMap_Util_LonLatToMeters(env->GetDoubleField(point, c.mapPointX), env->GetDoubleField(point, c.mapPointY),
                                    out.x, out.y);
}

// Frees the point's local reference on return, so long vertex and link lists do not fill the local
// reference table.
bool pointField(JNIEnv* env, jobject object, jfieldID field, Vector2<double>& out) {
  LocalRef point(env, env->GetObjectField(object, field));
  return metres(env, point.get(), out);
}

// Both corners in metres, ordered so that width and height are not negative;
// false when the bounds or a corner is null.
bool bounds(JNIEnv* env, jobject lonLatBounds, Rect<double>& out) {
  if (!lonLatBounds) return false;
  const JniCache& c = jniCache();
  Vector2<double> a, b;
  if (!pointField(env, lonLatBounds, c.lonLatBoundsSouthwest, a) ||
      !pointField(env, lonLatBounds, c.lonLatBoundsNortheast, b)) {
    return false;
  }
  // The corners are sorted after conversion: (300, 50) and (100, 80) give origin (100, 50), width
  // 200 and height 30, whichever of the two is named southwest.
  out = Rect<double>(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
  return true;
}

bool boundsField(JNIEnv* env, jobject object, jfieldID field, Rect<double>& out) {
  LocalRef value(env, env->GetObjectField(object, field));
  return bounds(env, value.get(), out);
}

// A record with a null member is taken as absent.
bool mmrPoint(JNIEnv* env, jobject record, MMR_Point& out) {
  if (!record) return false;
  const JniCache& c = jniCache();
  // Only the position can be missing, so it is read first and decides whether the record counts.
  if (!pointField(env, record, c.mmrPointPos, out.pos)) return false;
  out.angle = env->GetFloatField(record, c.mmrPointAngle);
  out.radius = static_cast<uint32_t>(env->GetIntField(record, c.mmrPointRadius));
  out.colorType = static_cast<uint32_t>(env->GetIntField(record, c.mmrPointColorType));
  out.valid = env->GetBooleanField(record, c.mmrPointValid) != JNI_FALSE ? 1 : 0;
  return true;
}

// The elements of a java.util.List, each handed to visit with its local
// reference deleted afterwards; a null list has none.
template <typename F>
void forEachElement(JNIEnv* env, jobject list, F&& visit) {
  if (!list) return;
  const JniCache& c = jniCache();
  // The size is read once. If the list shrinks meanwhile, get throws and the walk ends with the
  // elements visited so far.
  const jint n = env->CallIntMethod(list, c.listSize);
  if (clearPendingJavaException(env)) return;
  for (jint i = 0; i < n; ++i) {
    LocalRef element(env, env->CallObjectMethod(list, c.listGet, i));
    // Tested before visit runs, because visit makes JNI calls of its own, which are not allowed
    // while an exception is pending. An element may still be null, and visit has to cope with
    // that.
    if (clearPendingJavaException(env)) return;
    visit(element.get());
  }
}

// One link's vertices are kept beside the links so their addresses stay valid.
struct NetworkRecord {
  // Points into links, whose entries point into vertices. The record must therefore stay alive,
  // and its vectors unchanged, for as long as network is in use.
  MMR_Network network;
  std::vector<MMR_Link> links;
  std::vector<std::vector<double>> vertices;
};

// Works in two passes: the first reads the Java lists into the vectors, the second sets the
// pointers between them. The record must not be null. A network without an extent is refused as a
// whole, while a bad link or vertex is only left out.
bool mmrNetwork(JNIEnv* env, jobject record, NetworkRecord& out) {
  const JniCache& c = jniCache();
  if (!boundsField(env, record, c.mmrNetworkExtent, out.network.extent)) return false;
  out.network.id = static_cast<uint32_t>(env->GetIntField(record, c.mmrNetworkId));
  LocalRef links(env, env->GetObjectField(record, c.mmrNetworkLinks));
  forEachElement(env, links.get(), [&](jobject link) {
    MMR_Link made;
    // Returns from the lambda only, so this link is skipped and the walk goes on with the next.
    if (!link || !boundsField(env, link, c.mmrLinkExtent, made.extent)) return;
    made.id = static_cast<uint32_t>(env->GetIntField(link, c.mmrLinkId));
    made.colorType = static_cast<uint32_t>(env->GetIntField(link, c.mmrLinkColorType));
    std::vector<double> points;
    LocalRef vertices(env, env->GetObjectField(link, c.mmrLinkVertices));
    forEachElement(env, vertices.get(), [&](jobject vertex) {
      Vector2<double> p;
      if (!metres(env, vertex, p)) return;
      // Vertices are stored flat as x, y, x, y.
      points.push_back(p.x);
      points.push_back(p.y);
    });
    // Both vectors grow together and only for accepted links, so vertices[i] belongs to links[i].
    out.vertices.push_back(std::move(points));
    out.links.push_back(made);
  });
  // Pointers are set only now, because push_back may move the elements while the vectors still
  // grow. Three vertices are six doubles, so vertexCount is 6 / 2 = 3; a link without vertices
  // gets null and 0.
  for (size_t i = 0; i < out.links.size(); ++i) {
    out.links[i].vertices = out.vertices[i].empty() ? nullptr : out.vertices[i].data();
    out.links[i].vertexCount = static_cast<uint32_t>(out.vertices[i].size() / 2);
  }
  out.network.links = out.links.empty() ? nullptr : out.links.data();
  out.network.linkCount = static_cast<uint32_t>(out.links.size());
  return true;
}

void setDrawMMStatus(JNIEnv* env, jobject thiz, jboolean on) {
  QELMap_MMRenderer_SetDrawMMStatus(view(env, thiz), on != JNI_FALSE);
}

void addMMData(JNIEnv* env, jobject thiz, jobject first, jobject second) {
  void* v = view(env, thiz);
  MMR_Point a, b;
  // The two points count as a pair: if either is absent, nothing is added.
  if (!v || !mmrPoint(env, first, a) || !mmrPoint(env, second, b)) return;
  QELMap_MMRenderer_AddMMData(v, a, b);
}

void clearMMData(JNIEnv* env, jobject thiz) { QELMap_MMRenderer_ClearMMData(view(env, thiz)); }

void addNetworkData(JNIEnv* env, jobject thiz, jobject network) {
  // Filling the record's vectors can throw on allocation failure, and the guard then drops the
  // network.
  guardNative([&] {
    void* v = view(env, thiz);
    if (!v || !network) return;
    NetworkRecord record;
    if (!mmrNetwork(env, network, record)) return;
    // The pointers inside record.network are valid only until this body returns, when the record
    // is destroyed.
    QELMap_MMRenderer_AddNetworkData(v, record.network);
  });
}

void removeNetworkData(JNIEnv* env, jobject thiz, jint id) {
  // Java's signed id keeps its bits as an unsigned one, so -1 becomes 4294967295. mmrNetwork
  // converts ids in the same way, so both sides agree on the value.
  QELMap_MMRenderer_RemoveNetworkData(view(env, thiz), static_cast<unsigned int>(id));
}

void updateLinkColor(JNIEnv* env, jobject thiz, jint networkId, jint linkId, jint colorType) {
  QELMap_MMRenderer_UpdateLinkColor(view(env, thiz), static_cast<unsigned int>(networkId),
                                    static_cast<unsigned int>(linkId), static_cast<unsigned int>(colorType));
}

void addRectData(JNIEnv* env, jobject thiz, jobject record) {
  void* v = view(env, thiz);
  if (!v || !record) return;
  const JniCache& c = jniCache();
  MMR_Rect rect;
  // A rectangle without complete bounds is dropped before its other fields are read.
  if (!boundsField(env, record, c.mmrRectRect, rect.rect)) return;
  rect.colorType = static_cast<uint32_t>(env->GetIntField(record, c.mmrRectColorType));
  rect.valid = env->GetBooleanField(record, c.mmrRectValid) != JNI_FALSE ? 1 : 0;
  QELMap_MMRenderer_AddRectData(v, rect);
}

void clearRectData(JNIEnv* env, jobject thiz) { QELMap_MMRenderer_ClearRectData(view(env, thiz)); }

// The macro takes the Java name from the C++ function name, so renaming a function here means
// renaming the Java native as well.
const JNINativeMethod kMethods[] = {
    QEL_JNI_NATIVE(setDrawMMStatus, "(Z)V"),
    QEL_JNI_NATIVE(addMMData,
                   "(Lcom/hux/zarn/qel/map/QELMMRenderer$MMR_Point;Lcom/hux/zarn/qel/map/QELMMRenderer$MMR_Point;)V"),
    QEL_JNI_NATIVE(clearMMData, "()V"),
    QEL_JNI_NATIVE(addNetworkData, "(Lcom/hux/zarn/qel/map/QELMMRenderer$MMR_Network;)V"),
    QEL_JNI_NATIVE(removeNetworkData, "(I)V"),
    QEL_JNI_NATIVE(updateLinkColor, "(III)V"),
    QEL_JNI_NATIVE(addRectData, "(Lcom/hux/zarn/qel/map/QELMMRenderer$MMR_Rect;)V"),
    QEL_JNI_NATIVE(clearRectData, "()V"),
};

}  // namespace

NativeTable mmRendererNatives() {
  // kMethods has static storage, so the pointer in the returned table stays valid after the call.
  return {"com/hux/zarn/qel/map/QELMMRenderer", kMethods, static_cast<int>(sizeof kMethods / sizeof kMethods[0])};
}

}  // namespace qel::jni
