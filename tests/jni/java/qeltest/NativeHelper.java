package qeltest;

/** Natives of the test helper library: a headless GL context and native-thread events. */
final class NativeHelper {
    private NativeHelper() {}

    static native long makeGLContext(int width, int height);
    static native void destroyGLContext(long context);
    static native int fillBitmap(android.graphics.Bitmap bitmap, int r, int g, int b, int a);
    static native int readPixel(int x, int y);
    static native void requestRenderFromThreads(long view, int threads, int perThread);
    static native double[] utilConvert(int from, int to, double x, double y);
    static native double[] utilMeasure(boolean angle, int kind, double x1, double y1, double x2, double y2);
    static native int[] utilTileId(int level, double lon, double lat);
    static native double[] utilTileCenter(int level, int x, int y);
    static native boolean setGeocodingServer(String host, int port);
    static native String markerState(long handle);
    static native double[] metersToLonLat(double x, double y);
    static native boolean fireHit(long client, boolean popup, int type, int id, byte[] text, String[] keys,
                                  Object[] values, double x, double y, boolean onNativeThread);
}
