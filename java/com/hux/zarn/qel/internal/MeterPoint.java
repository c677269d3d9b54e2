package com.hux.zarn.qel.internal;

/** A point in map metres (spherical Mercator). */
public class MeterPoint {
    public double x;
    public double y;

    public MeterPoint(double x, double y) {
        this.x = x;
        this.y = y;
    }

    public boolean isValid() { return !Double.isNaN(x) && !Double.isNaN(y); }
}
