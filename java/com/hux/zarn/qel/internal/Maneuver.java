package com.hux.zarn.qel.internal;

/** A turn of a route line at one of its points (code 14 is a U-turn). */
public class Maneuver {
    public int mPointIndex;
    public int mCode;

    public Maneuver(int pointIndex, int code) {
        mPointIndex = pointIndex;
        mCode = code;
    }
}
