package com.hux.zarn.qel.map.marker;

/**
 * Base of the marker objects. mNativeClass holds the native marker handle
 * while the marker is added (0 otherwise); mData holds what the marker is made
 * from, read field by field when it is added.
 */
public class QELMarkerBase {
    /** The header every marker's data begins with. */
    public static class MarkerBaseData {
        public boolean mVisible = true;
        public boolean mTouchable;
        public float mShowPriority = 9999.0f;
        public int mRenderOrder = 7;
        public int mMinViewLevel = 5;
        public int mMaxViewLevel = 17;
    }

    protected long mNativeClass;
    protected MarkerBaseData mData;

    protected QELMarkerBase(MarkerBaseData data) { mData = data; }

    public long getNativeHandle() { return mNativeClass; }

    public boolean isAdded() { return mNativeClass != 0; }

    /** 0 while the marker is not added; ids start at 1. */
    public native int nativeGetId();
    public native void nativeSetVisible(boolean visible);
    public native void nativeSetTouchable(boolean touchable);
    public native void nativeSetShowPriority(float priority);
    /** Removes the marker; the object can be added again afterwards. */
    public native void nativeRemove();
    public native void nativeSetRenderOrder(int order);
    /** Levels are kept to their low 8 bits. */
    public native void nativeSetViewLevel(int minLevel, int maxLevel);
}
