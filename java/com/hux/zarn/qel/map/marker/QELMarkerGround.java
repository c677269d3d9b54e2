package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.data.QELMapBounds;

/** An image laid flat on the map between the corners of its bounds. */
public class QELMarkerGround extends QELMarkerBase {
    public static class MarkerData extends MarkerBaseData {
        public QELMapBounds mBounds;
        public MarkerImage mImage;
    }

    public QELMarkerGround(MarkerData data) { super(data); }

    public native void nativeSetBounds(QELMapBounds bounds);
    public native void nativeSetImage(MarkerImage image);
}
