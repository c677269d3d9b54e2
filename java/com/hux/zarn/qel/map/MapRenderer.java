package com.hux.zarn.qel.map;

/**
 * The GL renderer of one map view. The host's GL surface calls the natives on
 * its GL thread; the engine asks for frames through requestRender.
 */
public class MapRenderer {
    /** Schedules one frame on the host's GL thread. */
    public interface FrameScheduler {
        void scheduleFrame();
    }

    private long mNativePtr;
    private volatile FrameScheduler mScheduler;

    public void setFrameScheduler(FrameScheduler scheduler) { mScheduler = scheduler; }

    public long getNativePtr() { return mNativePtr; }

    // Called from any thread that asks for a frame; at most once between two frames.
    void requestRender() {
        FrameScheduler scheduler = mScheduler;
        if (scheduler != null) scheduler.scheduleFrame();
    }

    public native void nativeInitialize(MapEngine engine);
    public native void nativeFinalize();
    public native boolean nativeRenderScene();
    public native boolean nativeInitRenderValues(float a, float b, float c);
    public native boolean nativeTranslateRender(float a, float b, float c, float d);
    public native boolean nativeScaleRender(float scale, float pivotX, float pivotY);
    public native boolean nativeRotateRender(float a, float b, float c);
    public native boolean nativeTiltRender(float tilt);
    public native boolean nativeInitGL();
    public native boolean nativeReleaseGL();
    public native boolean nativeSetScreenSize(int width, int height);
}
