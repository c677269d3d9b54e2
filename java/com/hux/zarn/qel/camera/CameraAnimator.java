package com.hux.zarn.qel.camera;

/** Camera animation curves supplied by the application. */
public class CameraAnimator {
    /** The value at a fraction 0..1 of the way from start to end. */
    public interface Evaluator {
        double evaluate(double fraction, double start, double end);
    }

    /** Straight interpolation. */
    public static final Evaluator LINEAR = (f, s, e) -> s + (e - s) * f;
}
