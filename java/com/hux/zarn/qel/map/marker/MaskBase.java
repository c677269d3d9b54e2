package com.hux.zarn.qel.map.marker;

/** One named item of a mask marker; mMarker is the mask marker that holds it. */
public abstract class MaskBase {
    public String mId;
    public QELMarkerMask mMarker;

    protected MaskBase(String id) { mId = id; }
}
