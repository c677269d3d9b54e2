package com.hux.zarn.qel.map;

import com.hux.zarn.qel.data.QELMapPoint;
import java.util.List;

/**
 * The map-matching debug overlay of one view, fed with records in longitude
 * and latitude. A record with a missing member is ignored.
 */
public class QELMMRenderer {
    /** A rectangle by two opposite corners. */
    public static class LonLatBounds {
        public QELMapPoint southwest;
        public QELMapPoint northeast;
        public LonLatBounds(QELMapPoint southwest, QELMapPoint northeast) {
            this.southwest = southwest;
            this.northeast = northeast;
        }
    }

    public static class MMR_Point {
        public QELMapPoint pos;
        public float angle;
        public int radius;
        public int colorType;
        public boolean valid;
    }

    public static class MMR_Rect {
        public LonLatBounds rect;
        public int colorType;
        public boolean valid;
    }

    public static class MMR_Link {
        public int id;
        public List<QELMapPoint> vertices;
        public LonLatBounds extent;
        public int colorType;
    }

    public static class MMR_Network {
        public int id;
        public List<MMR_Link> links;
        public LonLatBounds extent;
    }

    private long mNativeView;

    /** Drives the overlay of the engine's current view. */
    public QELMMRenderer(MapEngine engine) { mNativeView = engine == null ? 0 : engine.getNativeView(); }

    public native void setDrawMMStatus(boolean on);
    public native void addMMData(MMR_Point first, MMR_Point second);
    public native void clearMMData();
    public native void addNetworkData(MMR_Network network);
    public native void removeNetworkData(int networkId);
    public native void updateLinkColor(int networkId, int linkId, int colorType);
    public native void addRectData(MMR_Rect rect);
    public native void clearRectData();
}
