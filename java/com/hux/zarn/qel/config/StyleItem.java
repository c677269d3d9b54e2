package com.hux.zarn.qel.config;

import java.util.ArrayList;
import java.util.List;

/** One style item of the application configuration. */
public class StyleItem {
    public int mId;
    public String mGroup;
    public List<String> mTypes = new ArrayList<>();
    public List<String> mCanonicalNames = new ArrayList<>();

    public StyleItem() {}
}
