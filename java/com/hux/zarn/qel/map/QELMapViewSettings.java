package com.hux.zarn.qel.map;

import com.hux.zarn.qel.data.QELMapPoint;

/**
 * The display settings of one map view. Each native takes the view handle of a
 * MapEngine (its getNativeView()); a handle of no live view gives false, 0 or null.
 */
public class QELMapViewSettings {
    public native boolean nativeSetDensityDpi(long view, int dpi);
    public native int nativeGetDensityDpi(long view);
    public native boolean nativeSetBuildingFilterMode(long view, int mode);
    public native int nativeGetBuildingFilterMode(long view);
    public native boolean nativeSetBuildingHeight(long view, float factor);
    public native float nativeGetBuildingHeight(long view);
    public native boolean nativeSetEnableBuildingPattern(long view, boolean enable);
    public native boolean nativeGetEnableBuildingPattern(long view);
    public native boolean nativeSetShowPOI(long view, boolean show);
    public native boolean nativeGetShowPOI(long view);
    public native boolean nativeSetShowPOIBBox(long view, boolean show);
    public native boolean nativeGetShowPOIBBox(long view);
    public native boolean nativeSetShouldRenderSubwayLines(long view, boolean render);
    public native boolean nativeGetShouldRenderSubwayLines(long view);
    public native boolean nativeSetShouldRenderRailroads(long view, boolean render);
    public native boolean nativeGetShouldRenderRailroads(long view);
    public native boolean nativeSetShowRoadOnly(long view, boolean only);
    public native boolean nativeGetShowRoadOnly(long view);
    public native boolean nativeSetPOICollisionMargin(long view, float margin);
    public native boolean nativeSetPOICaptionScale(long view, float scale);
    public native float nativeGetPOICaptionScale(long view);
    public native boolean nativeSetPOIIconScale(long view, float scale);
    public native float nativeGetPOIIconScale(long view);
    public native boolean nativeSetShowRoadOutline(long view, boolean show);
    public native boolean nativeGetShowRoadOutline(long view);
    public native boolean nativeSetShowRoadName(long view, boolean show);
    public native boolean nativeGetShowRoadName(long view);
    public native boolean nativeSetShowRoadNameOnRoute(long view, boolean show);
    public native boolean nativeGetShowRoadNameOnRoute(long view);
    public native boolean nativeSetShowRoadNetworkLine(long view, boolean show);
    public native boolean nativeGetShowRoadNetworkLine(long view);
    public native boolean nativeSetUserOilType(long view, int type);
    public native int nativeGetUserOilType(long view);
    public native boolean nativeSetShowBuildingType(long view, int type);
    public native int nativeGetShowBuildingType(long view);
    public native void nativeSetProperty(long view, String key, String value);
    public native boolean nativeSetShowRoadCategory(long view, int index, boolean show);
    public native boolean nativeSetShowLinkCategory(long view, int index, boolean show);
    public native boolean nativeSetShowLinkFacility(long view, int index, boolean show);
    public native CameraConfig nativeGetCameraConfig(long view);
    public native void nativeSetCameraConfig(long view, CameraConfig config);
    public native SkyBoxConfig nativeGetSkyBoxConfig(long view);
    public native void nativeSetSkyBoxConfig(long view, SkyBoxConfig config);
    public native void nativeSetShowDebugGui(long view, boolean show);
    public native boolean nativeGetShowDebugGui(long view);
    public native void nativeSetShowLandmark(long view, boolean show);
    public native boolean nativeGetShowLandmark(long view);
    public native void nativeSetFov(long view, float degrees);
    public native float nativeGetFov(long view);
    public native void nativeSetShowMapValidArea(long view, boolean show);
    public native void nativeSetMapValidArea(long view, QELMapPoint southWest, QELMapPoint northEast);
}
