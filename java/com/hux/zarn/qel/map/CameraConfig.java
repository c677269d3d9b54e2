package com.hux.zarn.qel.map;

/** Largest camera tilt in degrees per view level 0 to 24 (entry i is level i). */
public class CameraConfig {
    public static final int LEVELS = 25;

    public float[] max3dAngles = new float[LEVELS];
}
