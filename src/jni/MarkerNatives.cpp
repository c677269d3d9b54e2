// Natives of com/hux/zarn/qel/map/marker/QELMarkerManager: each reads a Java
// marker's data object into the public record of its kind, adds the marker
// and keeps the handle in the marker's mNativeClass. Missing members, lists
// over 65,535 entries and null list elements refuse the add; every temporary
// is released on every path.
#include <jni.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jni/JniCache.h"
#include "jni/JniHandleRegistry.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "jni/MarkerJni.h"
#include "qel/QELMarkerAPI.h"

namespace qel::jni {
namespace {

// The Java marker objects whose add is under way. A marker object owns at
// most one marker: an add claims the object here (refused while it has a
// handle or another thread is adding it) and gives the claim back once it has
// stored its handle or failed.
class AddClaims {
 public:
  // Both tests and the insert run under one lock, so two threads adding the same object can't both
  // pass. If A has claimed it, B reads handle 0 but finds A's entry and gets false. Once A has
  // finished with success, B finds a non-zero handle instead. This works because finishAdd stores
  // the handle while A's AddTarget is still alive, before the entry leaves the list.
  static bool claim(JNIEnv* env, jobject marker) {
    std::lock_guard<std::mutex> lock(mutex());
    if (env->GetLongField(marker, markerCache().baseNativeClass) != 0) return false;
    // JNI can give one object several different references, so comparing jobject values would miss
    // a match; IsSameObject compares the objects themselves.
    for (jobject other : inFlight()) {
      if (env->IsSameObject(other, marker)) return false;
    }
    // A local reference is valid only in the thread and native call that received it, while this
    // list is scanned by other threads, so it has to hold a global one. NewGlobalRef gives null
    // when memory runs out; the claim is then refused and the list is unchanged.
    jobject global = env->NewGlobalRef(marker);
    if (global == nullptr) return false;
    inFlight().push_back(global);
    return true;
  }
  // Finds the entry by object identity, because the caller passes its own local reference and the
  // list holds the global one. Call it only for a claim that succeeded: for a refused object it
  // would drop the entry of the thread that does hold the claim.
  static void release(JNIEnv* env, jobject marker) {
    std::lock_guard<std::mutex> lock(mutex());
    auto& list = inFlight();
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (env->IsSameObject(*it, marker)) {
        // The global reference goes first, since after the erase nothing would point to it and it
        // would keep the Java object alive. The erase also invalidates the iterator, which is why
        // the loop ends here; claim lets in one entry per object, so there is no second one to
        // look for.
        env->DeleteGlobalRef(*it);
        list.erase(it);
        return;
      }
    }
  }

 private:
  // Neither is destroyed by the exit handlers.
  static std::mutex& mutex() {
    // The static is a reference to a heap object set up once, on first use, so a thread still
    // inside an add while the process exits can lock it.
    static std::mutex& m = *new std::mutex();
    return m;
  }
  // Guarded by mutex(): claim and release both take the lock before they call this and keep it
  // while they use the reference. The list owns the global references in it.
  static std::vector<jobject>& inFlight() {
    static std::vector<jobject>& list = *new std::vector<jobject>();
    return list;
  }
};

// What every add starts from: the live view and the marker's data object.
// Holds the marker object's claim until the add has ended.
struct AddTarget {
  // Has to be spelled out, because declaring the deleted copy constructor removes the implicit
  // default one. Copying is barred since two copies would both give back the same claim.
  AddTarget() = default;
  AddTarget(const AddTarget&) = delete;
  AddTarget& operator=(const AddTarget&) = delete;
  // A null claimed means beginAdd stopped before it got the claim, so there is nothing to give
  // back. Each add declares its AddTarget first in the lambda, so this runs after the other locals
  // are gone and after finishAdd has stored the handle.
  ~AddTarget() {
    if (claimed != nullptr) AddClaims::release(env, claimed);
  }

  void* view = nullptr;
  // Empty until beginAdd has claimed the marker, so the adds dereference it only after beginAdd
  // has returned true.
  std::unique_ptr<LocalRef> data;
  // Kept for the destructor. A JNIEnv belongs to one thread, so an AddTarget must stay on the
  // stack of the native call that filled it.
  JNIEnv* env = nullptr;
  // Borrowed from the native's own argument, which stays valid until the native returns; the owned
  // global reference is the one in the claim list.
  jobject claimed = nullptr;
};

// Checks the marker, then the view, then claims the object, and reads its data last. A false
// result can leave the claim already held in target, so callers just return and let the destructor
// give it back.
bool beginAdd(JNIEnv* env, jobject map, jobject marker, AddTarget& target) {
  if (marker == nullptr) return false;
  target.view = liveMapEngineView(env, map);
  if (target.view == nullptr) return false;
  const MarkerJniCache& m = markerCache();
  if (!AddClaims::claim(env, marker)) return false;
  target.env = env;
  // Recorded before make_unique allocates, so that an exception unwinding from there still
  // releases the claim. It is set only after claim has succeeded, which keeps the destructor away
  // from another thread's entry.
  target.claimed = marker;
  target.data = std::make_unique<LocalRef>(env, env->GetObjectField(marker, m.baseData));
  // A marker whose data field is null is refused here, with the claim already taken; the caller's
  // AddTarget releases it.
  return static_cast<bool>(*target.data);
}

// Fills the part that the option records of all marker kinds share through QELMarkerOptions. The
// two view levels keep only their low 8 bits, so they have to lie in 0 to 255: 18 stays 18, but
// 300 would arrive as 44 and -1 as 255.
void readHeader(JNIEnv* env, jobject data, QELMarkerOptions& o) {
  const MarkerJniCache& m = markerCache();
  o.touchable = env->GetBooleanField(data, m.headerTouchable) != JNI_FALSE;
  o.visible = env->GetBooleanField(data, m.headerVisible) != JNI_FALSE;
  o.showPriority = env->GetFloatField(data, m.headerShowPriority);
  o.renderOrder = env->GetIntField(data, m.headerRenderOrder);
  o.minViewLevel = static_cast<uint8_t>(env->GetIntField(data, m.headerMinLevel));
  o.maxViewLevel = static_cast<uint8_t>(env->GetIntField(data, m.headerMaxLevel));
}

// Stores the handle only for an add that succeeded. After a failure the field is still 0, which is
// what lets claim accept the same object again later. It has to run before the AddTarget ends, or
// another thread could claim the object while its handle still reads 0.
jboolean finishAdd(JNIEnv* env, jobject marker, bool added, void* handle) {
  if (!added) return JNI_FALSE;
  setNativePointerField(env, marker, markerCache().baseNativeClass, handle);
  return JNI_TRUE;
}

// GetObjectField creates a new local reference that the caller owns, so each use wraps the result
// in a LocalRef.
jobject field(JNIEnv* env, jobject object, jfieldID id) { return env->GetObjectField(object, id); }

// The pattern shared by all the adds: begin, read the header, read the kind's own fields, call the
// engine, store the handle. The lambda names its return type because JNI_FALSE is a plain int
// while finishAdd returns jboolean; without it the return types would not agree and the code would
// not compile.
jboolean nativeAddPoint(JNIEnv* env, jclass, jobject map, jobject marker) {
  return guardNative(jboolean(JNI_FALSE), [&]() -> jboolean {
    AddTarget t;
    if (!beginAdd(env, map, marker, t)) return JNI_FALSE;
    const MarkerJniCache& m = markerCache();
    jobject d = t.data->get();
    QELMarkerPointOptions o;
    readHeader(env, d, o);
    LocalRef position(env, field(env, d, m.pointPosition));
    // The required member is converted before the text and the icon, so a marker without a usable
    // position is refused before any bitmap work is done.
    if (!mapPointToMeters(env, position.get(), o.position)) return JNI_FALSE;
    // The LocalRef temporary lives to the end of this statement, long enough for the characters to
    // be copied. The copy needs a name of its own because o.text is a bare pointer into it and has
    // to stay valid until the add call below.
    const std::string text = jstringToString(env, static_cast<jstring>(LocalRef(env, field(env, d, m.pointText)).get()));
    o.text = text.c_str();
    // The Java int is cast without a range check, so the Java constants have to keep the same
    // numbers as PointMarkerRenderType.
    o.renderType = static_cast<PointMarkerRenderType>(env->GetIntField(d, m.pointRenderType));
    LocalRef icon(env, field(env, d, m.pointIcon));
    // image owns the converted pixels and o.icon only borrows them. It is declared at lambda level
    // so that it outlives QELMap_Marker_AddPoint, and it frees the pixels when the lambda returns.
    ConvertedImage image = convertMarkerImage(env, t.view, icon.get());
    o.icon = image.image.get();
    o.reuseIdentifier = image.reuseIdentifier;
    o.fillColor = argbToColor(env->GetIntField(d, m.pointFillColor));
    o.strokeColor = argbToColor(env->GetIntField(d, m.pointStrokeColor));
    o.strokeWidth = env->GetFloatField(d, m.pointStrokeWidth);
    o.fontSize = env->GetFloatField(d, m.pointFontSize);
    o.iconWidth = env->GetFloatField(d, m.pointIconWidth);
    o.iconHeight = env->GetFloatField(d, m.pointIconHeight);
    o.iconAnchorX = env->GetFloatField(d, m.pointIconAnchorX);
    o.iconAnchorY = env->GetFloatField(d, m.pointIconAnchorY);
    o.rotation = env->GetFloatField(d, m.pointRotation);
    o.textOffsetX = env->GetFloatField(d, m.pointTextOffsetX);
    o.textOffsetY = env->GetFloatField(d, m.pointTextOffsetY);
    o.animationEnabled = env->GetBooleanField(d, m.pointAnimationEnabled) != JNI_FALSE;
    o.overlapTestEnabled = env->GetBooleanField(d, m.pointOverlapTestEnabled) != JNI_FALSE;
    o.overlapAllowOption = env->GetIntField(d, m.pointOverlapAllowOption);
    o.coverPoi = env->GetBooleanField(d, m.pointCoverPoi) != JNI_FALSE;
    o.grade = env->GetIntField(d, m.pointGrade);
    o.blockIconScale = env->GetBooleanField(d, m.pointBlockIconScale) != JNI_FALSE;
    o.blockLabelScale = env->GetBooleanField(d, m.pointBlockLabelScale) != JNI_FALSE;
    void* handle = nullptr;
    const bool added = QELMap_Marker_AddPoint(t.view, o, handle);
    return finishAdd(env, marker, added, handle);
  });
}

// The simplest add: apart from the shared steps it copies plain values and lends the engine no
// pointer to local data. The position is converted to meters, while the radius goes through as
// Java gave it.
jboolean nativeAddCircle(JNIEnv* env, jclass, jobject map, jobject marker) {
  return guardNative(jboolean(JNI_FALSE), [&]() -> jboolean {
    AddTarget t;
    if (!beginAdd(env, map, marker, t)) return JNI_FALSE;
    const MarkerJniCache& m = markerCache();
    jobject d = t.data->get();
    QELMarkerCircleOptions o;
    readHeader(env, d, o);
    LocalRef position(env, field(env, d, m.circlePosition));
    if (!mapPointToMeters(env, position.get(), o.position)) return JNI_FALSE;
    o.radius = env->GetFloatField(d, m.circleRadius);
    o.visibleRadius = env->GetBooleanField(d, m.circleVisibleRadius) != JNI_FALSE;
    o.fillColor = argbToColor(env->GetIntField(d, m.circleFillColor));
    o.strokeColor = argbToColor(env->GetIntField(d, m.circleStrokeColor));
    o.strokeWidth = env->GetFloatField(d, m.circleStrokeWidth);
    void* handle = nullptr;
    const bool added = QELMap_Marker_AddCircle(t.view, o, handle);
    return finishAdd(env, marker, added, handle);
  });
}

// The options point into the local points vector and at the converted image, so both are declared
// at lambda level and stay alive until QELMap_Marker_AddPolyline has returned.
jboolean nativeAddPolyline(JNIEnv* env, jclass, jobject map, jobject marker) {
  return guardNative(jboolean(JNI_FALSE), [&]() -> jboolean {
    AddTarget t;
    if (!beginAdd(env, map, marker, t)) return JNI_FALSE;
    const MarkerJniCache& m = markerCache();
    jobject d = t.data->get();
    QELMarkerPolylineOptions o;
    readHeader(env, d, o);
    std::vector<Vector2<double>> points;
    LocalRef list(env, field(env, d, m.polylinePoints));
    // Refuses a list that can't be converted and also one that is empty, so points.data() below
    // has at least one element behind it.
    if (!mapPointList(env, list.get(), points) || points.empty()) return JNI_FALSE;
    o.points = points.data();
    // Loses nothing, because mapPointList has already refused longer lists: 65,535 is the largest
    // value 16 bits hold, and 65,536 would turn into 0. Raising the list limit means widening this
    // count as well.
    o.pointCount = static_cast<uint16_t>(points.size());
    o.fillColor = argbToColor(env->GetIntField(d, m.polylineFillColor));
    o.strokeColor = argbToColor(env->GetIntField(d, m.polylineStrokeColor));
    o.strokeWidth = env->GetFloatField(d, m.polylineStrokeWidth);
    o.lineWidth = env->GetFloatField(d, m.polylineLineWidth);
    // dash has no initial values, so the loop below relies on readFourInts to fill all four
    // entries.
    jint dash[4];
    LocalRef dashArray(env, field(env, d, m.polylineLineDashStyle));
    readFourInts(env, static_cast<jintArray>(dashArray.get()), dash);
    // Each dash value keeps its low 8 bits: 12 stays 12, 260 becomes 4.
    for (int i = 0; i < 4; ++i) o.lineDashStyle[i] = static_cast<uint8_t>(dash[i]);
    LocalRef icon(env, field(env, d, m.polylineIcon));
    ConvertedImage image = convertMarkerImage(env, t.view, icon.get());
    o.image = image.image.get();
    o.reuseIdentifier = image.reuseIdentifier;
    void* handle = nullptr;
    const bool added = QELMap_Marker_AddPolyline(t.view, o, handle);
    return finishAdd(env, marker, added, handle);
  });
}

// Works like the polyline add without dashes and image. Only an empty list is refused here; a list
// of one or two points is passed on to the engine.
jboolean nativeAddPolygon(JNIEnv* env, jclass, jobject map, jobject marker) {
  return guardNative(jboolean(JNI_FALSE), [&]() -> jboolean {
    AddTarget t;
    if (!beginAdd(env, map, marker, t)) return JNI_FALSE;
    const MarkerJniCache& m = markerCache();
    jobject d = t.data->get();
    QELMarkerPolygonOptions o;
    readHeader(env, d, o);
    std::vector<Vector2<double>> points;
    LocalRef list(env, field(env, d, m.polygonPoints));
    if (!mapPointList(env, list.get(), points) || points.empty()) return JNI_FALSE;
    o.points = points.data();
    o.pointCount = static_cast<uint16_t>(points.size());
    o.fillColor = argbToColor(env->GetIntField(d, m.polygonFillColor));
    o.strokeColor = argbToColor(env->GetIntField(d, m.polygonStrokeColor));
    o.strokeWidth = env->GetFloatField(d, m.polygonStrokeWidth);
    void* handle = nullptr;
    const bool added = QELMap_Marker_AddPolygon(t.view, o, handle);
    return finishAdd(env, marker, added, handle);
  });
}

// Reads three lists that belong together and turns them into pointer and count pairs in one
// routeData record. The vectors behind those pointers are in lists, which has to outlive the add
// call.
jboolean nativeAddRouteLine(JNIEnv* env, jclass, jobject map, jobject marker) {
  return guardNative(jboolean(JNI_FALSE), [&]() -> jboolean {
    AddTarget t;
    if (!beginAdd(env, map, marker, t)) return JNI_FALSE;
    const MarkerJniCache& m = markerCache();
    jobject d = t.data->get();
    QELMarkerRouteLineOptions o;
    readHeader(env, d, o);
    RouteLists lists;
    LocalRef points(env, field(env, d, m.routePoints));
    LocalRef links(env, field(env, d, m.routeLinks));
    LocalRef maneuvers(env, field(env, d, m.routeManeuvers));
    // All three lists are taken or none: one that can't be read refuses the whole route line. This
    // check does not single out empty lists, unlike the polyline and polygon adds.
    if (!readRouteLists(env, points.get(), links.get(), maneuvers.get(), lists)) return JNI_FALSE;
    // From here on lists must not grow, since a vector that reallocates would leave the pointers
    // taken here dangling.
    o.routeData.points = lists.points.data();
    o.routeData.pointCount = static_cast<uint16_t>(lists.points.size());
    o.routeData.links = lists.links.data();
    o.routeData.linkCount = static_cast<uint16_t>(lists.links.size());
    o.routeData.maneuvers = lists.maneuvers.data();
    o.routeData.maneuverCount = static_cast<uint16_t>(lists.maneuvers.size());
    o.routeData.oppositePointIndex = env->GetIntField(d, m.routeOppositePointIndex);
    o.showTurnArrow = env->GetBooleanField(d, m.routeShowTurnArrow) != JNI_FALSE;
    o.showDirectionIndicator = env->GetBooleanField(d, m.routeShowDirectionIndicator) != JNI_FALSE;
    o.showTraffic = env->GetBooleanField(d, m.routeShowTraffic) != JNI_FALSE;
    o.progressPos = env->GetFloatField(d, m.routeProgressPos);
    // The LocalRef temporary lasts until the end of the full statement, so the style object stays
    // referenced while readLineStyle reads it. The next line relies on the same rule.
    readLineStyle(env, LocalRef(env, field(env, d, m.routeLineStyle)).get(), o.lineStyle);
    readTurnArrowStyle(env, LocalRef(env, field(env, d, m.routeTurnArrowStyle)).get(), o.turnArrowStyle);
    // Declared outside the block below because o.directionIndicatorStyle.image borrows from it.
    // Inside the block it would be destroyed before QELMap_Marker_AddRouteLine runs.
    ConvertedImage image;
    LocalRef direction(env, field(env, d, m.routeDirectionIndicatorStyle));
    // A missing direction style does not refuse the add; the record then keeps the values it was
    // constructed with.
    if (direction) {
      o.directionIndicatorStyle.size = env->GetFloatField(direction.get(), m.directionSize);
      o.directionIndicatorStyle.interval = env->GetFloatField(direction.get(), m.directionInterval);
      o.directionIndicatorStyle.alpha = env->GetFloatField(direction.get(), m.directionAlpha);
      LocalRef markerImage(env, field(env, direction.get(), m.directionImage));
      image = convertMarkerImage(env, t.view, markerImage.get());
      o.directionIndicatorStyle.image = image.image.get();
      o.directionIndicatorStyle.reuseIdentifier = image.reuseIdentifier;
    }
    void* handle = nullptr;
    const bool added = QELMap_Marker_AddRouteLine(t.view, o, handle);
    return finishAdd(env, marker, added, handle);
  });
}

// Carries two independent images, each with its own reuse identifier. Both ConvertedImage objects
// stay in scope until the add call, because the options hold only raw pointers to their pixels.
jboolean nativeAddLocation(JNIEnv* env, jclass, jobject map, jobject marker) {
  return guardNative(jboolean(JNI_FALSE), [&]() -> jboolean {
    AddTarget t;
    if (!beginAdd(env, map, marker, t)) return JNI_FALSE;
    const MarkerJniCache& m = markerCache();
    jobject d = t.data->get();
    QELMarkerLocationOptions o;
    readHeader(env, d, o);
    LocalRef position(env, field(env, d, m.locationPosition));
    if (!mapPointToMeters(env, position.get(), o.position)) return JNI_FALSE;
    LocalRef iconObject(env, field(env, d, m.locationIcon));
    LocalRef icon3DObject(env, field(env, d, m.locationIcon3D));
    ConvertedImage icon = convertMarkerImage(env, t.view, iconObject.get());
    ConvertedImage icon3D = convertMarkerImage(env, t.view, icon3DObject.get());
    o.icon = icon.image.get();
    o.iconReuseIdentifier = icon.reuseIdentifier;
    o.icon3D = icon3D.image.get();
    o.icon3DReuseIdentifier = icon3D.reuseIdentifier;
    o.iconWidth = env->GetFloatField(d, m.locationIconWidth);
    o.iconHeight = env->GetFloatField(d, m.locationIconHeight);
    o.bearing = env->GetFloatField(d, m.locationBearing);
    o.showGuide = env->GetBooleanField(d, m.locationShowGuide) != JNI_FALSE;
    readGuideStyle(env, LocalRef(env, field(env, d, m.locationGuideStyle)).get(), o.guideStyle);
    o.renderMode = static_cast<eMarkerLocationRenderMode>(env->GetIntField(d, m.locationRenderMode));
    void* handle = nullptr;
    const bool added = QELMap_Marker_AddLocation(t.view, o, handle);
    return finishAdd(env, marker, added, handle);
  });
}

// A ground marker is placed by bounds instead of a single position, so the bounds are its required
// member, and they are checked before the image is converted.
jboolean nativeAddGround(JNIEnv* env, jclass, jobject map, jobject marker) {
  return guardNative(jboolean(JNI_FALSE), [&]() -> jboolean {
    AddTarget t;
    if (!beginAdd(env, map, marker, t)) return JNI_FALSE;
    const MarkerJniCache& m = markerCache();
    jobject d = t.data->get();
    QELMarkerGroundOptions o;
    readHeader(env, d, o);
    LocalRef bounds(env, field(env, d, m.groundBounds));
    if (!mapBoundsToMeters(env, bounds.get(), o.bounds)) return JNI_FALSE;
    LocalRef imageObject(env, field(env, d, m.groundImage));
    ConvertedImage image = convertMarkerImage(env, t.view, imageObject.get());
    o.image = image.image.get();
    o.reuseIdentifier = image.reuseIdentifier;
    void* handle = nullptr;
    const bool added = QELMap_Marker_AddGround(t.view, o, handle);
    return finishAdd(env, marker, added, handle);
  });
}

// Uses two kinds of image ownership: the popup's own image is borrowed from a local for the length
// of the call, while each placement shares ownership of its image through the record itself.
jboolean nativeAddPopup(JNIEnv* env, jclass, jobject map, jobject marker) {
  return guardNative(jboolean(JNI_FALSE), [&]() -> jboolean {
    AddTarget t;
    if (!beginAdd(env, map, marker, t)) return JNI_FALSE;
    const MarkerJniCache& m = markerCache();
    jobject d = t.data->get();
    QELMarkerPopupOptions o;
    readHeader(env, d, o);
    LocalRef position(env, field(env, d, m.popupPosition));
    if (!mapPointToMeters(env, position.get(), o.position)) return JNI_FALSE;
    LocalRef viewImage(env, field(env, d, m.popupViewImage));
    ConvertedImage image = convertMarkerImage(env, t.view, viewImage.get());
    o.viewImage = image.image.get();
    o.reuseIdentifier = image.reuseIdentifier;
    o.viewDisplayWidth = env->GetFloatField(d, m.popupWidth);
    o.viewDisplayHeight = env->GetFloatField(d, m.popupHeight);
    o.viewAnchorX = env->GetFloatField(d, m.popupAnchorX);
    o.viewAnchorY = env->GetFloatField(d, m.popupAnchorY);
    o.viewOffsetX = env->GetFloatField(d, m.popupOffsetX);
    o.viewOffsetY = env->GetFloatField(d, m.popupOffsetY);
    o.rotation = env->GetFloatField(d, m.popupRotation);
    o.scale = env->GetFloatField(d, m.popupScale);
    o.altitude = env->GetFloatField(d, m.popupAltitude);
    o.alpha = env->GetFloatField(d, m.popupAlpha);
    LocalRef placements(env, field(env, d, m.popupPlacements));
    // A false from the callback refuses the whole add, so one null placement among several good
    // ones means no popup at all.
    const bool placementsOk = forEachListElement(env, placements.get(), kMaxMarkerListSize, [&](jobject p) {
      if (p == nullptr) return false;
      QELPopupPlacement placement;
      LocalRef placementImage(env, field(env, p, m.placementViewImage));
      ConvertedImage converted = convertMarkerImage(env, t.view, placementImage.get());
      // converted dies at the end of each element, so a borrowed pointer would dangle by the time
      // of the add call; ownership moves into the shared_ptr instead. A shared_ptr runs its
      // deleter even on a null pointer, unlike a unique_ptr, so ImageDeleter has to accept null
      // for placements without pixels.
      placement.viewImage = std::shared_ptr<Image>(converted.image.release(), ImageDeleter());
      placement.reuseIdentifier = converted.reuseIdentifier;
      placement.viewOffsetX = env->GetFloatField(p, m.placementOffsetX);
      placement.viewOffsetY = env->GetFloatField(p, m.placementOffsetY);
      placement.viewAnchorX = env->GetFloatField(p, m.placementAnchorX);
      placement.viewAnchorY = env->GetFloatField(p, m.placementAnchorY);
      placement.viewDisplayWidth = env->GetFloatField(p, m.placementWidth);
      placement.viewDisplayHeight = env->GetFloatField(p, m.placementHeight);
      o.placements.push_back(std::move(placement));
      return true;
    });
    // The placements gathered before the failing one are freed together with o.
    if (!placementsOk) return JNI_FALSE;
    o.insideScreen = env->GetBooleanField(d, m.popupInsideScreen) != JNI_FALSE;
    o.insideScreenOnetime = env->GetBooleanField(d, m.popupInsideScreenOnetime) != JNI_FALSE;
    o.animationEnabled = env->GetBooleanField(d, m.popupAnimationEnabled) != JNI_FALSE;
    o.overlapTestEnabled = env->GetBooleanField(d, m.popupOverlapTestEnabled) != JNI_FALSE;
    o.perspectiveEnabled = env->GetBooleanField(d, m.popupPerspectiveEnabled) != JNI_FALSE;
    o.blockViewBitmapScale = env->GetBooleanField(d, m.popupBlockViewBitmapScale) != JNI_FALSE;
    o.coverPoi = env->GetBooleanField(d, m.popupCoverPoi) != JNI_FALSE;
    o.grade = env->GetIntField(d, m.popupGrade);
    void* handle = nullptr;
    const bool added = QELMap_Marker_AddPopup(t.view, o, handle);
    return finishAdd(env, marker, added, handle);
  });
}

// Unlike the list reads of the other kinds, this one leaves out items it can't convert: from five
// items, of which one is null and one is of another class, three masks are added.
jboolean nativeAddMask(JNIEnv* env, jclass, jobject map, jobject marker) {
  return guardNative(jboolean(JNI_FALSE), [&]() -> jboolean {
    AddTarget t;
    if (!beginAdd(env, map, marker, t)) return JNI_FALSE;
    const MarkerJniCache& m = markerCache();
    jobject d = t.data->get();
    QELMarkerMaskOptions o;
    readHeader(env, d, o);
    o.outsideColor = argbToColor(env->GetIntField(d, m.maskOutsideColor));
    // The items come from a Java method and not from a field, so Java code runs here and can
    // throw. The exception has to be cleared before more JNI calls are made, and the add is
    // refused.
    LocalRef items(env, env->CallObjectMethod(d, m.maskItems));
    if (clearPendingJavaException(env)) return JNI_FALSE;
    // Items that convert to nothing (null, no data, another class) are skipped.
    std::vector<std::unique_ptr<QELMaskOptions>> converted;
    // The callback returns true for each item, so itemsOk can turn false only through the list
    // itself, such as one over the size limit.
    const bool itemsOk = forEachListElement(env, items.get(), kMaxMarkerListSize, [&](jobject item) {
      if (auto record = convertMaskItem(env, item)) converted.push_back(std::move(record));
      return true;
    });
    if (!itemsOk) return JNI_FALSE;
    // o.masks holds bare pointers, and converted keeps the records alive until the add has
    // returned. The records are separate heap objects, so their addresses did not change while the
    // vector grew.
    for (const auto& record : converted) o.masks.push_back(record.get());
    void* handle = nullptr;
    const bool added = QELMap_Marker_AddMask(t.view, o, handle);
    return finishAdd(env, marker, added, handle);
  });
}

}  // namespace

// The array is static because the returned table only points to it. Java finds a native by name
// and signature together, so a changed parameter on the Java side needs the same change here;
// otherwise registration fails. The trailing Z is the boolean that tells Java whether the marker
// was added.
NativeTable markerManagerNatives() {
  static const JNINativeMethod methods[] = {
      QEL_JNI_NATIVE(nativeAddPoint, "(Lcom/hux/zarn/qel/map/MapEngine;Lcom/hux/zarn/qel/map/marker/QELMarkerPoint;)Z"),
      QEL_JNI_NATIVE(nativeAddCircle,
                     "(Lcom/hux/zarn/qel/map/MapEngine;Lcom/hux/zarn/qel/map/marker/QELMarkerCircle;)Z"),
      QEL_JNI_NATIVE(nativeAddPolyline,
                     "(Lcom/hux/zarn/qel/map/MapEngine;Lcom/hux/zarn/qel/map/marker/QELMarkerPolyline;)Z"),
      QEL_JNI_NATIVE(nativeAddPolygon,
                     "(Lcom/hux/zarn/qel/map/MapEngine;Lcom/hux/zarn/qel/map/marker/QELMarkerPolygon;)Z"),
      QEL_JNI_NATIVE(nativeAddRouteLine,
                     "(Lcom/hux/zarn/qel/map/MapEngine;Lcom/hux/zarn/qel/map/marker/QELMarkerRouteLine;)Z"),
      QEL_JNI_NATIVE(nativeAddLocation,
                     "(Lcom/hux/zarn/qel/map/MapEngine;Lcom/hux/zarn/qel/map/marker/QELMarkerLocation;)Z"),
      QEL_JNI_NATIVE(nativeAddGround,
                     "(Lcom/hux/zarn/qel/map/MapEngine;Lcom/hux/zarn/qel/map/marker/QELMarkerGround;)Z"),
      QEL_JNI_NATIVE(nativeAddPopup, "(Lcom/hux/zarn/qel/map/MapEngine;Lcom/hux/zarn/qel/map/marker/QELMarkerPopup;)Z"),
      QEL_JNI_NATIVE(nativeAddMask, "(Lcom/hux/zarn/qel/map/MapEngine;Lcom/hux/zarn/qel/map/marker/QELMarkerMask;)Z"),
  };
  return {"com/hux/zarn/qel/map/marker/QELMarkerManager", methods, static_cast<int>(std::size(methods))};
}

}  // namespace qel::jni
