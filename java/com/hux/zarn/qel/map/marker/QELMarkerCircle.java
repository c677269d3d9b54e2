package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.data.QELMapPoint;

/** A disc of a radius in metres around a point. Colours are ARGB. */
public class QELMarkerCircle extends QELMarkerBase {
    public static class MarkerData extends MarkerBaseData {
        public QELMapPoint mPosition;
        public float mRadius;
        public boolean mVisibleRadius;
        public int mFillColor = 0xFFFF3030;
        public int mStrokeColor = 0x99FFFFFF;
        public float mStrokeWidth = 1.0f;
    }

    public QELMarkerCircle(MarkerData data) { super(data); }

    public native void nativeSetPosition(QELMapPoint position);
    public native void nativeSetRadius(float radius);
    public native void nativeSetVisibleRadius(boolean visible);
    public native void nativeSetFillColor(int color);
    public native void nativeSetStrokeColor(int color);
    public native void nativeSetStrokeWidth(float width);
}
