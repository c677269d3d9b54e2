package qeltest;

import android.graphics.Bitmap;
import com.hux.zarn.qel.data.QELMapBounds;
import com.hux.zarn.qel.data.QELMapPoint;
import com.hux.zarn.qel.internal.Maneuver;
import com.hux.zarn.qel.internal.MapLink;
import com.hux.zarn.qel.internal.MeterPoint;
import com.hux.zarn.qel.map.MapEngine;
import com.hux.zarn.qel.map.MapRenderer;
import com.hux.zarn.qel.map.marker.CircleMask;
import com.hux.zarn.qel.map.marker.Marker3DModel;
import com.hux.zarn.qel.map.marker.MarkerImage;
import com.hux.zarn.qel.map.marker.PolygonMask;
import com.hux.zarn.qel.map.marker.QELGradientStop;
import com.hux.zarn.qel.map.marker.QELMarkerBase;
import com.hux.zarn.qel.map.marker.QELMarkerCircle;
import com.hux.zarn.qel.map.marker.QELMarkerGround;
import com.hux.zarn.qel.map.marker.QELMarkerLocation;
import com.hux.zarn.qel.map.marker.QELMarkerManager;
import com.hux.zarn.qel.map.marker.QELMarkerMask;
import com.hux.zarn.qel.map.marker.QELMarkerPoint;
import com.hux.zarn.qel.map.marker.QELMarkerPolygon;
import com.hux.zarn.qel.map.marker.QELMarkerPolyline;
import com.hux.zarn.qel.map.marker.QELMarkerPopup;
import com.hux.zarn.qel.map.marker.QELMarkerRouteLine;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Markers from Java: every kind added from its data object, the conversions
 * of colours, levels and bitmaps, the image cache sparing bitmap reads, and
 * removal. Runs on a view before any other marker of the process exists.
 */
final class MarkerSurface {
    private MarkerSurface() {}

    private static void check(boolean condition, String what) { HostSurfaceTest.check(condition, what); }

    /** Counts how often the bitmap stand-in hands out its pixels (a lock). */
    static final class CountingBitmap extends Bitmap {
        int locks;
        CountingBitmap(int width, int height, int format) { super(width, height, true, format); }
        @Override
        public byte[] getPixels() {
            ++locks;
            return super.getPixels();
        }
    }

    private static String state(QELMarkerBase marker) { return NativeHelper.markerState(marker.getNativeHandle()); }

    private static <T extends QELMarkerBase.MarkerBaseData> T visibleEverywhere(T data) {
        data.mMinViewLevel = 0;
        data.mMaxViewLevel = 30;
        return data;
    }

    /** One Java marker added from two threads at once becomes one marker. */
    private static void addedFromTwoThreads(MapEngine map, QELMapPoint centre) throws Exception {
        final int rounds = 200;
        QELMarkerPoint.MarkerData data = visibleEverywhere(new QELMarkerPoint.MarkerData());
        data.mPosition = centre;
        data.mText = "twice";
        data.mRenderType = 1;
        QELMarkerPoint before = new QELMarkerPoint(data);
        check(QELMarkerManager.nativeAddPoint(map, before), "probe before the two-thread adds");
        final CyclicBarrier start = new CyclicBarrier(2);
        final AtomicInteger doubleAdds = new AtomicInteger();
        final List<QELMarkerPoint> added = new ArrayList<>();
        for (int round = 0; round < rounds; ++round) {
            QELMarkerPoint.MarkerData roundData = visibleEverywhere(new QELMarkerPoint.MarkerData());
            roundData.mPosition = centre;
            roundData.mText = "twice " + round;
            roundData.mRenderType = 1;
            final QELMarkerPoint marker = new QELMarkerPoint(roundData);
            final boolean[] results = new boolean[2];
            Thread[] threads = new Thread[2];
            for (int t = 0; t < 2; ++t) {
                final int which = t;
                threads[t] = new Thread(() -> {
                    try {
                        start.await();
                    } catch (Exception e) {
                        throw new RuntimeException(e);
                    }
                    results[which] = QELMarkerManager.nativeAddPoint(map, marker);
                });
                threads[t].start();
            }
            for (Thread thread : threads) thread.join();
            if (results[0] && results[1]) doubleAdds.incrementAndGet();
            check(results[0] || results[1], "one of two adds of a marker succeeds");
            added.add(marker);
        }
        QELMarkerPoint after = new QELMarkerPoint(data);
        check(QELMarkerManager.nativeAddPoint(map, after), "probe after the two-thread adds");
        check(doubleAdds.get() == 0, doubleAdds.get() + " of " + rounds + " rounds added one marker object twice");
        check(after.nativeGetId() - before.nativeGetId() == rounds + 1,
              "markers made by " + rounds + " two-thread adds: " + (after.nativeGetId() - before.nativeGetId() - 1));
        for (QELMarkerPoint marker : added) marker.nativeRemove();
        before.nativeRemove();
        after.nativeRemove();
    }

    static void run(MapEngine map, MapRenderer renderer, ExecutorService glThread) throws Exception {
        double[] centreMetres = map.nativeGetMapCenter();
        double[] c = NativeHelper.metersToLonLat(centreMetres[0], centreMetres[1]);
        QELMapPoint centre = new QELMapPoint(c[0], c[1]);

        // Not added yet: the natives do nothing.
        QELMarkerPoint.MarkerData pointData = visibleEverywhere(new QELMarkerPoint.MarkerData());
        pointData.mPosition = centre;
        pointData.mRenderType = 2;
        pointData.mText = "hello";
        CountingBitmap icon = new CountingBitmap(8, 8, Bitmap.ANDROID_BITMAP_FORMAT_RGBA_8888);
        pointData.mIcon = new MarkerImage(icon, "shared-icon");
        pointData.mFillColor = 0x80FF0000;
        pointData.mMinViewLevel = 300;
        QELMarkerPoint point = new QELMarkerPoint(pointData);
        check(point.nativeGetId() == 0, "a marker that is not added has id 0");
        point.nativeRemove();
        point.nativeSetText("ignored");

        check(QELMarkerManager.nativeAddPoint(map, point), "point added");
        check(point.nativeGetId() == 1, "the first marker of the process has id 1, got " + point.nativeGetId());
        String s = state(point);
        check(s.contains("fill=255,0,0,128"), "ARGB 0x80FF0000 arrives as r 255 g 0 b 0 a 128: " + s);
        check(s.contains("levels=44,30"), "min view level 300 keeps its low 8 bits (44): " + s);
        check(s.contains("image=8x8") && s.contains("ident=shared-icon") && icon.locks == 1,
              "the icon is copied at add: " + s);
        check(!QELMarkerManager.nativeAddPoint(map, point), "the same object is not added twice");
        point.nativeSetViewLevel(3, 256);
        check(state(point).contains("levels=3,0"), "view levels 3 and 256 are kept as 3 and 0: " + state(point));

        // RGB_565 icons are refused, so a point that needs an icon is not added.
        QELMarkerPoint.MarkerData badData = visibleEverywhere(new QELMarkerPoint.MarkerData());
        badData.mPosition = centre;
        badData.mIcon = new MarkerImage(new Bitmap(8, 8, true, Bitmap.ANDROID_BITMAP_FORMAT_RGB_565), "rgb565");
        QELMarkerPoint bad = new QELMarkerPoint(badData);
        check(!QELMarkerManager.nativeAddPoint(map, bad) && bad.getNativeHandle() == 0, "an RGB_565 icon fails the add");
        QELMarkerPoint.MarkerData noPosition = visibleEverywhere(new QELMarkerPoint.MarkerData());
        noPosition.mRenderType = 1;
        noPosition.mText = "x";
        check(!QELMarkerManager.nativeAddPoint(map, new QELMarkerPoint(noPosition)), "a point without position fails");
        check(!QELMarkerManager.nativeAddPoint(new MapEngine(), new QELMarkerPoint(pointData)), "no view, no add");
        addedFromTwoThreads(map, centre);

        // One frame puts the icon into the view's image cache; then its
        // identifier costs no bitmap read, at add or in a setter.
        point.nativeSetViewLevel(0, 30);
        glThread.submit(renderer::nativeRenderScene).get();
        CountingBitmap sameName = new CountingBitmap(8, 8, Bitmap.ANDROID_BITMAP_FORMAT_RGBA_8888);
        QELMarkerPoint.MarkerData secondData = visibleEverywhere(new QELMarkerPoint.MarkerData());
        secondData.mPosition = centre;
        secondData.mIcon = new MarkerImage(sameName, "shared-icon");
        QELMarkerPoint second = new QELMarkerPoint(secondData);
        check(QELMarkerManager.nativeAddPoint(map, second), "second point added");
        check(sameName.locks == 0 && state(second).contains("image=8x8"), "a cached identifier reads no bitmap at add");
        second.nativeSetIcon(new MarkerImage(sameName, "shared-icon"));
        check(sameName.locks == 0, "a cached identifier reads no bitmap in the setter");
        CountingBitmap fresh = new CountingBitmap(4, 2, Bitmap.ANDROID_BITMAP_FORMAT_RGBA_8888);
        second.nativeSetIcon(new MarkerImage(fresh, "fresh-icon"));
        check(fresh.locks == 1 && state(second).contains("image=4x2"), "a new identifier locks its bitmap once");
        second.nativeSetIcon(new MarkerImage(null, "no-bitmap"));
        check(state(second).contains("ident=fresh-icon"), "an image without bitmap changes nothing");

        second.nativeRemove();
        check(second.getNativeHandle() == 0 && second.nativeGetId() == 0, "removed: no handle, id 0");
        second.nativeRemove();
        check(second.getNativeHandle() == 0, "a second remove is harmless");
        check(QELMarkerManager.nativeAddPoint(map, second), "a removed object can be added again");

        addEveryKind(map, centre);
        point.nativeRemove();
        second.nativeRemove();
    }

    private static MarkerImage picture(String name) {
        Bitmap bitmap = new Bitmap(4, 4, true);
        return new MarkerImage(bitmap, name);
    }

    private static List<QELMapPoint> around(QELMapPoint centre, int count) {
        List<QELMapPoint> points = new ArrayList<>();
        for (int i = 0; i < count; ++i) {
            double a = 2 * Math.PI * i / count;
            points.add(new QELMapPoint(centre.x + 0.001 * Math.cos(a), centre.y + 0.001 * Math.sin(a)));
        }
        return points;
    }

    // The kinds this build carries a marker class for; the others refuse the add.
    private static final boolean POLYLINE = true;
    private static final boolean POLYGON = true;
    private static final boolean ROUTE = true;
    private static final boolean LOCATION = true;
    private static final boolean MASK = true;

    private static void addEveryKind(MapEngine map, QELMapPoint centre) {
        List<QELMarkerBase> added = new ArrayList<>();

        QELMarkerCircle.MarkerData circleData = visibleEverywhere(new QELMarkerCircle.MarkerData());
        circleData.mPosition = centre;
        circleData.mRadius = 50;
        circleData.mFillColor = 0x80FF0000;
        QELMarkerCircle circle = new QELMarkerCircle(circleData);
        check(QELMarkerManager.nativeAddCircle(map, circle), "circle added");
        check(state(circle).contains("fill=255,0,0,128"), "circle colour: " + state(circle));
        circle.nativeSetRadius(75);
        check(state(circle).contains("radius=75"), "circle radius set: " + state(circle));
        added.add(circle);

        QELMarkerGround.MarkerData groundData = visibleEverywhere(new QELMarkerGround.MarkerData());
        groundData.mBounds = new QELMapBounds(centre.x - 0.001, centre.y - 0.001, centre.x + 0.001, centre.y + 0.001);
        groundData.mImage = picture("ground");
        QELMarkerGround ground = new QELMarkerGround(groundData);
        check(QELMarkerManager.nativeAddGround(map, ground), "ground added");
        QELMarkerGround.MarkerData noBounds = visibleEverywhere(new QELMarkerGround.MarkerData());
        check(!QELMarkerManager.nativeAddGround(map, new QELMarkerGround(noBounds)), "a ground without bounds fails");
        added.add(ground);

        QELMarkerPopup.MarkerData popupData = visibleEverywhere(new QELMarkerPopup.MarkerData());
        popupData.mPosition = centre;
        popupData.mViewImage = picture("popup");
        popupData.mPlacements = new ArrayList<>();
        for (int i = 0; i < 3; ++i) {
            QELMarkerPopup.PopupPlacement p = new QELMarkerPopup.PopupPlacement();
            p.mViewImage = picture("placement" + i);
            p.mViewDisplayWidth = 10 + i;
            popupData.mPlacements.add(p);
        }
        QELMarkerPopup popup = new QELMarkerPopup(popupData);
        check(QELMarkerManager.nativeAddPopup(map, popup), "popup added");
        check(state(popup).contains("placements=3"), "three placements: " + state(popup));
        popup.nativeAddPlacement(new QELMarkerPopup.PopupPlacement());
        check(state(popup).contains("placements=4"), "a placement without image is added: " + state(popup));
        added.add(popup);
        // Long lists hold no local reference per element (the JVM's check warns).
        QELMarkerPopup.MarkerData manyData = visibleEverywhere(new QELMarkerPopup.MarkerData());
        manyData.mPosition = centre;
        manyData.mPlacements = new ArrayList<>();
        for (int i = 0; i < 200; ++i) {
            QELMarkerPopup.PopupPlacement p = new QELMarkerPopup.PopupPlacement();
            p.mViewImage = new MarkerImage(null, "many" + i);
            manyData.mPlacements.add(p);
        }
        QELMarkerPopup many = new QELMarkerPopup(manyData);
        check(QELMarkerManager.nativeAddPopup(map, many) && state(many).contains("placements=200"),
              "200 placements: " + state(many));
        added.add(many);

        QELMarkerPolyline.MarkerData lineData = visibleEverywhere(new QELMarkerPolyline.MarkerData());
        lineData.mPoints = around(centre, 5);
        lineData.mLineDashStyle = new int[] {8, 4};  // short: the rest reads as 0
        lineData.mIcon = picture("dash");
        QELMarkerPolyline line = new QELMarkerPolyline(lineData);
        check(QELMarkerManager.nativeAddPolyline(map, line) == POLYLINE, "polyline add");
        check(state(line).contains("points=5 dash=8,4,0,0"), "a short dash array reads as zeros past its end: " + state(line));
        line.nativeLineDashStyle(new int[] {0x103, 2, 1, 0, 99});
        check(state(line).contains("dash=3,2,1,0"), "dash values keep their low 8 bits: " + state(line));
        line.nativeLineDashStyle(null);
        check(state(line).contains("dash=3,2,1,0"), "a null dash array changes nothing: " + state(line));
        line.nativeSetPoints(new ArrayList<>());
        check(state(line).contains("points=5"), "an empty point list changes nothing: " + state(line));
        QELMarkerPolyline.MarkerData noPoints = visibleEverywhere(new QELMarkerPolyline.MarkerData());
        check(!QELMarkerManager.nativeAddPolyline(map, new QELMarkerPolyline(noPoints)), "a polyline needs points");
        added.add(line);

        QELMarkerPolygon.MarkerData polygonData = visibleEverywhere(new QELMarkerPolygon.MarkerData());
        polygonData.mPoints = around(centre, 6);
        QELMarkerPolygon polygon = new QELMarkerPolygon(polygonData);
        check(QELMarkerManager.nativeAddPolygon(map, polygon) == POLYGON, "polygon add");
        QELMarkerPolygon.MarkerData nullPoint = visibleEverywhere(new QELMarkerPolygon.MarkerData());
        nullPoint.mPoints = new ArrayList<>(around(centre, 3));
        nullPoint.mPoints.add(null);
        check(!QELMarkerManager.nativeAddPolygon(map, new QELMarkerPolygon(nullPoint)), "a null point fails the add");
        added.add(polygon);

        QELMarkerRouteLine route = new QELMarkerRouteLine(routeData(centre, 4));
        check(QELMarkerManager.nativeAddRouteLine(map, route) == ROUTE, "route line add");
        check(state(route).contains("points=4 links=1 maneuvers=1 congestion=2"),
              "route lists copied, congestion kept to 16 bits: " + state(route));
        QELMarkerRouteLine.MarkerData noLinks = routeData(centre, 3);
        noLinks.mLinks = null;
        noLinks.mManeuvers = null;
        QELMarkerRouteLine bare = new QELMarkerRouteLine(noLinks);
        check(QELMarkerManager.nativeAddRouteLine(map, bare) && state(bare).contains("links=0 maneuvers=0"),
              "null link and maneuver lists are empty: " + state(bare));
        added.add(bare);
        QELMarkerRouteLine longRoute = new QELMarkerRouteLine(routeData(centre, 65536));
        check(!QELMarkerManager.nativeAddRouteLine(map, longRoute) && longRoute.getNativeHandle() == 0,
              "a route of 65,536 points is refused");
        QELMarkerRouteLine longestRoute = new QELMarkerRouteLine(routeData(centre, 65535));
        check(QELMarkerManager.nativeAddRouteLine(map, longestRoute) == ROUTE, "a route of 65,535 points");
        added.add(route);
        added.add(longestRoute);

        QELMarkerLocation.MarkerData locationData = visibleEverywhere(new QELMarkerLocation.MarkerData());
        locationData.mPosition = centre;
        locationData.mIcon = picture("location");
        locationData.mIcon3D = picture("location3d");
        locationData.mGuideStyle = new QELMarkerLocation.LocationGuideStyle();
        QELMarkerLocation location = new QELMarkerLocation(locationData);
        check(QELMarkerManager.nativeAddLocation(map, location) == LOCATION, "location add");
        location.nativeSet3DModelIcon(new Marker3DModel(null, null));
        added.add(location);

        QELMarkerMask.MarkerData maskData = visibleEverywhere(new QELMarkerMask.MarkerData());
        maskData.mOutsideColor = 0x80000000;
        QELMarkerMask mask = new QELMarkerMask(maskData);
        PolygonMask noData = new PolygonMask("empty", null);
        CircleMask.MaskData circleMaskData = new CircleMask.MaskData();
        circleMaskData.mPosition = centre;
        circleMaskData.mRadius = 30;
        circleMaskData.mFillGradient = List.of(new QELGradientStop(0, 0xFFFFFFFF), new QELGradientStop(1, 0));
        CircleMask hole = new CircleMask("hole", circleMaskData);
        mask.addItem(noData);
        mask.addItem(hole);
        check(QELMarkerManager.nativeAddMask(map, mask) == MASK, "mask add");
        check(state(mask).contains("items=1 item=hole"), "an item without data is skipped: " + state(mask));
        hole.nativeSetRadius(40);
        noData.nativeSetStrokeWidth(2);
        PolygonMask.MaskData ringData = new PolygonMask.MaskData();
        ringData.mPoints = around(centre, 4);
        PolygonMask ring = new PolygonMask("ring", ringData);
        mask.addItem(ring);
        check(state(mask).contains("items=2"), "an item added later: " + state(mask));
        PolygonMask orphan = new PolygonMask("ring", ringData);
        orphan.nativeSetStrokeWidth(3);  // no owner: nothing happens
        mask.nativeRemoveMask("ring");
        check(state(mask).contains("items=1"), "an item removed: " + state(mask));
        added.add(mask);
        QELMarkerMask manyItems = new QELMarkerMask(visibleEverywhere(new QELMarkerMask.MarkerData()));
        for (int i = 0; i < 200; ++i) manyItems.addItem(new CircleMask("hole" + i, circleMaskData));
        check(QELMarkerManager.nativeAddMask(map, manyItems) && state(manyItems).contains("items=200"),
              "200 mask items: " + state(manyItems));
        added.add(manyItems);

        for (QELMarkerBase m : added) {
            m.nativeRemove();
            check(m.getNativeHandle() == 0, "removed");
        }
    }

    private static QELMarkerRouteLine.MarkerData routeData(QELMapPoint centre, int count) {
        QELMarkerRouteLine.MarkerData data = visibleEverywhere(new QELMarkerRouteLine.MarkerData());
        data.mPoints = new ArrayList<>(count);
        for (int i = 0; i < count; ++i) data.mPoints.add(new MeterPoint(1.4e7 + i, 4.5e6 + (i % 2)));
        data.mLinks = List.of(new MapLink(0, Math.min(2, count - 1), 7, 0x10002));
        data.mManeuvers = List.of(new Maneuver(1, 14));
        data.mLineStyle = new QELMarkerRouteLine.LineStyle();
        data.mLineStyle.mColorCongestion = new int[] {0xFF00FF00, 0xFFFFFF00, 0xFFFF0000, 0xFF800000};
        data.mTurnArrowStyle = new QELMarkerRouteLine.TurnArrowStyle();
        return data;
    }
}
