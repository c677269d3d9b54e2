package com.hux.zarn.qel.config;

/** One configuration load; the results arrive on the loader's worker thread. */
public class ConfigurationLoader {
    /** Receives the outcome of the load. */
    public interface Listener {
        void onDownloadSuccess(String url, long bytes);
        void onDownloadError(String url, long bytes, int code);
        void onLoaderSuccess(ConfigurationData data);
        void onLoaderError(int code);
    }

    long mNativeClass;
    int mId;
    LoaderOptions mOptions;
    private final Listener mListener;

    public ConfigurationLoader(int id, LoaderOptions options, Listener listener) {
        mId = id;
        mOptions = options;
        mListener = listener;
        nativeCreate();
    }

    public void load() { nativeLoad(); }

    public synchronized void destroy() {
        nativeDestroy();
    }

    void downloadSuccess(String url, long bytes) { if (mListener != null) mListener.onDownloadSuccess(url, bytes); }
    void downloadError(String url, long bytes, int code) {
        if (mListener != null) mListener.onDownloadError(url, bytes, code);
    }
    void loaderSuccess(ConfigurationData data) { if (mListener != null) mListener.onLoaderSuccess(data); }
    void loaderError(int code) { if (mListener != null) mListener.onLoaderError(code); }

    private native void nativeCreate();
    private native void nativeDestroy();
    private native void nativeLoad();
}
