package com.hux.zarn.qel.config;

/** Stages loaded configurations and makes one of them active for the engine. */
public class ConfigurationDataManager {
    /** Told before and after the switch that setActiveConfigurationData makes, on the calling thread. */
    public interface OnConfigurationDataChangeListener {
        void onConfigurationDataWillChange();
        void onConfigurationDataDidChange(ConfigurationData data);
    }

    public void stage(ConfigurationData data) { nativeStageConfigurationData(data); }
    public void unstage(ConfigurationData data) { nativeUnstageConfigurationData(data); }
    public void setActive(ConfigurationData data, OnConfigurationDataChangeListener listener) {
        nativeSetActiveConfigurationData(data, listener);
    }

    private native void nativeStageConfigurationData(ConfigurationData data);
    private native void nativeUnstageConfigurationData(ConfigurationData data);
    private native void nativeSetActiveConfigurationData(ConfigurationData data,
                                                         OnConfigurationDataChangeListener listener);
}
