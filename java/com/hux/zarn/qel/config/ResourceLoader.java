package com.hux.zarn.qel.config;

import java.util.ArrayList;
import java.util.List;

/** Downloads the files of chosen resource items of one configuration. */
public class ResourceLoader {
    /** Receives the progress and outcome of the download batch. */
    public interface Listener {
        void onEvent(String name, Object... args);
    }

    long mNativeClass;
    ConfigurationData mConfigurationData;
    int mFlags;
    List<ResourceItem> mItems = new ArrayList<>();
    private final Listener mListener;

    public ResourceLoader(ConfigurationData data, int flags, Listener listener) {
        mConfigurationData = data;
        mFlags = flags;
        mListener = listener;
        nativeCreate();
    }

    public void addItem(ResourceItem item) {
        mItems.add(item);
        nativeAddItem(item);
    }

    public void load() { nativeLoad(); }

    public synchronized void destroy() {
        nativeDestroy();
    }

    private void event(String name, Object... args) { if (mListener != null) mListener.onEvent(name, args); }

    void downloadSuccess(String url, long bytes) { event("downloadSuccess", url, bytes); }
    void downloadError(String url, long bytes, int code) { event("downloadError", url, bytes, code); }
    void loaderStarted() { event("loaderStarted"); }
    void loaderProgress(int done, int all, long bytesDone, long bytesAll) {
        event("loaderProgress", done, all, bytesDone, bytesAll);
    }
    void loaderSuccess() { event("loaderSuccess"); }
    void loaderError(int code) { event("loaderError", code); }
    void loaderFinished() { event("loaderFinished"); }

    private native void nativeCreate();
    private native void nativeDestroy();
    private native void nativeAddItem(ResourceItem item);
    private native void nativeLoad();
}
