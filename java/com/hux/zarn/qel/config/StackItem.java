package com.hux.zarn.qel.config;

/** One drawable stack of a layer. */
public class StackItem {
    public int mId;
    public String mCode;

    public StackItem() {}
}
