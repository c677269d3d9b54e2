package com.hux.zarn.qel.map;

import java.nio.ByteBuffer;

/**
 * The raw bytes of one loaded tile, owned by this object until destroy(). The
 * buffers handed out point into those bytes and must not be used afterwards.
 */
public class QELTileData {
    private long mNativeClass;

    public QELTileData() {}

    /** A new direct buffer over the tile's bytes; null once destroyed. */
    public ByteBuffer getBuffer() { return nativeGetBuffer(); }

    public void destroy() { nativeDestroy(); }

    public boolean hasNativeData() { return mNativeClass != 0; }

    public native ByteBuffer nativeGetBuffer();
    public native void nativeDestroy();
}
