package android.graphics;

/**
 * Desktop stand-in for the Android bitmap: RGBA_8888 pixels in a byte array,
 * four bytes per pixel, rows packed.
 */
public class Bitmap {
    public static final int ANDROID_BITMAP_FORMAT_RGBA_8888 = 1;

    private final int mWidth;
    private final int mHeight;
    private final byte[] mPixels;
    private final boolean mPremultiplied;

    public Bitmap(int width, int height, boolean premultiplied) {
        mWidth = Math.max(0, width);
        mHeight = Math.max(0, height);
        mPixels = new byte[mWidth * mHeight * 4];
        mPremultiplied = premultiplied;
    }

    public int getWidth() { return mWidth; }
    public int getHeight() { return mHeight; }
    public int getRowBytes() { return mWidth * 4; }
    public byte[] getPixels() { return mPixels; }
    public boolean isPremultiplied() { return mPremultiplied; }
}
