// The map client of a Java MapEngine: every map event of its view becomes a
// call of a Java method of that object, on the thread that raises the event.
#pragma once

#include <jni.h>

#include "qel/MapClient.h"

namespace qel {

class MapClientAndroid : public MapClient {
 public:
  // The 22 callback methods of MapEngine, looked up once per process on the
  // class of the first MapEngine; a missing method is null and never called.
  struct Methods {
    jmethodID changeMyPosition = nullptr;
    jmethodID changeViewLevel = nullptr;
    jmethodID changeTiltAngle = nullptr;
    jmethodID changeRotationAngle = nullptr;
    jmethodID hitObjectNone = nullptr;
    jmethodID hitObjectPOI = nullptr;
    jmethodID hitObjectMarker = nullptr;
    jmethodID hitObjectOilInfo = nullptr;
    jmethodID hitObjectTraffic = nullptr;
    jmethodID hitObjectAlternativeRoute = nullptr;
    jmethodID hitObjectRouteFlag = nullptr;
    jmethodID hitObjectRouteLine = nullptr;
    jmethodID hitObjectCctv = nullptr;
    jmethodID hitCalloutPopupPOI = nullptr;
    jmethodID hitCalloutPopupMarker = nullptr;
    jmethodID hitCalloutPopupTraffic = nullptr;
    jmethodID hitCalloutPopupUserDefine = nullptr;
    jmethodID hitCalloutPopupCctv = nullptr;
    jmethodID userGestureBegan = nullptr;
    jmethodID userGestureEnded = nullptr;
    jmethodID cameraAnimationBegan = nullptr;
    jmethodID cameraAnimationEnded = nullptr;
  };

  MapClientAndroid(JNIEnv* env, jobject javaEngine);
  ~MapClientAndroid() override;
  MapClientAndroid(const MapClientAndroid&) = delete;
  MapClientAndroid& operator=(const MapClientAndroid&) = delete;

  void changeMyPosition(double x, double y) override;
  void changeViewLevel(uint8_t level, uint32_t fraction) override;
  void changeRotationAngle(float degrees) override;
  void changeTiltAngle(float degrees) override;
  void hitObject(int32_t type, int32_t id, const HitRecord& record, bool* handled, double x, double y) override;
  void hitCalloutPopup(int32_t type, int32_t id, const HitRecord& record, double x, double y) override;
  void cameraAnimationBegan() override;
  void cameraAnimationEnded() override;
  void userGestureBegan() override;
  void userGestureEnded(bool moved) override;

 private:
  jweak mJavaEngine = nullptr;
  const Methods* mMethods = nullptr;
};

}  // namespace qel
