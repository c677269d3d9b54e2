package com.hux.zarn.qel.location;

/** The own location in degrees, with bearing (degrees) and accuracy. */
public class QELLocationData {
    public double longitude;
    public double latitude;
    public float bearing;
    public float accuracy;

    public QELLocationData(double longitude, double latitude, float bearing, float accuracy) {
        this.longitude = longitude;
        this.latitude = latitude;
        this.bearing = bearing;
        this.accuracy = accuracy;
    }
}
