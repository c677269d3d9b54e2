package com.hux.zarn.qel.config;

import java.util.HashMap;
import java.util.Map;

/** A package holding one bundle file of images, with the index of its images by code. */
public class RawImageBundleResourcePackage extends ResourcePackage {
    public Map<String, RawImageBundleResourceItem> mImageItems = new HashMap<>();

    public RawImageBundleResourcePackage() {}
}
