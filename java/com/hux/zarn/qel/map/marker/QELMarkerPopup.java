package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.data.QELMapPoint;
import java.util.List;

/** An application-drawn view at a point, with alternative placements. */
public class QELMarkerPopup extends QELMarkerBase {
    public static class PopupPlacement {
        public MarkerImage mViewImage;
        public float mViewDisplayWidth;
        public float mViewDisplayHeight;
        public float mViewAnchorX;
        public float mViewAnchorY;
        public float mViewOffsetX;
        public float mViewOffsetY;
    }

    public static class MarkerData extends MarkerBaseData {
        public QELMapPoint mPosition;
        public MarkerImage mViewImage;
        public float mViewDisplayWidth;
        public float mViewDisplayHeight;
        public float mViewAnchorX = 0.5f;
        public float mViewAnchorY = 1.0f;
        public float mViewOffsetX;
        public float mViewOffsetY;
        public float mScale = 1.0f;
        public float mAlpha = 1.0f;
        public float mRotation;
        public float mAltitudeMeter;
        public List<PopupPlacement> mPlacements;
        public boolean mInsideScreen;
        public boolean mInsideScreenOnetime;
        public boolean mAnimationEnabled;
        public boolean mOverlapTestEnabled;
        public boolean mPerspectiveEnabled;
        public boolean mCoverPoi;
        public int mGrade;
        public boolean mBlockViewBitmapScale;
    }

    public QELMarkerPopup(MarkerData data) { super(data); }

    public native void nativeSetPosition(QELMapPoint position);
    public native void nativeAddPlacement(PopupPlacement placement);
    public native void nativeSetViewImage(MarkerImage image);
    public native void nativeSetViewAnchor(float x, float y);
    public native void nativeSetViewSize(float width, float height);
    public native void nativeSetViewOffset(float x, float y);
    public native void nativeSetOverlapTestEnabled(boolean enabled);
    public native void nativeSetAnimationEnabled(boolean enabled);
    public native void nativeSetPerspectiveEnabled(boolean enabled);
    public native void nativeSetAltitude(float metres);
    public native void nativeSetScale(float scale);
    public native void nativeSetAlpha(float alpha);
    public native void nativeSetRotation(float degrees);
    public native void nativeSetInsideScreen(boolean insideScreen, boolean insideScreenOnetime);
    public native void nativeSetGrade(int grade);
    public native void nativeSetCoverPoi(boolean cover);
    public native void nativeSetBlockViewBitmapScale(boolean block);
}
