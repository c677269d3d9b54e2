package com.hux.zarn.qel.data;

/** A longitude/latitude box in degrees. */
public class QELMapBounds {
    public double mLngWest;
    public double mLatSouth;
    public double mLngEast;
    public double mLatNorth;

    public QELMapBounds(double west, double south, double east, double north) {
        mLngWest = west;
        mLatSouth = south;
        mLngEast = east;
        mLatNorth = north;
    }

    public boolean isValid() { return mLngWest <= mLngEast && mLatSouth <= mLatNorth; }
}
