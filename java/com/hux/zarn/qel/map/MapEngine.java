package com.hux.zarn.qel.map;

import android.os.Bundle;
import com.hux.zarn.qel.camera.CameraAnimator;
import com.hux.zarn.qel.camera.CameraPosition;
import com.hux.zarn.qel.internal.MeterPoint;
import com.hux.zarn.qel.internal.RenderDataInfo;
import com.hux.zarn.qel.location.QELLocationData;
import com.hux.zarn.qel.map.marker.QELMarkerBase;

/**
 * One map view. The callbacks below are called by the native map client on the
 * thread that runs the hit test or the frame; each is handed to the listener
 * under its own name, and a hit callback's result says whether the tap was taken.
 */
public class MapEngine {
    /** Receives every map event by name with its arguments. */
    public interface MapEventListener {
        boolean onMapEvent(String name, Object... args);
    }

    private long mNativeView;
    private volatile MapEventListener mListener;

    public void setMapEventListener(MapEventListener listener) { mListener = listener; }

    public long getNativeView() { return mNativeView; }

    private boolean dispatch(String name, Object... args) {
        MapEventListener listener = mListener;
        return listener == null || listener.onMapEvent(name, args);
    }

    void changeMyPositionCallback(double x, double y) { dispatch("changeMyPosition", x, y); }
    void changeViewLevelCallback(int level, int fraction) { dispatch("changeViewLevel", level, fraction); }
    void changeTiltAngleCallback(float tilt) { dispatch("changeTiltAngle", tilt); }
    void changeRotationAngleCallback(float rotation) { dispatch("changeRotationAngle", rotation); }

    boolean hitObjectNoneCallback(double x, double y) { return dispatch("hitObjectNone", x, y); }
    boolean hitObjectPOICallback(String text, int id, double x, double y, Bundle properties) {
        return dispatch("hitObjectPOI", text, id, x, y, properties);
    }
    boolean hitObjectMarkerCallback(int objectId, double x, double y, Bundle properties) {
        return dispatch("hitObjectMarker", objectId, x, y, properties);
    }
    boolean hitObjectOilInfoCallback(String text, int id, double x, double y) {
        return dispatch("hitObjectOilInfo", text, id, x, y);
    }
    boolean hitObjectTrafficCallback(String text, int id, String contents, String imagePath, String source,
                                     double x, double y) {
        return dispatch("hitObjectTraffic", text, id, contents, imagePath, source, x, y);
    }
    boolean hitObjectAlternativeRouteCallback(String text, double x, double y) {
        return dispatch("hitObjectAlternativeRoute", text, x, y);
    }
    boolean hitObjectRouteFlagCallback(String text, int id, double x, double y) {
        return dispatch("hitObjectRouteFlag", text, id, x, y);
    }
    boolean hitObjectRouteLineCallback(String text, int id, double x, double y) {
        return dispatch("hitObjectRouteLine", text, id, x, y);
    }
    boolean hitObjectCctvCallback(String text, int pkey, double x, double y, Bundle properties) {
        return dispatch("hitObjectCctv", text, pkey, x, y, properties);
    }

    void hitCalloutPopupPOICallback(String text, int id, double x, double y, Bundle properties) {
        dispatch("hitCalloutPopupPOI", text, id, x, y, properties);
    }
    void hitCalloutPopupMarkerCallback(int objectId, double x, double y) {
        dispatch("hitCalloutPopupMarker", objectId, x, y);
    }
    void hitCalloutPopupTrafficCallback(String text, int id, String contents, String imagePath, String source,
                                        double x, double y) {
        dispatch("hitCalloutPopupTraffic", text, id, contents, imagePath, source, x, y);
    }
    void hitCalloutPopupUserDefineCallback(String text, int id, double x, double y) {
        dispatch("hitCalloutPopupUserDefine", text, id, x, y);
    }
    void hitCalloutPopupCctvCallback(String text, int pkey, double x, double y, Bundle properties) {
        dispatch("hitCalloutPopupCctv", text, pkey, x, y, properties);
    }

    void userGestureBeganCallback() { dispatch("userGestureBegan"); }
    void userGestureEndedCallback(boolean moved) { dispatch("userGestureEnded", moved); }
    void cameraAnimationBeganCallback() { dispatch("cameraAnimationBegan"); }
    void cameraAnimationEndedCallback() { dispatch("cameraAnimationEnded"); }

    public native void nativeCreateViewHandle();
    public native void nativeDestroyViewHandle();
    public native boolean nativeSetTrackMode(int mode);
    public native boolean nativeMapMoveTo(double x, double y, boolean animate);
    public native boolean nativeSetScreenCenter(int x, int y);
    public native boolean nativeSetEyeOffset(float x, float y);
    public native boolean nativeSetTiltAngle(float degrees, boolean animate);
    public native boolean nativeSetRotationAngle(float degrees, boolean animate);
    public native boolean nativeSetRotationAngleWithRotationMode(float degrees, int mode);
    public native boolean nativeSetMapCenterAndScale(float scale, double x, double y, boolean animate);
    public native boolean nativeSetViewLevel(int level, int fraction, boolean animate);
    public native int nativeGetTrackMode();
    public native double[] nativeGetMapCenter();
    public native float nativeGetTiltAngle();
    public native float nativeGetRotationAngle();
    public native int nativeGetViewLevel();
    public native int nativeGetViewSubLevel();
    public native int[] nativeWorldToScreen(double x, double y);
    public native double[] nativeScreenToWorld(int x, int y);
    public native int nativeGetMaxZoomLevel();
    public native int nativeGetMinZoomLevel();
    public native boolean nativeHitObject(float x, float y, int type);
    public native void nativeSetShowTrafficInfoOnMap(boolean show);
    public native boolean nativeGetShowTrafficInfoOnMap();
    public native boolean nativeShowCalloutPopup(int unused, int id, double x, double y, String text);
    public native boolean nativeRemoveCalloutPopup(boolean all);
    public native long nativeCreateMapClient();
    public native void nativeDestroyMapClient(long client);
    public native void nativeOnLowMemory();
    public native void nativeSetMapStyle(String name);
    public native void nativeDispatchEvent(long client, int event, int flag);
    public native boolean nativeDrawMBRAll(int x, int y, int width, int height, double x1, double y1, double x2,
                                           double y2, boolean animate);
    public native void nativeSetShowCctv(boolean show);
    public native boolean nativeGetShowCctv();
    public native void nativeSetCctvScale(float scale);
    public native float nativeGetCctvScale();
    public native void nativeSetShowAccidentInfo(boolean show);
    public native boolean nativeGetShowAccidentInfo();
    public native void nativeSetAccidentInfoScale(float scale);
    public native float nativeGetAccidentInfoScale();
    public native void nativeResumeTrafficUpdates();
    public native void nativePauseTrafficUpdates();
    public native void nativeUpdateLocation(QELLocationData location);
    public native void nativeSetStackGroupVisibility(String group, boolean visible);
    public native void nativeSetPOICategoryGroupVisibility(String group, boolean visible);
    public native void nativeSetTrafficInfoFilterOut(long[] linkIds);
    public native void nativeSetMapEffectiveRegion(int x, int y, int width, int height);
    public native boolean nativeMoveMarkerIntoEffectiveRegion(QELMarkerBase marker, boolean animate);
    public native boolean nativeMoveIntoEffectiveRegion(int objectId, int objectType, boolean animate);
    public native void startRouteTileDownload(MeterPoint[] route);
    public native void stopRouteTileDownload();
    public native void setSkyType(int type);
    public native int getSkyType();
    public native void nativeSetFillColorOnMap(int argb);
    public native RenderDataInfo nativeRenderDataInfo();
    public native CameraPosition nativeGetCameraPosition();
    public native CameraPosition nativeGetCameraForBounds(double x1, double y1, double x2, double y2, int x, int y,
                                                          int width, int height, float tilt, float rotation);
    public native void nativeMoveCamera(MeterPoint center, double level, float tilt, float rotation);
    public native void nativeAnimateCamera(MeterPoint center, double level, float tilt, float rotation,
                                           int durationMs, CameraAnimator.Evaluator[] evaluators);
}
