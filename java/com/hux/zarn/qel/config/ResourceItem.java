package com.hux.zarn.qel.config;

import android.os.Bundle;

/** One file of a resource package. */
public class ResourceItem {
    long mNativeClass;
    public String mFileName;
    public String mFullPath;
    public String mCode;
    public String mFileId;
    public String mUri;
    public boolean mOptional;
    public boolean mOfflineOnly;
    public boolean mUpdated;
    public long mFileSize;
    public Bundle mProperties = new Bundle();

    public ResourceItem() {}

    public boolean isDownloaded() { return nativeDownloaded(); }

    public synchronized void destroy() {
        nativeDestroy();
    }

    private native boolean nativeDownloaded();
    private native void nativeDestroy();
}
