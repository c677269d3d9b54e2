package android.graphics;

/**
 * Desktop stand-in for the Android bitmap: pixels in a byte array, rows packed,
 * four bytes per pixel (RGBA_8888) or two (RGB_565).
 */
public class Bitmap {
    public static final int ANDROID_BITMAP_FORMAT_RGBA_8888 = 1;
    public static final int ANDROID_BITMAP_FORMAT_RGB_565 = 4;

    private final int mWidth;
    private final int mHeight;
    private final int mFormat;
    private final byte[] mPixels;
    private final boolean mPremultiplied;

    public Bitmap(int width, int height, boolean premultiplied) {
        this(width, height, premultiplied, ANDROID_BITMAP_FORMAT_RGBA_8888);
    }

    public Bitmap(int width, int height, boolean premultiplied, int format) {
        mWidth = Math.max(0, width);
        mHeight = Math.max(0, height);
        mFormat = format;
        mPixels = new byte[getRowBytes() * mHeight];
        mPremultiplied = premultiplied;
    }

    public int getWidth() { return mWidth; }
    public int getHeight() { return mHeight; }
    public int getFormat() { return mFormat; }
    public int getRowBytes() { return mWidth * (mFormat == ANDROID_BITMAP_FORMAT_RGB_565 ? 2 : 4); }
    public byte[] getPixels() { return mPixels; }
    public boolean isPremultiplied() { return mPremultiplied; }
}
