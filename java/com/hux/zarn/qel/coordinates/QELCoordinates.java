package com.hux.zarn.qel.coordinates;

import com.hux.zarn.qel.data.QELMapPoint;
import com.hux.zarn.qel.data.QELTileId;

/**
 * Coordinate conversions ("world" is Bessel degrees x 2^19), distances and
 * bearings, tile addressing, the area name at a point in map metres and the
 * reverse-geocoding service. Conversions give {x, y} or null when they fail.
 */
public final class QELCoordinates {
    private QELCoordinates() {}

    public static native String nativeGetAreaName(double x, double y);
    public static native double nativeGetDistanceWorld(double x1, double y1, double x2, double y2);
    public static native double nativeGetDistanceWGS84(double x1, double y1, double x2, double y2);
    public static native double nativeGetAngleWorld(double x1, double y1, double x2, double y2);
    public static native double nativeGetAngleWGS84(double x1, double y1, double x2, double y2);
    public static native double[] nativeWGS84ToWorld(double x, double y);
    public static native double[] nativeWorldToWGS84(double x, double y);
    public static native String nativeConvertGpsToAddressAt(double lon, double lat, boolean detailed);
    public static native String nativeGetVexReverseGeocodingURI();
    public static native QELTileId nativeTileId(int level, double lon, double lat);
    public static native QELMapPoint nativeTileCenter(int level, int x, int y);
    public static native double[] nativeWGS84ToBessel(double x, double y);
    public static native double[] nativeWGS84ToHX(double x, double y);
    public static native double[] nativeWorldToBessel(double x, double y);
    public static native double[] nativeWorldToHX(double x, double y);
    public static native double[] nativeBesselToWGS84(double x, double y);
    public static native double[] nativeBesselToWorld(double x, double y);
    public static native double[] nativeBesselToHX(double x, double y);
    public static native double[] nativeHXToWGS84(double x, double y);
    public static native double[] nativeHXToWorld(double x, double y);
    public static native double[] nativeHXToBessel(double x, double y);
}
