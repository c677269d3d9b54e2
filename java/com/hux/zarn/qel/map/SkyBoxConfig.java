package com.hux.zarn.qel.map;

/** Sky box, fog and near-horizon clipping tables, one entry per view level 0 to 24. */
public class SkyBoxConfig {
    public boolean visible;
    public boolean smoothMode;
    public float[] skyWidthWeight = new float[CameraConfig.LEVELS];
    public float[] horizonAngle = new float[CameraConfig.LEVELS];
    public float[] fogHeight = new float[CameraConfig.LEVELS];
    public float[] poiClipY = new float[CameraConfig.LEVELS];
    public float[] buildingClipY = new float[CameraConfig.LEVELS];
    public float[] landmarkClipY = new float[CameraConfig.LEVELS];
}
