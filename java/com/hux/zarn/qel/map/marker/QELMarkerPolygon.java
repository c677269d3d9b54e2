package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.data.QELMapPoint;
import java.util.List;

/** A filled, outlined polygon. Colours are ARGB. */
public class QELMarkerPolygon extends QELMarkerBase {
    public static class MarkerData extends MarkerBaseData {
        public List<QELMapPoint> mPoints;
        public int mFillColor = 0xFFFF3030;
        public int mStrokeColor = 0x99FFFFFF;
        public float mStrokeWidth = 1.0f;
    }

    public QELMarkerPolygon(MarkerData data) { super(data); }

    public native void nativeSetPoints(List<QELMapPoint> points);
    public native void nativeSetFillColor(int color);
    public native void nativeSetStrokeColor(int color);
    public native void nativeSetStrokeWidth(float width);
}
