package com.hux.zarn.qel.config;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** A loaded configuration as the native layer mirrors it; call destroy() when done. */
public class ConfigurationData {
    long mNativeClass;
    public int mId;
    public int mFlags;
    public String mVersion;
    public Map<String, ResourcePackage> mResPackages = new HashMap<>();
    public List<LayerItem> mLayers = new ArrayList<>();
    public List<StyleItem> mStyles = new ArrayList<>();

    public ConfigurationData() {}

    public boolean hasNativeData() { return mNativeClass != 0; }

    public void commit() { nativeCommitData(); }

    public synchronized void destroy() {
        nativeDestroy();
    }

    private native void nativeCommitData();
    private native void nativeDestroy();
}
