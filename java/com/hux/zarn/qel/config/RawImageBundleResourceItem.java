package com.hux.zarn.qel.config;

/** One image of a raw image bundle: its bytes and size in pixels. */
public class RawImageBundleResourceItem {
    public String mItemCode;
    public int mFileOffset;
    public int mItemSize;
    public int mWidth;
    public int mHeight;

    public RawImageBundleResourceItem() {}
}
