package com.hux.zarn.qel.data;

/** A tile address: tile level and the tile's column and row. */
public class QELTileId {
    public final int level;
    public final int x;
    public final int y;

    public QELTileId(int level, int x, int y) {
        this.level = level;
        this.x = x;
        this.y = y;
    }

    @Override
    public String toString() { return level + "/" + x + "/" + y; }
}
