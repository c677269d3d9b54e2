package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.data.QELMapPoint;

/** An icon, a text label or both at one point. Colours are ARGB. */
public class QELMarkerPoint extends QELMarkerBase {
    public static class MarkerData extends MarkerBaseData {
        public QELMapPoint mPosition;
        public MarkerImage mIcon;
        public String mText;
        public float mIconWidth;
        public float mIconHeight;
        public float mIconAnchorX = 0.5f;
        public float mIconAnchorY = 0.5f;
        /** 0 icon, 1 text, 2 both. */
        public int mRenderType;
        public int mFillColor = 0xFFFF3030;
        public int mStrokeColor = 0x99FFFFFF;
        public float mStrokeWidth = 1.0f;
        public float mFontSize = 14.0f;
        public float mRotation;
        public float mTextOffsetX;
        public float mTextOffsetY;
        public boolean mAnimationEnabled;
        public boolean mOverlapTestEnabled;
        public int mOverlapAllowOption;
        public boolean mCoverPoi;
        public int mGrade;
        public boolean mBlockIconScale;
        public boolean mBlockLabelScale;
    }

    public QELMarkerPoint(MarkerData data) { super(data); }

    public MarkerData data() { return (MarkerData) mData; }

    public native void nativeSetPosition(QELMapPoint position);
    public native void nativeSetText(String text);
    public native void nativeSetIcon(MarkerImage icon);
    public native void nativeSetIconSize(float width, float height);
    public native void nativeSetAnchor(float x, float y);
    public native void nativeSetRenderType(int type);
    public native void nativeSetFillColor(int color);
    public native void nativeSetStrokeColor(int color);
    public native void nativeSetStrokeWidth(float width);
    public native void nativeSetFontSize(float size);
    public native void nativeSetRotation(float degrees);
    public native void nativeSetTextOffset(float x, float y);
    public native void nativeSetAnimationEnabled(boolean enabled);
    public native void nativeSetGrade(int grade);
    public native void nativeSetCoverPoi(boolean cover);
    public native void nativeSetOverlapTestEnabled(boolean enabled);
    public native void nativeSetOverlapAllowOption(int option);
    public native void nativeSetBlockIconScale(boolean block);
    public native void nativeSetBlockLabelScale(boolean block);
}
