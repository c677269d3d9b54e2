package com.hux.zarn.qel.data;

/** A geographic point: x is the longitude, y the latitude, in degrees. */
public class QELMapPoint {
    public double x;
    public double y;

    public QELMapPoint(double longitude, double latitude) {
        x = longitude;
        y = latitude;
    }

    public boolean isValid() {
        return !Double.isNaN(x) && !Double.isNaN(y) && x >= -180 && x <= 180 && y >= -90 && y <= 90;
    }

    @Override
    public String toString() { return "QELMapPoint(" + x + ", " + y + ")"; }
}
