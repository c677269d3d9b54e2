package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.data.QELMapPoint;
import java.util.List;

/** A polygon item of a mask marker, with an outline and an inner glow. Colours are ARGB. */
public class PolygonMask extends MaskBase {
    public static class MaskData {
        public List<QELMapPoint> mPoints;
        public int mStrokeColor;
        public float mStrokeWidth = 1.0f;
        public boolean mWithSpline;
        public int mInnerGlowColor;
        public float mInnerGlowSizeDp;
        public float mInnerGlowSizeMeter;
        public float mInnerGlowStartAlpha = 1.0f;
        public float mInnerGlowEndAlpha;
    }

    public MaskData mData;

    public PolygonMask(String id, MaskData data) {
        super(id);
        mData = data;
    }

    public native void nativeSetPoints(List<QELMapPoint> points);
    public native void nativeSetStrokeColor(int color);
    public native void nativeSetStrokeWidth(float width);
    public native void nativeSetWithSpline(boolean spline);
    public native void nativeSetInnerGlowColor(int color);
    public native void nativeSetInnerGlowSizeDp(float size);
    public native void nativeSetInnerGlowSizeMeter(float size);
    public native void nativeSetInnerGlowAlpha(float start, float end);
}
