package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.data.QELMapPoint;
import java.util.List;

/** A line through points, solid, dashed or drawn with a pattern image. Colours are ARGB. */
public class QELMarkerPolyline extends QELMarkerBase {
    public static class MarkerData extends MarkerBaseData {
        public List<QELMapPoint> mPoints;
        public int mFillColor = 0xFFFF3030;
        public int mStrokeColor = 0x99FFFFFF;
        public float mStrokeWidth = 1.0f;
        public float mLineWidth = 1.0f;
        /** Four dash values, each kept to 8 bits. */
        public int[] mLineDashStyle;
        public MarkerImage mIcon;
    }

    public QELMarkerPolyline(MarkerData data) { super(data); }

    public native void nativeSetPoints(List<QELMapPoint> points);
    public native void nativeSetIcon(MarkerImage icon);
    public native void nativeSetFillColor(int color);
    public native void nativeSetStrokeColor(int color);
    public native void nativeSetStrokeWidth(float width);
    public native void nativeSetLineWidth(float width);
    public native void nativeLineDashStyle(int[] dash);
}
