package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.data.QELMapPoint;

/** The own-location marker: an icon or a 3D model, with an optional guide line. */
public class QELMarkerLocation extends QELMarkerBase {
    public static class LocationGuideStyle {
        public int mFillColor = 0xFF000000;
        public int mStrokeColor;
        public float mStrokeWidth = 1.0f;
        public float mLineWidth;
        /** Four dash values, each kept to 8 bits. */
        public int[] mLineDash;
    }

    public static class MarkerData extends MarkerBaseData {
        public QELMapPoint mPosition;
        public float mIconWidth;
        public float mIconHeight;
        public float mBearing;
        public boolean mShowGuide;
        public LocationGuideStyle mGuideStyle;
        public int mRenderMode;
        public MarkerImage mIcon;
        public MarkerImage mIcon3D;
    }

    public QELMarkerLocation(MarkerData data) { super(data); }

    public native void nativeSetPosition(QELMapPoint position);
    public native void nativeSetIcon(MarkerImage icon, MarkerImage icon3D);
    public native void nativeSet3DModelIcon(Marker3DModel model);
    public native void nativeSetIconSize(float width, float height);
    public native void nativeSetBearing(float bearing);
    public native void nativeSetShowGuide(boolean show);
    public native void nativeSetGuideStyle(LocationGuideStyle style);
    public native void nativeSetRenderMode(int mode);
}
