package com.hux.zarn.qel.map;

/** The engine object: starts and stops the engine and drives the offline map. */
public class QELMap {
    /** Receives offline map statuses (300 started ... 305 update check finished). */
    public interface EmbeddedMapListener {
        void onEmbeddedMapProgress(int status, long downloaded, long total);
    }

    private long mNativeClass;
    private volatile EmbeddedMapListener mEmbeddedMapListener;

    public void setEmbeddedMapListener(EmbeddedMapListener listener) { mEmbeddedMapListener = listener; }

    public long getNativeClass() { return mNativeClass; }

    // Called from the offline map's download and update-check threads.
    void embeddedMapDownloadProgressCallback(int status, long a, long b) {
        EmbeddedMapListener listener = mEmbeddedMapListener;
        if (listener != null) listener.onEmbeddedMapProgress(status, a, b);
    }

    public native boolean nativeInitEngine();
    public native void nativeDestroyEngine();
    public native String nativeGetMapVersion();
    public native void nativeSetTileDiskCachingMode(int mode);
    public native int nativeGetTileDiskCachingMode();
    public native boolean nativeCleanUpDiskCache();
    public native void nativeSetDiskCacheSizeLimit(long bytes);
    public native long nativeGetDiskCacheSizeLimit();
    public native long nativeGetDiskCache();
    public native void nativeCheckNewEmbeddedMap();
    public native boolean nativeStartEmbeddedMapDownload();
    public native boolean nativeStopEmbeddedMapDownload();
    public native boolean nativeDeleteEmbeddedMap();
    public native boolean nativeGetEmbeddedMapAvailable();
    public native boolean nativeGetMapUpdateAvailable();
    public native boolean nativeGetMapContinuousDownloadAvailable();
    public native long nativeGetMapTotalDownloadSize();
    public native long nativeGetMapDownloadedSize();
    public native String nativeGetEmbeddedMapLocalVersion();
    public native String nativeGetEngineVersion();
    public native void forceNativeCrash();
    public native long getNativeAddress();
    public native void setResourceCacheSize(long bytes);
    public native void nativeSetAppIdentifier(String identifier);
}
