package com.hux.zarn.qel.map.marker;

import android.graphics.Bitmap;

/** A marker picture: its bitmap (RGBA_8888) and the name markers share it under. */
public class MarkerImage {
    public Bitmap mBitmap;
    public String mReuseIdentifier;

    public MarkerImage(Bitmap bitmap, String reuseIdentifier) {
        mBitmap = bitmap;
        mReuseIdentifier = reuseIdentifier;
    }
}
