package com.hux.zarn.qel.map.marker;

import java.util.ArrayList;
import java.util.List;

/** A mask over the map: a colour outside its polygon and circle items. */
public class QELMarkerMask extends QELMarkerBase {
    public static class MarkerData extends MarkerBaseData {
        public int mOutsideColor;
        final List<MaskBase> mItems = new ArrayList<>();

        public List<MaskBase> maskItems() { return mItems; }
    }

    public QELMarkerMask(MarkerData data) { super(data); }

    /** Adds the item to the data (and to the marker when it is added). */
    public void addItem(MaskBase item) {
        item.mMarker = this;
        ((MarkerData) mData).mItems.add(item);
        if (mNativeClass != 0) nativeAddMask(item);
    }

    public native void nativeSetOutsideColor(int color);
    public native void nativeAddMask(MaskBase item);
    public native void nativeRemoveMask(String id);
}
