package com.hux.zarn.qel.map.marker;

import com.hux.zarn.qel.internal.Maneuver;
import com.hux.zarn.qel.internal.MapLink;
import com.hux.zarn.qel.internal.MeterPoint;
import java.util.List;

/** The route line: points in map metres, links with congestion, turns. Colours are ARGB. */
public class QELMarkerRouteLine extends QELMarkerBase {
    public static class LineStyle {
        public float mWidth;
        public float mOutlineWidth;
        public float mHeight;
        public int mColorBasic;
        public int mColorPassed;
        /** Four colours, one per congestion level. */
        public int[] mColorCongestion;
        public int mOutlineColorBasic;
        public int mOutlineColorPassed;
        public int[] mOutlineColorCongestion;
        public int mOppositeColor;
        public int mOppositeOutLineColor;
        public int mShadowColor;
        public boolean mHasGlowEffect;
        public boolean mHasGradientEffect;
    }

    public static class TurnArrowStyle {
        public float mWidth;
        public float mOutlineWidth;
        public float mLength;
        public float mHeadSize;
        public int mColor;
        public int mOutlineColor;
        public int mMaxCountShow;
    }

    public static class DirectionIndicatorStyle {
        public float mSize;
        public float mInterval;
        public float mAlpha;
        public MarkerImage mImage;
    }

    public static class MarkerData extends MarkerBaseData {
        public List<MeterPoint> mPoints;
        public List<MapLink> mLinks;
        public List<Maneuver> mManeuvers;
        public int mOppositePointIndex = -1;
        public boolean mShowTurnArrow;
        public boolean mShowDirectionIndicator;
        public boolean mShowTraffic;
        public float mProgressPos;
        public LineStyle mLineStyle;
        public TurnArrowStyle mTurnArrowStyle;
        public DirectionIndicatorStyle mDirectionIndicatorStyle;
    }

    public QELMarkerRouteLine(MarkerData data) { super(data); }

    public native void nativeSetRouteData(List<MeterPoint> points, List<MapLink> links, List<Maneuver> maneuvers,
                                          int oppositePointIndex);
    public native void nativeSetShowTurnArrow(boolean show);
    public native void nativeSetDirectionIndicator(boolean show);
    public native void nativeSetTraffic(boolean show);
    public native void nativeSetPassingPosition(float progress);
    public native void nativeSetLineStyle(LineStyle style);
    public native void nativeSetTurnArrowStyle(TurnArrowStyle style);
    public native void nativeSetDirectionIndicatorStyle(DirectionIndicatorStyle style);
}
