package com.hux.zarn.qel.screen;

import android.graphics.Bitmap;
import com.hux.zarn.qel.map.MapEngine;

/**
 * Bitmaps at fixed screen rectangles above the map of a MapEngine, by id. Only
 * RGBA_8888 bitmaps are taken; a MapEngine without a view does nothing.
 */
public class ScreenEngine {
    public native void nativeAdd(MapEngine engine, int id, int x, int y, int width, int height, Bitmap bitmap);
    public native void nativeUpdate(MapEngine engine, int id, int x, int y, int width, int height);
    public native void nativeUpdate(MapEngine engine, int id, Bitmap bitmap);
    public native void nativeSetVisible(MapEngine engine, int id, boolean visible);
    public native void nativeSetTouchable(MapEngine engine, int id, boolean touchable);
    public native void nativeRemove(MapEngine engine, int id);
    public native void nativeRemoveAll(MapEngine engine);
}
