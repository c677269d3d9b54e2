package com.hux.zarn.qel.map.marker;

/** Base of the marker objects; mNativeClass holds the native marker handle (0 for none). */
public class QELMarkerBase {
    protected long mNativeClass;

    public long getNativeHandle() { return mNativeClass; }
}
