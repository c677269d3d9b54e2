package com.hux.zarn.qel.map;

/**
 * Loads the raw bytes of one tile of one layer once. The listener is called on
 * the engine's tile streaming thread and must not call load() or destroy() of
 * this loader from there; after destroy() it is not called any more.
 */
public class QELTileLoader {
    /** The outcome of the load. */
    public interface Listener {
        /** The tile; the receiver owns it and destroys it when done. */
        void onTileLoaded(QELTileLoader loader, QELTileData tile);
        void onTileError(QELTileLoader loader, int code);
    }

    private long mNativeClass;
    private final Listener mListener;

    public QELTileLoader(int layerId, int level, int x, int y, boolean compressed, int source, Listener listener) {
        mListener = listener;
        nativeCreate(layerId, level, x, y, compressed, source);
    }

    /** False without a running engine, or for a second load. */
    public boolean load() { return nativeLoad(); }

    public void destroy() { nativeDestroy(); }

    public boolean hasNativeData() { return mNativeClass != 0; }

    void loaderSuccess(QELTileData tile) {
        if (mListener != null) {
            mListener.onTileLoaded(this, tile);
        } else {
            tile.destroy();
        }
    }

    void loaderError(int code) {
        if (mListener != null) mListener.onTileError(this, code);
    }

    public native void nativeCreate(int layerId, int level, int x, int y, boolean compressed, int source);
    public native void nativeDestroy();
    public native boolean nativeLoad();
}
