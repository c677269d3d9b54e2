package com.hux.zarn.qel.map.marker;

/** One stop of a circle mask's fill gradient; the colour is ARGB. */
public class QELGradientStop {
    public float mPosition;
    public int mColor;

    public QELGradientStop(float position, int color) {
        mPosition = position;
        mColor = color;
    }
}
