package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.data.QELMapPoint;
import java.util.List;

/** A circle item of a mask marker, filled plainly or with a gradient. Colours are ARGB. */
public class CircleMask extends MaskBase {
    public static class MaskData {
        public QELMapPoint mPosition;
        public float mRadius;
        public int mFillColor;
        public List<QELGradientStop> mFillGradient;
    }

    public MaskData mData;

    public CircleMask(String id, MaskData data) {
        super(id);
        mData = data;
    }

    public native void nativeSetPosition(QELMapPoint position);
    public native void nativeSetRadius(float radius);
    public native void nativeSetFillColor(int color);
    public native void nativeSetFillGradient(List<QELGradientStop> gradient);
}
