package com.hux.zarn.qel.internal;

/** One link of a route line: its point range, traffic link id and congestion code. */
public class MapLink {
    public int mStartIndex;
    public int mEndIndex;
    public int mKrvLinkId;
    public int mCongestion;

    public MapLink(int startIndex, int endIndex, int krvLinkId, int congestion) {
        mStartIndex = startIndex;
        mEndIndex = endIndex;
        mKrvLinkId = krvLinkId;
        mCongestion = congestion;
    }
}
