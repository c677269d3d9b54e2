package com.hux.zarn.qel.config;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/** One layer of a loaded configuration. */
public class LayerItem {
    public int mId;
    public int mType;
    public String mName;
    public String mVersion;
    public String mTilePath;
    public String mDbUri;
    public List<StackItem> mStacks = new ArrayList<>();
    public Map<String, String> mProperties = new HashMap<>();

    public LayerItem() {}
}
