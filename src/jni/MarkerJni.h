// What the marker natives share: the member cache of the marker classes, the
// conversions of Java values into the records of the marker API, and the
// bitmap lock through which the engine reads a bitmap only while it needs it.
#pragma once

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jni/BitmapImage.h"
#include "qel/Color.h"
#include "qel/Image.h"
#include "qel/QELMarkerTypes.h"
#include "qel/Vector2.h"

namespace qel::jni {

struct MarkerJniCache {
  // QELMarkerBase and its header data.
  jfieldID baseNativeClass, baseData;
  jfieldID headerVisible, headerTouchable, headerShowPriority, headerRenderOrder, headerMinLevel, headerMaxLevel;
  // MarkerImage and Marker3DModel.
  jfieldID imageBitmap, imageReuseIdentifier, modelPath, modelTexturePath;
  // Circle data.
  jfieldID circlePosition, circleRadius, circleVisibleRadius, circleFillColor, circleStrokeColor, circleStrokeWidth;
  // Point data.
  jfieldID pointPosition, pointIcon, pointText, pointIconWidth, pointIconHeight, pointIconAnchorX, pointIconAnchorY,
      pointRenderType, pointFillColor, pointStrokeColor, pointStrokeWidth, pointFontSize, pointRotation,
      pointTextOffsetX, pointTextOffsetY, pointAnimationEnabled, pointOverlapTestEnabled, pointOverlapAllowOption,
      pointCoverPoi, pointGrade, pointBlockIconScale, pointBlockLabelScale;
  // Polygon and polyline data.
  jfieldID polygonPoints, polygonFillColor, polygonStrokeColor, polygonStrokeWidth;
  jfieldID polylinePoints, polylineFillColor, polylineStrokeColor, polylineStrokeWidth, polylineLineWidth,
      polylineLineDashStyle, polylineIcon;
  // Route line data, its elements and styles.
  jfieldID routePoints, routeLinks, routeManeuvers, routeOppositePointIndex, routeShowTurnArrow,
      routeShowDirectionIndicator, routeShowTraffic, routeProgressPos, routeLineStyle, routeTurnArrowStyle,
      routeDirectionIndicatorStyle;
  jfieldID linkStartIndex, linkEndIndex, linkKrvLinkId, linkCongestion, maneuverPointIndex, maneuverCode;
  jfieldID lineWidth, lineOutlineWidth, lineHeight, lineColorBasic, lineColorPassed, lineColorCongestion,
      lineOutlineColorBasic, lineOutlineColorPassed, lineOutlineColorCongestion, lineOppositeColor,
      lineOppositeOutLineColor, lineShadowColor, lineHasGlowEffect, lineHasGradientEffect;
  jfieldID arrowWidth, arrowOutlineWidth, arrowLength, arrowHeadSize, arrowColor, arrowOutlineColor,
      arrowMaxCountShow;
  jfieldID directionSize, directionInterval, directionAlpha, directionImage;
  // Popup placements and popup data.
  jfieldID placementViewImage, placementWidth, placementHeight, placementAnchorX, placementAnchorY,
      placementOffsetX, placementOffsetY;
  jfieldID popupPosition, popupViewImage, popupWidth, popupHeight, popupAnchorX, popupAnchorY, popupOffsetX,
      popupOffsetY, popupScale, popupAlpha, popupRotation, popupAltitude, popupPlacements, popupInsideScreen,
      popupInsideScreenOnetime, popupAnimationEnabled, popupOverlapTestEnabled, popupPerspectiveEnabled,
      popupCoverPoi, popupGrade, popupBlockViewBitmapScale;
  // Location data and guide style.
  jfieldID locationPosition, locationIconWidth, locationIconHeight, locationBearing, locationShowGuide,
      locationGuideStyle, locationRenderMode, locationIcon, locationIcon3D;
  jfieldID guideFillColor, guideStrokeColor, guideStrokeWidth, guideLineWidth, guideLineDash;
  // Ground and mask data, mask items.
  jfieldID groundBounds, groundImage;
  jmethodID maskItems;
  jfieldID maskOutsideColor;
  jfieldID maskBaseId, maskBaseMarker;
  jfieldID polygonMaskData, polygonMaskPoints, polygonMaskStrokeColor, polygonMaskStrokeWidth, polygonMaskWithSpline,
      polygonMaskInnerGlowColor, polygonMaskInnerGlowSizeDp, polygonMaskInnerGlowSizeMeter,
      polygonMaskInnerGlowStartAlpha, polygonMaskInnerGlowEndAlpha;
  jfieldID circleMaskData, circleMaskPosition, circleMaskRadius, circleMaskFillColor, circleMaskFillGradient;
  jfieldID gradientPosition, gradientColor;
  jclass polygonMaskClass, circleMaskClass;  // global references, for IsInstanceOf
};

MarkerJniCache& markerCache();

// The longest list one call carries: the records keep 16-bit counts.
constexpr size_t kMaxMarkerListSize = 65535;

// Java ARGB to {r, g, b, a}.
inline Color<unsigned char> argbToColor(jint argb) {
  const auto v = static_cast<uint32_t>(argb);
  return {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v),
          static_cast<unsigned char>(v >> 24)};
}

// A QELMapPoint in world metres; false for a null point.
bool mapPointToMeters(JNIEnv* env, jobject point, Vector2<double>& out);
// A QELMapBounds as its south-west and north-east corners; false for null.
bool mapBoundsToMeters(JNIEnv* env, jobject bounds, Vector2<double> out[2]);

// Calls each(element) for each element of a java.util.List (a null list is
// empty), deleting each element's local reference afterwards. False when the
// list holds more than maxCount elements or each returns false.
template <typename F>
bool forEachListElement(JNIEnv* env, jobject list, size_t maxCount, F&& each);
jint listSize(JNIEnv* env, jobject list);
jobject listElement(JNIEnv* env, jobject list, jint index);

template <typename F>
bool forEachListElement(JNIEnv* env, jobject list, size_t maxCount, F&& each) {
  if (list == nullptr) return true;
  const jint size = listSize(env, list);
  if (size < 0 || static_cast<size_t>(size) > maxCount) return false;
  for (jint i = 0; i < size; ++i) {
    jobject element = listElement(env, list, i);
    const bool ok = each(element);
    if (element) env->DeleteLocalRef(element);
    if (!ok) return false;
  }
  return true;
}

// A QELMapPoint list in world metres; false for a null element or too long a list.
bool mapPointList(JNIEnv* env, jobject list, std::vector<Vector2<double>>& out);
// The first four ints of a Java array (fewer when it is shorter; zeros for the
// rest and for a null array).
void readFourInts(JNIEnv* env, jintArray array, jint out[4]);

// An image slot of an add: a copy of the bitmap unless the view's image cache
// already holds the identifier.
struct ConvertedImage {
  OwnedImage image;
  std::string reuseIdentifier;
};
ConvertedImage convertMarkerImage(JNIEnv* env, void* view, jobject markerImage);

// A bitmap held for one setter call and locked only when the engine asks the
// provider for its pixels.
class BitmapLock {
 public:
  BitmapLock(JNIEnv* env, jobject bitmap);
  ~BitmapLock();
  BitmapLock(const BitmapLock&) = delete;
  BitmapLock& operator=(const BitmapLock&) = delete;

  // RGBA_8888 only; fills image with the locked pixels.
  bool lock();
  const Image& image() const { return mImage; }

 private:
  JNIEnv* mEnv;
  jobject mBitmap;
  bool mLocked = false;
  Image mImage;
};
// The image provider of the setter natives; its user data is a BitmapLock.
std::shared_ptr<Image> lockBitmapProvider(void* userData);

// A mask item as its option record; null for an object of neither kind or
// without data.
std::unique_ptr<QELMaskOptions> convertMaskItem(JNIEnv* env, jobject item);

// Route-line styles and the location guide style as at add.
void readLineStyle(JNIEnv* env, jobject style, QELMarkerRouteLineOptions::LineStyle& out);
void readTurnArrowStyle(JNIEnv* env, jobject style, QELMarkerRouteLineOptions::TurnArrowStyle& out);
void readGuideStyle(JNIEnv* env, jobject style, QELMarkerLocationOptions::LocationGuideStyle& out);
// Route data lists; false for a null element or a list over 65,535 entries.
struct RouteLists {
  std::vector<Vector2<double>> points;
  std::vector<QELRouteLink> links;
  std::vector<QELRouteManeuver> maneuvers;
};
bool readRouteLists(JNIEnv* env, jobject points, jobject links, jobject maneuvers, RouteLists& out);

}  // namespace qel::jni
