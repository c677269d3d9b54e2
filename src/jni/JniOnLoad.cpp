// Library load: keeps the VM, fills the member cache and registers the natives
// of every class. Any missing class or member makes the load fail cleanly.
#include <android/log.h>
#include <jni.h>

#include <cstddef>
#include <vector>

#include "jni/JniCache.h"
#include "jni/JniRegistration.h"
#include "jni/JniUtil.h"
#include "jni/MarkerJni.h"

namespace qel::jni {
namespace {

// Look-ups of one registration step; the first failure is logged and sticks.
class Lookup {
 public:
  // A JNIEnv belongs to one thread, so a Lookup is a local variable of a cache function and ends
  // with it.
  explicit Lookup(JNIEnv* env) : mEnv(env) {}
  // Releases the last current class. The IDs already handed out do not depend on this local
  // reference.
  ~Lookup() { setClass(nullptr); }
  // A copy would hold the same local reference, and both destructors would delete it.
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  // Because a failure sticks, one call after the last look-up covers all of them, and the cache
  // functions can assign results without testing each one.
  bool ok() const { return mOk; }

  // Makes the class current; with keepGlobal also returns a global reference.
  jclass useClass(const char* path, bool keepGlobal = false) {
    // The previous class is dropped before the mOk test, so no later member look-up can run
    // against the wrong class by accident.
    setClass(nullptr);
    // Only the pointer is kept, so the path must outlive its use as the current class. The callers
    // here pass string literals. fail() prints it as the owner of the member that was not found.
    mPath = path;
    if (!mOk) return nullptr;
    // Takes the slash form without the L and the semicolon, with a $ before a nested class, as in
    // "com/hux/zarn/qel/camera/CameraAnimator$Evaluator".
    jclass cls = mEnv->FindClass(path);
    if (!cls) return fail("class", path);
    setClass(cls);
    // Null is also the result of a successful call without keepGlobal, so the return value says
    // nothing about success. Use ok() for that.
    if (!keepGlobal) return nullptr;
    // The local reference goes away with the next useClass or the destructor. A jclass that is
    // stored in a cache and used after loading has to be a global reference, which also keeps the
    // class from being unloaded.
    auto global = static_cast<jclass>(mEnv->NewGlobalRef(cls));
    if (!global) return fail("global reference of", path);
    return global;
  }
  // Looks up an instance field of the current class by name and exact type. After an earlier
  // failure, or with no class set, it returns null without calling into the VM, so a single cause
  // does not produce a row of log lines.
  jfieldID field(const char* name, const char* sig) {
    if (!mOk || !mClass) return nullptr;
    // The signature must match the declared type: "D" is double, "F" float, "I" int, "J" long, "Z"
    // boolean, "[F" a float array and "Ljava/lang/String;" an object. A float field asked for as
    // "D" is not found.
    jfieldID id = mEnv->GetFieldID(mClass, name, sig);
    return id ? id : fail("field", name);
  }
  jmethodID method(const char* name, const char* sig) {
    if (!mOk || !mClass) return nullptr;
    // The signature lists the parameters in brackets and then the return type. Constructors go by
    // the name "<init>" and return V, so "(DD)V" is a constructor that takes two doubles.
    jmethodID id = mEnv->GetMethodID(mClass, name, sig);
    return id ? id : fail("method", name);
  }
  jmethodID staticMethod(const char* name, const char* sig) {
    if (!mOk || !mClass) return nullptr;
    // Static methods need their own call, because GetMethodID does not find them. Calling one
    // later takes the jclass as well as the ID.
    jmethodID id = mEnv->GetStaticMethodID(mClass, name, sig);
    return id ? id : fail("static method", name);
  }

 private:
  // Returning nullptr_t lets the same helper end look-ups of classes, fields and methods, since it
  // converts to each of those pointer types.
  std::nullptr_t fail(const char* what, const char* name) {
    // A failed look-up leaves a Java exception pending, such as NoSuchFieldError. It has to be
    // cleared first, because Registrar::undo still calls FindClass afterwards and JNI does not
    // allow that with an exception pending.
    clearPendingJavaException(mEnv);
    __android_log_print(ANDROID_LOG_ERROR, kJniLogTag, "JNI_OnLoad: %s %s of %s not found", what, name,
                        mPath ? mPath : "?");
    // Nothing sets this back to true, so the logged name is the first one that failed and the
    // look-ups after it return null.
    mOk = false;
    return nullptr;
  }
  // Takes over the local reference it is given. At most one class reference is held at a time, so
  // a function that walks through many classes does not fill the local reference table.
  void setClass(jclass cls) {
    if (mClass) mEnv->DeleteLocalRef(mClass);
    mClass = cls;
  }

  JNIEnv* mEnv;
  jclass mClass = nullptr;
  const char* mPath = nullptr;
  bool mOk = true;
};

}  // namespace

// Fills the members that do not belong to a single registration step, and is run by registerAll
// before any of the steps. Here as in the other cache functions, each member look-up applies to
// the nearest useClass above it, so moving a line into another block changes the class it is
// searched in. On failure the cache stays partly filled: if Map.put were not found, mapPut and all
// members after it would be null and the result false.
bool cacheSharedMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  c.stringClass = l.useClass("java/lang/String", true);
  // The constructor that takes a byte array and a charset name, which allows a string to be built
  // from bytes in a named encoding.
  c.stringInitBytesCharset = l.method("<init>", "([BLjava/lang/String;)V");
  // List is an interface. Method IDs taken from it work on any object that implements it, so the
  // concrete list class does not matter.
  l.useClass("java/util/List");
  c.listSize = l.method("size", "()I");
  c.listGet = l.method("get", "(I)Ljava/lang/Object;");
  // The return type is part of the signature even where the result is of no interest: add returns
  // boolean, so it has to be called with CallBooleanMethod.
  c.listAdd = l.method("add", "(Ljava/lang/Object;)Z");
  l.useClass("java/util/Map");
  c.mapPut = l.method("put", "(Ljava/lang/Object;Ljava/lang/Object;)Ljava/lang/Object;");
  l.useClass("android/graphics/Bitmap");
  c.bitmapIsPremultiplied = l.method("isPremultiplied", "()Z");
  c.bundleClass = l.useClass("android/os/Bundle", true);
  c.bundleInit = l.method("<init>", "()V");
  c.bundlePutBoolean = l.method("putBoolean", "(Ljava/lang/String;Z)V");
  c.bundlePutDouble = l.method("putDouble", "(Ljava/lang/String;D)V");
  c.bundlePutInt = l.method("putInt", "(Ljava/lang/String;I)V");
  c.bundlePutString = l.method("putString", "(Ljava/lang/String;Ljava/lang/String;)V");
  c.mapPointClass = l.useClass("com/hux/zarn/qel/data/QELMapPoint", true);
  c.mapPointInit = l.method("<init>", "(DD)V");
  c.mapPointX = l.field("x", "D");
  c.mapPointY = l.field("y", "D");
  c.mapPointIsValid = l.method("isValid", "()Z");
  c.mapBoundsClass = l.useClass("com/hux/zarn/qel/data/QELMapBounds", true);
  // The signature fixes only that there are four doubles. The look-up cannot notice arguments
  // passed in the wrong order, so callers have to follow the order of the Java constructor.
  c.mapBoundsInit = l.method("<init>", "(DDDD)V");
  c.mapBoundsWest = l.field("mLngWest", "D");
  c.mapBoundsSouth = l.field("mLatSouth", "D");
  c.mapBoundsEast = l.field("mLngEast", "D");
  c.mapBoundsNorth = l.field("mLatNorth", "D");
  c.mapBoundsIsValid = l.method("isValid", "()Z");
  // MeterPoint has x, y and isValid just like QELMapPoint, but an ID is tied to the class it was
  // looked up in, so the two sets cannot be exchanged.
  l.useClass("com/hux/zarn/qel/internal/MeterPoint");
  c.meterPointX = l.field("x", "D");
  c.meterPointY = l.field("y", "D");
  c.meterPointIsValid = l.method("isValid", "()Z");
  return l.ok();
}

bool cacheQELMapMembers(JNIEnv* env) {
  Lookup l(env);
  l.useClass("com/hux/zarn/qel/map/QELMap");
  // "J" is a Java long, which is wide enough for a native pointer on 32-bit and 64-bit devices
  // alike.
  jniCache().qelMapNativeClass = l.field("mNativeClass", "J");
  return l.ok();
}

bool cacheMapEngineMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  l.useClass("com/hux/zarn/qel/location/QELLocationData");
  c.locationLongitude = l.field("longitude", "D");
  c.locationLatitude = l.field("latitude", "D");
  // Bearing and accuracy are floats while the coordinates above are doubles, so they are read with
  // GetFloatField and GetDoubleField respectively.
  c.locationBearing = l.field("bearing", "F");
  c.locationAccuracy = l.field("accuracy", "F");
  c.cameraPositionClass = l.useClass("com/hux/zarn/qel/camera/CameraPosition", true);
  // Reads as one QELMapPoint, one double and two floats. An object type inside a signature needs
  // the L in front and the semicolon behind.
  c.cameraPositionInit = l.method("<init>", "(Lcom/hux/zarn/qel/data/QELMapPoint;DFF)V");
  l.useClass("com/hux/zarn/qel/camera/CameraAnimator$Evaluator");
  c.evaluatorEvaluate = l.method("evaluate", "(DDD)D");
  c.renderDataInfoClass = l.useClass("com/hux/zarn/qel/internal/RenderDataInfo", true);
  c.renderDataInfoInit = l.method("<init>", "()V");
  // The type of the three fields below, written as a field signature. The same class appears
  // further down as a plain path, because FindClass does not take the L and semicolon form.
  const char* record = "Lcom/hux/zarn/qel/internal/RenderDataInfo$RenderDataRecord;";
  c.renderDataInfoMap = l.field("map", record);
  c.renderDataInfoBuilding = l.field("building", record);
  c.renderDataInfoPoi = l.field("poi", record);
  l.useClass("com/hux/zarn/qel/internal/RenderDataInfo$RenderDataRecord");
  c.renderRecordVertex = l.field("countVertex", "I");
  c.renderRecordTri = l.field("countTri", "I");
  c.renderRecordDraw = l.field("countDraw", "I");
  c.renderRecordTile = l.field("countTile", "I");
  c.renderRecordStack = l.field("countStack", "I");
  l.useClass("com/hux/zarn/qel/map/MapEngine");
  // liveMapEngineView reads the view handle through this ID, so it can be used only after this
  // step has run.
  c.mapEngineNativeView = l.field("mNativeView", "J");
  return l.ok();
}

bool cacheMapViewSettingsMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  c.cameraConfigClass = l.useClass("com/hux/zarn/qel/map/CameraConfig", true);
  c.cameraConfigInit = l.method("<init>", "()V");
  // An array is an object in JNI: the field is read with GetObjectField, and the floats are then
  // taken from the returned array.
  c.cameraConfigMax3dAngles = l.field("max3dAngles", "[F");
  c.skyBoxConfigClass = l.useClass("com/hux/zarn/qel/map/SkyBoxConfig", true);
  c.skyBoxConfigInit = l.method("<init>", "()V");
  c.skyBoxConfigVisible = l.field("visible", "Z");
  c.skyBoxConfigSmoothMode = l.field("smoothMode", "Z");
  // The position of a name here is its index in skyBoxConfigTables, for example fogHeight at 2 and
  // landmarkClipY at 5. Code that reads the table by index depends on this order.
  const char* tables[] = {"skyWidthWeight", "horizonAngle", "fogHeight", "poiClipY", "buildingClipY", "landmarkClipY"};
  // The bound must equal the number of names above. A new name needs the bound and the size of
  // skyBoxConfigTables raised with it.
  for (int i = 0; i < 6; ++i) c.skyBoxConfigTables[i] = l.field(tables[i], "[F");
  return l.ok();
}

bool cacheCoordinatesMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  c.tileIdClass = l.useClass("com/hux/zarn/qel/data/QELTileId", true);
  c.tileIdInit = l.method("<init>", "(III)V");
  // cacheSharedMembers has already looked up this class. This step stores a second global
  // reference and its own constructor ID in separate cache fields, so each set is filled
  // independently of the other.
  c.coordinatesMapPointClass = l.useClass("com/hux/zarn/qel/data/QELMapPoint", true);
  c.coordinatesMapPointInit = l.method("<init>", "(DD)V");
  return l.ok();
}

bool cacheTileLoaderMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  l.useClass("com/hux/zarn/qel/map/QELTileLoader");
  c.tileLoaderNativeClass = l.field("mNativeClass", "J");
  c.tileDataClass = l.useClass("com/hux/zarn/qel/map/QELTileData", true);
  c.tileDataInit = l.method("<init>", "()V");
  // The same name and type as in QELTileLoader above, but a different class, hence a separate ID.
  c.tileDataNativeClass = l.field("mNativeClass", "J");
  return l.ok();
}

bool cacheMMRendererMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  const char* point = "Lcom/hux/zarn/qel/data/QELMapPoint;";
  const char* bounds = "Lcom/hux/zarn/qel/map/QELMMRenderer$LonLatBounds;";
  // Generic types are erased in signatures, so this matches a List of anything. A changed element
  // type in Java passes the look-up here and shows only when the elements are read.
  const char* list = "Ljava/util/List;";
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$LonLatBounds");
  // The corners are QELMapPoint objects, so reading a bounds takes two steps: first these fields,
  // then mapPointX and mapPointY of each corner.
  c.lonLatBoundsSouthwest = l.field("southwest", point);
  c.lonLatBoundsNortheast = l.field("northeast", point);
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$MMR_Point");
  c.mmrPointPos = l.field("pos", point);
  c.mmrPointAngle = l.field("angle", "F");
  c.mmrPointRadius = l.field("radius", "I");
  c.mmrPointColorType = l.field("colorType", "I");
  c.mmrPointValid = l.field("valid", "Z");
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$MMR_Rect");
  c.mmrRectRect = l.field("rect", bounds);
  c.mmrRectColorType = l.field("colorType", "I");
  c.mmrRectValid = l.field("valid", "Z");
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$MMR_Link");
  c.mmrLinkId = l.field("id", "I");
  c.mmrLinkVertices = l.field("vertices", list);
  c.mmrLinkExtent = l.field("extent", bounds);
  c.mmrLinkColorType = l.field("colorType", "I");
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer$MMR_Network");
  c.mmrNetworkId = l.field("id", "I");
  c.mmrNetworkLinks = l.field("links", list);
  c.mmrNetworkExtent = l.field("extent", bounds);
  l.useClass("com/hux/zarn/qel/map/QELMMRenderer");
  c.mmRendererNativeView = l.field("mNativeView", "J");
  return l.ok();
}

bool cacheMapRendererMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  l.useClass("com/hux/zarn/qel/map/MapRenderer");
  c.mapRendererNativePtr = l.field("mNativePtr", "J");
  // Looked up as an instance method, so native code needs a reference to the MapRenderer object to
  // call it.
  c.mapRendererRequestRender = l.method("requestRender", "()V");
  return l.ok();
}

// Fills markerCache() instead of jniCache(). The Java side keeps a marker's values in nested data
// classes, so most blocks here name a $MarkerData class and not the marker itself. Names such as
// mFillColor or mPosition recur from block to block, and each occurrence needs an ID of its own.
bool cacheMarkerMembers(JNIEnv* env) {
  MarkerJniCache& m = markerCache();
  Lookup l(env);
  const char* point = "Lcom/hux/zarn/qel/data/QELMapPoint;";
  const char* image = "Lcom/hux/zarn/qel/map/marker/MarkerImage;";
  const char* str = "Ljava/lang/String;";
  const char* list = "Ljava/util/List;";
  // An ID looked up on a base class is also valid for objects of its subclasses, so these need no
  // repeat for a class that extends this one.
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerBase$MarkerBaseData");
  m.headerVisible = l.field("mVisible", "Z");
  m.headerTouchable = l.field("mTouchable", "Z");
  m.headerShowPriority = l.field("mShowPriority", "F");
  m.headerRenderOrder = l.field("mRenderOrder", "I");
  m.headerMinLevel = l.field("mMinViewLevel", "I");
  m.headerMaxLevel = l.field("mMaxViewLevel", "I");
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerCircle$MarkerData");
  m.circlePosition = l.field("mPosition", point);
  m.circleRadius = l.field("mRadius", "F");
  m.circleVisibleRadius = l.field("mVisibleRadius", "Z");
  m.circleFillColor = l.field("mFillColor", "I");
  m.circleStrokeColor = l.field("mStrokeColor", "I");
  m.circleStrokeWidth = l.field("mStrokeWidth", "F");
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerPoint$MarkerData");
  m.pointPosition = l.field("mPosition", point);
  m.pointIcon = l.field("mIcon", image);
  m.pointText = l.field("mText", str);
  m.pointIconWidth = l.field("mIconWidth", "F");
  m.pointIconHeight = l.field("mIconHeight", "F");
  m.pointIconAnchorX = l.field("mIconAnchorX", "F");
  m.pointIconAnchorY = l.field("mIconAnchorY", "F");
  m.pointRenderType = l.field("mRenderType", "I");
  m.pointFillColor = l.field("mFillColor", "I");
  m.pointStrokeColor = l.field("mStrokeColor", "I");
  m.pointStrokeWidth = l.field("mStrokeWidth", "F");
  m.pointFontSize = l.field("mFontSize", "F");
  m.pointRotation = l.field("mRotation", "F");
  m.pointTextOffsetX = l.field("mTextOffsetX", "F");
  m.pointTextOffsetY = l.field("mTextOffsetY", "F");
  m.pointAnimationEnabled = l.field("mAnimationEnabled", "Z");
  m.pointOverlapTestEnabled = l.field("mOverlapTestEnabled", "Z");
  m.pointOverlapAllowOption = l.field("mOverlapAllowOption", "I");
  m.pointCoverPoi = l.field("mCoverPoi", "Z");
  m.pointGrade = l.field("mGrade", "I");
  m.pointBlockIconScale = l.field("mBlockIconScale", "Z");
  m.pointBlockLabelScale = l.field("mBlockLabelScale", "Z");
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerPolygon$MarkerData");
  m.polygonPoints = l.field("mPoints", list);
  m.polygonFillColor = l.field("mFillColor", "I");
  m.polygonStrokeColor = l.field("mStrokeColor", "I");
  m.polygonStrokeWidth = l.field("mStrokeWidth", "F");
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerPolyline$MarkerData");
  m.polylinePoints = l.field("mPoints", list);
  m.polylineFillColor = l.field("mFillColor", "I");
  m.polylineStrokeColor = l.field("mStrokeColor", "I");
  m.polylineStrokeWidth = l.field("mStrokeWidth", "F");
  m.polylineLineWidth = l.field("mLineWidth", "F");
  // An int array, whereas the colors around it are single ints. The look-up fails if the brackets
  // of the Java type and this signature disagree.
  m.polylineLineDashStyle = l.field("mLineDashStyle", "[I");
  m.polylineIcon = l.field("mIcon", image);
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerRouteLine$MarkerData");
  m.routePoints = l.field("mPoints", list);
  m.routeLinks = l.field("mLinks", list);
  m.routeManeuvers = l.field("mManeuvers", list);
  m.routeOppositePointIndex = l.field("mOppositePointIndex", "I");
  m.routeShowTurnArrow = l.field("mShowTurnArrow", "Z");
  m.routeShowDirectionIndicator = l.field("mShowDirectionIndicator", "Z");
  m.routeShowTraffic = l.field("mShowTraffic", "Z");
  m.routeProgressPos = l.field("mProgressPos", "F");
  // This ID leads only to the style object. The values inside it are reached through the LineStyle
  // block further down, and the turn arrow and direction indicator styles work the same way.
  m.routeLineStyle = l.field("mLineStyle", "Lcom/hux/zarn/qel/map/marker/QELMarkerRouteLine$LineStyle;");
  m.routeTurnArrowStyle = l.field("mTurnArrowStyle", "Lcom/hux/zarn/qel/map/marker/QELMarkerRouteLine$TurnArrowStyle;");
  m.routeDirectionIndicatorStyle =
      l.field("mDirectionIndicatorStyle", "Lcom/hux/zarn/qel/map/marker/QELMarkerRouteLine$DirectionIndicatorStyle;");
  // The size, anchor and offset names are repeated in the popup's own MarkerData below. The
  // placement IDs must be used only on PopupPlacement objects and the popup IDs only on MarkerData
  // objects.
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerPopup$PopupPlacement");
  m.placementViewImage = l.field("mViewImage", image);
  m.placementWidth = l.field("mViewDisplayWidth", "F");
  m.placementHeight = l.field("mViewDisplayHeight", "F");
  m.placementAnchorX = l.field("mViewAnchorX", "F");
  m.placementAnchorY = l.field("mViewAnchorY", "F");
  m.placementOffsetX = l.field("mViewOffsetX", "F");
  m.placementOffsetY = l.field("mViewOffsetY", "F");
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerPopup$MarkerData");
  m.popupPosition = l.field("mPosition", point);
  m.popupViewImage = l.field("mViewImage", image);
  m.popupWidth = l.field("mViewDisplayWidth", "F");
  m.popupHeight = l.field("mViewDisplayHeight", "F");
  m.popupAnchorX = l.field("mViewAnchorX", "F");
  m.popupAnchorY = l.field("mViewAnchorY", "F");
  m.popupOffsetX = l.field("mViewOffsetX", "F");
  m.popupOffsetY = l.field("mViewOffsetY", "F");
  m.popupScale = l.field("mScale", "F");
  m.popupAlpha = l.field("mAlpha", "F");
  m.popupRotation = l.field("mRotation", "F");
  m.popupAltitude = l.field("mAltitudeMeter", "F");
  // A list whose element type the signature does not show.
  m.popupPlacements = l.field("mPlacements", list);
  m.popupInsideScreen = l.field("mInsideScreen", "Z");
  m.popupInsideScreenOnetime = l.field("mInsideScreenOnetime", "Z");
  m.popupAnimationEnabled = l.field("mAnimationEnabled", "Z");
  m.popupOverlapTestEnabled = l.field("mOverlapTestEnabled", "Z");
  m.popupPerspectiveEnabled = l.field("mPerspectiveEnabled", "Z");
  m.popupCoverPoi = l.field("mCoverPoi", "Z");
  m.popupGrade = l.field("mGrade", "I");
  m.popupBlockViewBitmapScale = l.field("mBlockViewBitmapScale", "Z");
  l.useClass("com/hux/zarn/qel/internal/MapLink");
  m.linkStartIndex = l.field("mStartIndex", "I");
  m.linkEndIndex = l.field("mEndIndex", "I");
  m.linkKrvLinkId = l.field("mKrvLinkId", "I");
  m.linkCongestion = l.field("mCongestion", "I");
  l.useClass("com/hux/zarn/qel/internal/Maneuver");
  m.maneuverPointIndex = l.field("mPointIndex", "I");
  m.maneuverCode = l.field("mCode", "I");
  // Single colors are "I" and the congestion colors are "[I", so the two kinds are read in
  // different ways although their names look alike.
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerRouteLine$LineStyle");
  m.lineWidth = l.field("mWidth", "F");
  m.lineOutlineWidth = l.field("mOutlineWidth", "F");
  m.lineHeight = l.field("mHeight", "F");
  m.lineColorBasic = l.field("mColorBasic", "I");
  m.lineColorPassed = l.field("mColorPassed", "I");
  m.lineColorCongestion = l.field("mColorCongestion", "[I");
  m.lineOutlineColorBasic = l.field("mOutlineColorBasic", "I");
  m.lineOutlineColorPassed = l.field("mOutlineColorPassed", "I");
  m.lineOutlineColorCongestion = l.field("mOutlineColorCongestion", "[I");
  m.lineOppositeColor = l.field("mOppositeColor", "I");
  m.lineOppositeOutLineColor = l.field("mOppositeOutLineColor", "I");
  m.lineShadowColor = l.field("mShadowColor", "I");
  m.lineHasGlowEffect = l.field("mHasGlowEffect", "Z");
  m.lineHasGradientEffect = l.field("mHasGradientEffect", "Z");
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerRouteLine$TurnArrowStyle");
  m.arrowWidth = l.field("mWidth", "F");
  m.arrowOutlineWidth = l.field("mOutlineWidth", "F");
  m.arrowLength = l.field("mLength", "F");
  m.arrowHeadSize = l.field("mHeadSize", "F");
  m.arrowColor = l.field("mColor", "I");
  m.arrowOutlineColor = l.field("mOutlineColor", "I");
  m.arrowMaxCountShow = l.field("mMaxCountShow", "I");
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerRouteLine$DirectionIndicatorStyle");
  m.directionSize = l.field("mSize", "F");
  m.directionInterval = l.field("mInterval", "F");
  m.directionAlpha = l.field("mAlpha", "F");
  m.directionImage = l.field("mImage", image);
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerLocation$MarkerData");
  m.locationPosition = l.field("mPosition", point);
  m.locationIconWidth = l.field("mIconWidth", "F");
  m.locationIconHeight = l.field("mIconHeight", "F");
  m.locationBearing = l.field("mBearing", "F");
  m.locationShowGuide = l.field("mShowGuide", "Z");
  m.locationGuideStyle = l.field("mGuideStyle", "Lcom/hux/zarn/qel/map/marker/QELMarkerLocation$LocationGuideStyle;");
  m.locationRenderMode = l.field("mRenderMode", "I");
  m.locationIcon = l.field("mIcon", image);
  m.locationIcon3D = l.field("mIcon3D", image);
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerGround$MarkerData");
  m.groundBounds = l.field("mBounds", "Lcom/hux/zarn/qel/data/QELMapBounds;");
  m.groundImage = l.field("mImage", image);
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerMask$MarkerData");
  // The one member in this function that is a method and not a field. Getting the list therefore
  // runs Java code, which may throw, so a caller has to check for a pending exception.
  m.maskItems = l.method("maskItems", "()Ljava/util/List;");
  m.maskOutsideColor = l.field("mOutsideColor", "I");
  l.useClass("com/hux/zarn/qel/map/marker/MaskBase");
  m.maskBaseId = l.field("mId", str);
  m.maskBaseMarker = l.field("mMarker", "Lcom/hux/zarn/qel/map/marker/QELMarkerMask;");
  l.useClass("com/hux/zarn/qel/map/marker/PolygonMask$MaskData");
  m.polygonMaskPoints = l.field("mPoints", list);
  m.polygonMaskStrokeColor = l.field("mStrokeColor", "I");
  m.polygonMaskStrokeWidth = l.field("mStrokeWidth", "F");
  m.polygonMaskWithSpline = l.field("mWithSpline", "Z");
  m.polygonMaskInnerGlowColor = l.field("mInnerGlowColor", "I");
  m.polygonMaskInnerGlowSizeDp = l.field("mInnerGlowSizeDp", "F");
  m.polygonMaskInnerGlowSizeMeter = l.field("mInnerGlowSizeMeter", "F");
  m.polygonMaskInnerGlowStartAlpha = l.field("mInnerGlowStartAlpha", "F");
  m.polygonMaskInnerGlowEndAlpha = l.field("mInnerGlowEndAlpha", "F");
  // The mask class is kept as a global reference here, as is CircleMask below, while the other
  // classes in this function leave only IDs behind. No constructor is looked up for either one, so
  // the kept class serves uses other than creating masks through a cached ID.
  m.polygonMaskClass = l.useClass("com/hux/zarn/qel/map/marker/PolygonMask", true);
  // mData belongs to the mask itself and the IDs above to the MaskData it points to, which is why
  // the mask class has to be made current first.
  m.polygonMaskData = l.field("mData", "Lcom/hux/zarn/qel/map/marker/PolygonMask$MaskData;");
  l.useClass("com/hux/zarn/qel/map/marker/QELGradientStop");
  m.gradientPosition = l.field("mPosition", "F");
  m.gradientColor = l.field("mColor", "I");
  l.useClass("com/hux/zarn/qel/map/marker/CircleMask$MaskData");
  m.circleMaskPosition = l.field("mPosition", point);
  m.circleMaskRadius = l.field("mRadius", "F");
  m.circleMaskFillColor = l.field("mFillColor", "I");
  m.circleMaskFillGradient = l.field("mFillGradient", list);
  m.circleMaskClass = l.useClass("com/hux/zarn/qel/map/marker/CircleMask", true);
  m.circleMaskData = l.field("mData", "Lcom/hux/zarn/qel/map/marker/CircleMask$MaskData;");
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerBase");
  // Looked up once on the base class, this ID reads the handle of any object whose class derives
  // from QELMarkerBase.
  m.baseNativeClass = l.field("mNativeClass", "J");
  // The declared type is the base data class, and the signature must name that type even when the
  // object stored there is of a more derived one.
  m.baseData = l.field("mData", "Lcom/hux/zarn/qel/map/marker/QELMarkerBase$MarkerBaseData;");
  l.useClass("com/hux/zarn/qel/map/marker/MarkerImage");
  m.imageBitmap = l.field("mBitmap", "Landroid/graphics/Bitmap;");
  m.imageReuseIdentifier = l.field("mReuseIdentifier", str);
  l.useClass("com/hux/zarn/qel/map/marker/Marker3DModel");
  m.modelPath = l.field("mPath", str);
  m.modelTexturePath = l.field("mTexturePath", str);
  l.useClass("com/hux/zarn/qel/map/marker/QELMarkerLocation$LocationGuideStyle");
  m.guideFillColor = l.field("mFillColor", "I");
  m.guideStrokeColor = l.field("mStrokeColor", "I");
  m.guideStrokeWidth = l.field("mStrokeWidth", "F");
  m.guideLineWidth = l.field("mLineWidth", "F");
  m.guideLineDash = l.field("mLineDash", "[I");
  return l.ok();
}

// Covers the configuration classes in both directions: where a class comes with an "<init>",
// native code can create the object, and for this the class is also kept as a global reference.
// ConfigurationLoader and ResourceLoader have neither, so only objects that already exist are read
// or written.
bool cacheConfigurationMembers(JNIEnv* env) {
  JniCache& c = jniCache();
  Lookup l(env);
  const char* str = "Ljava/lang/String;";
  const char* list = "Ljava/util/List;";
  const char* map = "Ljava/util/Map;";
  c.configurationDataClass = l.useClass("com/hux/zarn/qel/config/ConfigurationData", true);
  c.configurationDataInit = l.method("<init>", "()V");
  c.configurationDataNativeClass = l.field("mNativeClass", "J");
  c.configurationDataId = l.field("mId", "I");
  c.configurationDataFlags = l.field("mFlags", "I");
  c.configurationDataVersion = l.field("mVersion", str);
  c.configurationDataResPackages = l.field("mResPackages", map);
  c.configurationDataLayers = l.field("mLayers", list);
  c.configurationDataStyles = l.field("mStyles", list);
  // Kept because of the static method below and not for creating objects: no constructor is looked
  // up for this class.
  c.loaderOptionsClass = l.useClass("com/hux/zarn/qel/config/LoaderOptions", true);
  c.optionsConfigUrl = l.field("configUrl", str);
  c.optionsBaseUrlPrefix = l.field("baseUrlPrefix", str);
  c.optionsCaCertFile = l.field("caCertFile", str);
  c.optionsRootDir = l.field("rootDir", str);
  c.optionsDataDir = l.field("dataDir", str);
  c.optionsCacheDir = l.field("cacheDir", str);
  c.optionsFullMapDir = l.field("fullMapDir", str);
  c.optionsLandmarkFile = l.field("landmarkFile", str);
  c.optionsIdentifier = l.field("identifier", str);
  c.optionsSslVerifyPeer = l.field("sslVerifyPeer", "Z");
  c.optionsSslVerifyHost = l.field("sslVerifyHost", "Z");
  c.optionsResourceVersion = l.field("resourceVersion", "I");
  c.optionsFlags = l.field("flags", "I");
  // The only static method looked up in this file. It is called on loaderOptionsClass, so both
  // values have to be present together.
  c.optionsCreateIdentifier = l.staticMethod("createIdentifier", "(Ljava/lang/String;)Ljava/lang/String;");
  l.useClass("com/hux/zarn/qel/config/ConfigurationLoader");
  c.configurationLoaderNativeClass = l.field("mNativeClass", "J");
  c.configurationLoaderId = l.field("mId", "I");
  c.configurationLoaderOptions = l.field("mOptions", "Lcom/hux/zarn/qel/config/LoaderOptions;");
  c.resourceItemClass = l.useClass("com/hux/zarn/qel/config/ResourceItem", true);
  c.resourceItemInit = l.method("<init>", "()V");
  c.resourceItemNativeClass = l.field("mNativeClass", "J");
  c.resourceItemFileName = l.field("mFileName", str);
  c.resourceItemFullPath = l.field("mFullPath", str);
  c.resourceItemCode = l.field("mCode", str);
  c.resourceItemFileId = l.field("mFileId", str);
  c.resourceItemUri = l.field("mUri", str);
  c.resourceItemOptional = l.field("mOptional", "Z");
  c.resourceItemOfflineOnly = l.field("mOfflineOnly", "Z");
  c.resourceItemUpdated = l.field("mUpdated", "Z");
  // A 64-bit long, unlike the int sizes of the raw image bundle items below, so it needs
  // GetLongField or SetLongField.
  c.resourceItemFileSize = l.field("mFileSize", "J");
  // A Bundle object. The members for creating and filling one come from cacheSharedMembers, which
  // has run before this step.
  c.resourceItemProperties = l.field("mProperties", "Landroid/os/Bundle;");
  l.useClass("com/hux/zarn/qel/config/ResourceLoader");
  c.resourceLoaderNativeClass = l.field("mNativeClass", "J");
  c.resourceLoaderConfigurationData = l.field("mConfigurationData", "Lcom/hux/zarn/qel/config/ConfigurationData;");
  c.resourceLoaderFlags = l.field("mFlags", "I");
  c.resourceLoaderItems = l.field("mItems", list);
  c.resourcePackageClass = l.useClass("com/hux/zarn/qel/config/ResourcePackage", true);
  c.resourcePackageInit = l.method("<init>", "()V");
  c.resourcePackageNativeClass = l.field("mNativeClass", "J");
  c.resourcePackageRootDir = l.field("mRootDir", str);
  c.resourcePackageCode = l.field("mCode", str);
  c.resourcePackageName = l.field("mName", str);
  c.resourcePackageVersion = l.field("mVersion", str);
  c.resourcePackageId = l.field("mId", "I");
  c.resourcePackageType = l.field("mPackageType", "I");
  // A Map field. Only put is cached for Map in the shared members, which is enough to fill a map
  // but not to walk through one.
  c.resourcePackageItems = l.field("mItems", map);
  c.rawBundlePackageClass = l.useClass("com/hux/zarn/qel/config/RawImageBundleResourcePackage", true);
  c.rawBundlePackageInit = l.method("<init>", "()V");
  c.rawBundlePackageImageItems = l.field("mImageItems", map);
  c.rawBundleItemClass = l.useClass("com/hux/zarn/qel/config/RawImageBundleResourceItem", true);
  c.rawBundleItemInit = l.method("<init>", "()V");
  c.rawBundleItemCode = l.field("mItemCode", str);
  c.rawBundleItemOffset = l.field("mFileOffset", "I");
  c.rawBundleItemSize = l.field("mItemSize", "I");
  c.rawBundleItemWidth = l.field("mWidth", "I");
  c.rawBundleItemHeight = l.field("mHeight", "I");
  c.layerItemClass = l.useClass("com/hux/zarn/qel/config/LayerItem", true);
  c.layerItemInit = l.method("<init>", "()V");
  c.layerItemId = l.field("mId", "I");
  c.layerItemType = l.field("mType", "I");
  c.layerItemName = l.field("mName", str);
  c.layerItemVersion = l.field("mVersion", str);
  c.layerItemTilePath = l.field("mTilePath", str);
  c.layerItemDbUri = l.field("mDbUri", str);
  c.layerItemStacks = l.field("mStacks", list);
  c.layerItemProperties = l.field("mProperties", map);
  c.stackItemClass = l.useClass("com/hux/zarn/qel/config/StackItem", true);
  c.stackItemInit = l.method("<init>", "()V");
  c.stackItemId = l.field("mId", "I");
  c.stackItemCode = l.field("mCode", str);
  c.styleItemClass = l.useClass("com/hux/zarn/qel/config/StyleItem", true);
  c.styleItemInit = l.method("<init>", "()V");
  c.styleItemId = l.field("mId", "I");
  c.styleItemGroup = l.field("mGroup", str);
  c.styleItemTypes = l.field("mTypes", list);
  c.styleItemCanonicalNames = l.field("mCanonicalNames", list);
  // A listener interface, so the two IDs work for whatever object Java has registered. The first
  // callback takes no argument and the second receives the new ConfigurationData.
  l.useClass("com/hux/zarn/qel/config/ConfigurationDataManager$OnConfigurationDataChangeListener");
  c.configChangeWillChange = l.method("onConfigurationDataWillChange", "()V");
  c.configChangeDidChange = l.method("onConfigurationDataDidChange", "(Lcom/hux/zarn/qel/config/ConfigurationData;)V");
  return l.ok();
}

namespace {

// Registered classes, so that a failed load can take its natives back.
class Registrar {
 public:
  explicit Registrar(JNIEnv* env) : mEnv(env) {}
  // A class is noted only after its natives were registered. When a table is refused, undo()
  // therefore goes through the earlier classes and leaves out the refused one.
  bool add(const NativeTable& table) {
    if (!registerNativeMethods(mEnv, table.classPath, table.methods, table.count)) return false;
    mDone.push_back(table.classPath);
    return true;
  }
  // Removes the natives of every noted class, so that Java methods are not left bound to functions
  // of a library whose load is being refused. No class references were kept, so each class is
  // found again by its path.
  void undo() {
    for (const char* path : mDone) {
      if (jclass cls = mEnv->FindClass(path)) {
        mEnv->UnregisterNatives(cls);
        mEnv->DeleteLocalRef(cls);
      }
      // Runs for each class, found or not. A failed FindClass leaves an exception pending, and the
      // next turn of the loop could not call FindClass with it.
      clearPendingJavaException(mEnv);
    }
    // With the list empty, a second call does nothing.
    mDone.clear();
  }

 private:
  JNIEnv* mEnv;
  // Pointers to the paths in the native tables and not copies, so those strings must live at least
  // as long as the Registrar.
  std::vector<const char*> mDone;
};

// Stops at the first failure and leaves the undoing to JNI_OnLoad, which owns the Registrar.
// Within a step the members are cached before the natives are registered, because Java can call a
// native as soon as it is bound and would otherwise meet null IDs.
bool registerAll(JNIEnv* env, Registrar& r) {
  if (!cacheSharedMembers(env)) return false;
  for (const RegistrationStep& step : registrationSteps()) {
    // A null function means that the step has no members of its own to look up, and its tables are
    // registered straight away.
    if (step.cacheMembers && !step.cacheMembers(env)) return false;
    for (const NativeTable& table : step.tables) {
      if (!r.add(table)) return false;
    }
  }
  return true;
}

}  // namespace

const std::vector<RegistrationStep>& registrationSteps() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. The order of the entries is the order of registration, and a new native class has to be
  // added here to be registered at all.
  static const std::vector<RegistrationStep> steps = [] {
    std::vector<RegistrationStep> out;
    out.push_back({cacheQELMapMembers, {qelMapNatives()}});
    out.push_back({cacheMapEngineMembers, {mapEngineNatives()}});
    out.push_back({cacheMapViewSettingsMembers, {mapViewSettingsNatives()}});
    out.push_back({cacheCoordinatesMembers, {coordinatesNatives()}});
    // Points to the first of kConfigurationClassCount tables. The constructor below copies that
    // range, so the constant must not be larger than the array: with a count of 3 it would read
    // the entries 0, 1 and 2.
    const NativeTable* config = configurationNatives();
    out.push_back({cacheConfigurationMembers, std::vector<NativeTable>(config, config + kConfigurationClassCount)});
    // One cache function serves all the marker and mask tables, so its look-ups must all succeed
    // before the first of these classes is registered.
    out.push_back({cacheMarkerMembers,
                   {markerManagerNatives(), markerBaseNatives(), markerPointNatives(), markerGroundNatives(),
                    markerCircleNatives(), markerPolygonNatives(), markerPolylineNatives(), markerRouteLineNatives(),
                    markerLocationNatives(), markerPopupNatives(), markerMaskNatives(), polygonMaskNatives(),
                    circleMaskNatives()}});
    out.push_back({cacheTileLoaderMembers, {tileLoaderNatives(), tileDataNatives()}});
    out.push_back({cacheMapRendererMembers, {mapRendererNatives()}});
    // The screen engine step uses no cache function, so registerAll goes directly to its table.
    out.push_back({nullptr, {screenEngineNatives()}});
    out.push_back({cacheMMRendererMembers, {mmRendererNatives()}});
    return out;
  }();
  return steps;
}

}  // namespace qel::jni

// Called by the VM when Java loads the library, on the loading thread. Class look-ups made here go
// through the class loader that loads the library, which is what lets FindClass see the
// application's own classes and not just those of the platform.
extern "C" JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void*) {
  using namespace qel::jni;
  // Stored first, since a JNIEnv cannot be shared between threads and the VM pointer is what other
  // threads use to get their own.
  jniCache().vm = vm;
  void* envp = nullptr;
  // Fails when the VM does not support the version asked for. Nothing is registered at this point,
  // so there is nothing to undo, and -1 is not a valid version number, which makes the VM refuse
  // the library.
  if (vm->GetEnv(&envp, JNI_VERSION_1_6) != JNI_OK) return -1;
  auto* env = static_cast<JNIEnv*>(envp);
  Registrar registrar(env);
  bool ok = false;
  // The vectors built during registration can throw, for example when memory runs out. A C++
  // exception must not pass through this C entry point into the VM, so it is turned into an
  // ordinary failure.
  try {
    ok = registerAll(env, registrar);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    // The Registrar is declared outside the try block, so it still knows the registered classes
    // after an exception.
    registrar.undo();
    __android_log_print(ANDROID_LOG_ERROR, kJniLogTag, "JNI_OnLoad: native registration failed");
    return -1;
  }
  // The return value tells the VM which JNI version the library needs. It matches the version
  // asked of GetEnv above, so it is known to be supported.
  return JNI_VERSION_1_6;
}
