package com.hux.zarn.qel.internal;

/** Render counters of the last frame: map, building and POI sections. */
public class RenderDataInfo {
    public static class RenderDataRecord {
        public int countVertex;
        public int countTri;
        public int countDraw;
        public int countTile;
        public int countStack;
    }

    public RenderDataRecord map = new RenderDataRecord();
    public RenderDataRecord building = new RenderDataRecord();
    public RenderDataRecord poi = new RenderDataRecord();

    public RenderDataInfo() {}
}
