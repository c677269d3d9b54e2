package com.hux.zarn.qel.camera;

import com.hux.zarn.qel.data.QELMapPoint;

/** A camera: target (null when absent), zoom, tilt and rotation (-1 when absent). */
public class CameraPosition {
    public final QELMapPoint target;
    public final double zoom;
    public final float tilt;
    public final float rotation;

    public CameraPosition(QELMapPoint target, double zoom, float tilt, float rotation) {
        this.target = target;
        this.zoom = zoom;
        this.tilt = tilt;
        this.rotation = rotation;
    }
}
