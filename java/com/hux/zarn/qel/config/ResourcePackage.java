package com.hux.zarn.qel.config;

import java.util.HashMap;
import java.util.Map;

/** A resource package of a loaded configuration and its items by code. */
public class ResourcePackage {
    long mNativeClass;
    public String mRootDir;
    public String mCode;
    public String mName;
    public String mVersion;
    public int mId;
    public int mPackageType;
    public Map<String, ResourceItem> mItems = new HashMap<>();

    public ResourcePackage() {}

    public boolean isAvailable() { return nativeAvailable(); }

    public synchronized void destroy() {
        nativeDestroy();
    }

    private native void nativeDestroy();
    private native boolean nativeAvailable();
}
