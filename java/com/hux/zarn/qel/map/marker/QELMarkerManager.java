package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.map.MapEngine;

/** Adds markers to a map view; each returns whether the marker was added. */
public final class QELMarkerManager {
    private QELMarkerManager() {}

    public static native boolean nativeAddPoint(MapEngine map, QELMarkerPoint marker);
    public static native boolean nativeAddCircle(MapEngine map, QELMarkerCircle marker);
    public static native boolean nativeAddPolyline(MapEngine map, QELMarkerPolyline marker);
    public static native boolean nativeAddPolygon(MapEngine map, QELMarkerPolygon marker);
    public static native boolean nativeAddRouteLine(MapEngine map, QELMarkerRouteLine marker);
    public static native boolean nativeAddLocation(MapEngine map, QELMarkerLocation marker);
    public static native boolean nativeAddGround(MapEngine map, QELMarkerGround marker);
    public static native boolean nativeAddPopup(MapEngine map, QELMarkerPopup marker);
    public static native boolean nativeAddMask(MapEngine map, QELMarkerMask marker);
}
