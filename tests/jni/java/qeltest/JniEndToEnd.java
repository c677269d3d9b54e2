package qeltest;

import android.os.Bundle;
import com.hux.zarn.qel.camera.CameraAnimator;
import com.hux.zarn.qel.camera.CameraPosition;
import com.hux.zarn.qel.config.ConfigurationData;
import com.hux.zarn.qel.config.ConfigurationDataManager;
import com.hux.zarn.qel.config.ConfigurationLoader;
import com.hux.zarn.qel.config.LayerItem;
import com.hux.zarn.qel.config.LoaderOptions;
import com.hux.zarn.qel.config.RawImageBundleResourceItem;
import com.hux.zarn.qel.config.RawImageBundleResourcePackage;
import com.hux.zarn.qel.config.ResourceItem;
import com.hux.zarn.qel.config.ResourceLoader;
import com.hux.zarn.qel.config.ResourcePackage;
import com.hux.zarn.qel.config.StyleItem;
import com.hux.zarn.qel.internal.MeterPoint;
import com.hux.zarn.qel.internal.RenderDataInfo;
import com.hux.zarn.qel.location.QELLocationData;
import com.hux.zarn.qel.map.MapEngine;
import com.hux.zarn.qel.map.MapRenderer;
import com.hux.zarn.qel.map.QELMap;
import java.io.File;
import java.lang.ref.WeakReference;
import java.nio.charset.Charset;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Stream;

/**
 * Drives the engine from Java through its natives: configuration load, engine
 * start, a view rendered on a GL thread, camera moves and their callbacks,
 * frame requests, map client events, bad input, and shutdown.
 * Arguments: the engine library, the helper library, and "full" or "missing-class".
 */
public final class JniEndToEnd {
    private static int sFailures;

    private static void check(boolean condition, String what) {
        if (!condition) {
            ++sFailures;
            System.out.println("FAILED: " + what);
            new Throwable(what).printStackTrace(System.out);
        }
    }

    /** One map event as the MapEngine reported it. */
    static final class Event {
        final String name;
        final Object[] args;
        final String thread;
        Event(String name, Object[] args) {
            this.name = name;
            this.args = args;
            this.thread = Thread.currentThread().getName();
        }
        @Override
        public String toString() { return name + Arrays.toString(args); }
    }

    static final List<Event> sEvents = new CopyOnWriteArrayList<>();
    static volatile boolean sHandledResult = true;
    static volatile boolean sThrow;

    static List<Event> eventsNamed(String name) {
        List<Event> out = new ArrayList<>();
        for (Event e : sEvents) if (e.name.equals(name)) out.add(e);
        return out;
    }

    public static void main(String[] args) throws Exception {
        if (args.length >= 3 && args[2].equals("missing-class")) {
            missingClass(args[0]);
            return;
        }
        System.load(args[0]);
        System.load(args[1]);
        try {
            run();
        } catch (Throwable t) {
            t.printStackTrace(System.out);
            ++sFailures;
        }
        System.out.println(sFailures == 0 ? "ALL PASSED" : sFailures + " FAILURE(S)");
        System.exit(sFailures == 0 ? 0 : 1);
    }

    // A Java layer without one of the classes the library needs refuses the load
    // cleanly: natives of earlier steps are taken back.
    private static void missingClass(String library) {
        try {
            System.load(library);
            System.out.println("FAILED: the load succeeded with a class missing");
            System.exit(1);
        } catch (UnsatisfiedLinkError expected) {
            List<Runnable> natives = List.of(
                () -> new QELMap().nativeGetEngineVersion(),
                () -> new com.hux.zarn.qel.map.QELMapViewSettings().nativeGetShowPOI(0),
                () -> com.hux.zarn.qel.coordinates.QELCoordinates.nativeGetVexReverseGeocodingURI(),
                () -> new com.hux.zarn.qel.map.QELTileData().nativeDestroy(),
                () -> new MapRenderer().nativeFinalize());
            for (Runnable call : natives) {
                try {
                    call.run();
                    System.out.println("FAILED: a native stayed registered after the failed load");
                    System.exit(1);
                } catch (UnsatisfiedLinkError alsoExpected) {
                    // taken back
                }
            }
            System.out.println("ALL PASSED");
            System.exit(0);
        }
    }

    private static void run() throws Exception {
        beforeEngine();
        Path dir = Files.createTempDirectory("qel_jni_");
        try (PackageServer server = new PackageServer()) {
            ConfigurationData data = loadConfiguration(server, dir);
            if (data == null) return;
            drive(data);
        } finally {
            deleteTree(dir);
        }
    }

    // Natives answer without an engine, without a view and without a renderer client.
    private static void beforeEngine() {
        QELMap engine = new QELMap();
        check("1.6.61".equals(engine.nativeGetEngineVersion()), "engine version before init");
        check(!engine.nativeStartEmbeddedMapDownload(), "offline download needs nativeInitEngine");
        check("".equals(engine.nativeGetEmbeddedMapLocalVersion()), "local version without engine is empty");
        check(engine.nativeGetMapVersion() == null, "map version without engine is null");
        check(engine.nativeGetTileDiskCachingMode() == 1, "disk cache mode without engine");
        check(engine.nativeGetDiskCache() == 0 && engine.nativeGetDiskCacheSizeLimit() == 0, "sizes without engine");
        // The debugging natives act only in a debug build; elsewhere they return at once.
        if (Boolean.getBoolean("qeltest.debugBuild")) {
            check(engine.getNativeAddress() != 0, "native address in a debug build");
        } else {
            check(engine.getNativeAddress() == 0, "no native address in a release build");
            engine.forceNativeCrash();
        }
        engine.nativeDestroyEngine();

        MapEngine map = new MapEngine();
        check(Arrays.equals(map.nativeGetMapCenter(), new double[] {0, 0}), "centre without view");
        check(map.nativeWorldToScreen(0, 0) == null, "worldToScreen without view");
        check(map.nativeScreenToWorld(0, 0) == null, "screenToWorld without view");
        CameraPosition none = map.nativeGetCameraPosition();
        check(none != null && none.target == null && none.zoom == -1 && none.tilt == -1 && none.rotation == -1,
              "camera position without view");
        check(!map.nativeShowCalloutPopup(5, 42, 0, 0, null), "popup with null text");
        check(map.nativeGetCctvScale() == 1.0f && map.nativeGetAccidentInfoScale() == 1.0f, "scales without view");
        check(!map.nativeMoveMarkerIntoEffectiveRegion(null, false), "null marker");
        check(!map.nativeMoveIntoEffectiveRegion(1, 7, false), "unknown object type");
        map.nativeSetTrafficInfoFilterOut(null);
        map.nativeUpdateLocation(null);
        map.nativeSetMapStyle(null);
        map.nativeSetStackGroupVisibility(null, true);
        map.startRouteTileDownload(null);
        map.startRouteTileDownload(new MeterPoint[] {null});
        map.nativeMoveCamera(null, -1, -1, -1);
        map.nativeAnimateCamera(null, 14, -1, -1, 100, null);
        map.nativeAnimateCamera(null, 14, -1, -1, 100, new CameraAnimator.Evaluator[2]);
        map.nativeDispatchEvent(0, 0, 0);
        map.nativeDispatchEvent(12345, 1, 0);
        map.nativeDestroyMapClient(12345);
        map.nativeDestroyViewHandle();
        check(map.nativeRenderDataInfo() != null, "render data without view");

        android.graphics.Bitmap bitmap = new android.graphics.Bitmap(3, 2, true);
        check(NativeHelper.fillBitmap(bitmap, 1, 2, 3, 4) == 12, "bitmap filled through the bitmap calls");
        byte[] px = bitmap.getPixels();
        check(px[0] == 1 && px[1] == 2 && px[2] == 3 && px[3] == 4 && px[23] == 4, "bitmap pixels written back");
        check(NativeHelper.fillBitmap(null, 0, 0, 0, 0) == -1, "null bitmap is a bad parameter");

        MapRenderer renderer = new MapRenderer();
        check(renderer.nativeRenderScene(), "render before initialize");
        check(!renderer.nativeInitGL() && !renderer.nativeSetScreenSize(10, 10), "GL natives before initialize");
        renderer.nativeFinalize();
        renderer.nativeInitialize(null);
        check(renderer.getNativePtr() == 0, "initialize with a null engine");
    }

    private static ConfigurationData loadConfiguration(PackageServer server, Path dir) throws Exception {
        LoaderOptions options = new LoaderOptions();
        check(options.sslVerifyPeer && options.sslVerifyHost, "TLS checks are on by default");
        options.configUrl = server.configUrl();
        options.baseUrlPrefix = server.url("/");
        options.rootDir = dir.resolve("root").toString();
        options.dataDir = dir.resolve("data").toString();
        options.cacheDir = dir.resolve("cache").toString();
        options.fullMapDir = dir.resolve("full").toString();
        options.identifier = null;
        final AtomicReference<ConfigurationData> loaded = new AtomicReference<>();
        final AtomicInteger error = new AtomicInteger(-1);
        final CountDownLatch done = new CountDownLatch(1);
        ConfigurationLoader loader = new ConfigurationLoader(7, options, new ConfigurationLoader.Listener() {
            public void onDownloadSuccess(String url, long bytes) {}
            public void onDownloadError(String url, long bytes, int code) {}
            public void onLoaderSuccess(ConfigurationData d) {
                loaded.set(d);
                done.countDown();
            }
            public void onLoaderError(int code) {
                error.set(code);
                done.countDown();
            }
        });
        loader.load();
        check(done.await(60, TimeUnit.SECONDS), "configuration load finished");
        loader.destroy();
        loader.destroy();
        ConfigurationData data = loaded.get();
        check(data != null, "configuration loaded (error " + error.get() + ")");
        if (data == null) return null;

        check(data.mId == 7 && "12".equals(data.mVersion), "configuration id and version");
        ResourcePackage icons = data.mResPackages.get("ICONS");
        check(icons instanceof RawImageBundleResourcePackage, "raw image bundle package");
        if (icons instanceof RawImageBundleResourcePackage) {
            RawImageBundleResourceItem poi = ((RawImageBundleResourcePackage) icons).mImageItems.get("poi");
            RawImageBundleResourceItem cafe = ((RawImageBundleResourcePackage) icons).mImageItems.get("cafe");
            check(poi != null && poi.mFileOffset == 4 && poi.mItemSize == 16 && poi.mWidth == 2 && poi.mHeight == 2,
                  "image item poi");
            check(cafe != null && cafe.mFileOffset == 20 && cafe.mItemSize == 8, "image item cafe");
            check(icons.mPackageType == 5 && icons.mId == 5, "package type and id");
        }
        check(data.mLayers.size() == 1, "one layer");
        if (!data.mLayers.isEmpty()) {
            LayerItem layer = data.mLayers.get(0);
            check(layer.mId == 3 && "road".equals(layer.mName) && layer.mType == 1, "layer fields");
            check("roads".equals(layer.mProperties.get("kind")), "layer properties");
        }
        check(data.mStyles.size() == 1, "one style");
        if (!data.mStyles.isEmpty()) {
            StyleItem style = data.mStyles.get(0);
            check("day".equals(style.mGroup) && style.mTypes.equals(List.of("map"))
                  && style.mCanonicalNames.equals(List.of("day:map")), "style fields");
        }
        String id = LoaderOptions.createIdentifier(options.configUrl);
        check(fileNameContains(dir.resolve("root"), "_" + id + "_"), "documents stored under the derived identifier");

        check(!new ResourceItem().isDownloaded(), "an application's own item is not downloaded");
        if (icons != null) {
            List<ResourceItem> items = new ArrayList<>(icons.mItems.values());
            check(!items.isEmpty(), "package items listed");
            final List<String> events = new CopyOnWriteArrayList<>();
            final CountDownLatch finished = new CountDownLatch(1);
            ResourceLoader resources = new ResourceLoader(data, 0, (name, a) -> {
                events.add(name);
                if (name.equals("loaderFinished")) finished.countDown();
            });
            for (ResourceItem item : items) resources.addItem(item);
            resources.addItem(null);
            resources.load();
            check(finished.await(60, TimeUnit.SECONDS), "resource load finished");
            check(events.contains("loaderStarted") && events.contains("loaderSuccess"), "resource events " + events);
            for (ResourceItem item : items) check(item.isDownloaded(), "item downloaded " + item.mCode);
            check(icons.isAvailable(), "package available after download");
            resources.destroy();
            resources.destroy();
            ResourceItem item = items.get(0);
            item.destroy();
            check(!item.isDownloaded(), "destroyed item has no native part");
            item.destroy();
        }

        ConfigurationDataManager manager = new ConfigurationDataManager();
        manager.stage(data);
        final List<Object> changes = new CopyOnWriteArrayList<>();
        ConfigurationDataManager.OnConfigurationDataChangeListener listener =
            new ConfigurationDataManager.OnConfigurationDataChangeListener() {
                public void onConfigurationDataWillChange() { changes.add("will"); }
                public void onConfigurationDataDidChange(ConfigurationData d) { changes.add(d); }
            };
        manager.setActive(data, listener);
        check(changes.size() == 2 && "will".equals(changes.get(0)) && changes.get(1) == data,
              "listener told before and after with the same object " + changes);
        manager.setActive(data, listener);
        check(changes.size() == 2, "activating the active configuration tells nobody");
        data.commit();

        // Destroying a loader whose load is running waits for it; nothing is reported afterwards.
        LoaderOptions slowOptions = new LoaderOptions();
        slowOptions.configUrl = server.url("/slow/application.conf.1");
        slowOptions.rootDir = dir.resolve("slow").toString();
        slowOptions.dataDir = slowOptions.rootDir;
        slowOptions.cacheDir = slowOptions.rootDir;
        final List<Long> reports = new CopyOnWriteArrayList<>();
        ConfigurationLoader slow = new ConfigurationLoader(8, slowOptions, new ConfigurationLoader.Listener() {
            public void onDownloadSuccess(String url, long bytes) { reports.add(System.nanoTime()); }
            public void onDownloadError(String url, long bytes, int code) { reports.add(System.nanoTime()); }
            public void onLoaderSuccess(ConfigurationData d) { reports.add(System.nanoTime()); }
            public void onLoaderError(int code) { reports.add(System.nanoTime()); }
        });
        slow.load();
        Thread.sleep(300);
        slow.destroy();
        long destroyed = System.nanoTime();
        Thread.sleep(2500);
        for (long t : reports) check(t < destroyed, "no report after the loader was destroyed");
        return data;
    }

    private static void drive(ConfigurationData data) throws Exception {
        QELMap qel = new QELMap();
        qel.nativeSetAppIdentifier("jnitest");
        check(qel.nativeInitEngine(), "engine starts with the active configuration");
        check(qel.getNativeClass() != 0, "engine callback target kept");
        check("20".equals(qel.nativeGetMapVersion()), "map version " + qel.nativeGetMapVersion());

        final List<String> progress = new CopyOnWriteArrayList<>();
        final CountDownLatch checked = new CountDownLatch(1);
        qel.setEmbeddedMapListener((status, a, b) -> {
            progress.add(status + "@" + Thread.currentThread().getName());
            if (status == 305) checked.countDown();
        });
        qel.nativeCheckNewEmbeddedMap();
        check(checked.await(30, TimeUnit.SECONDS), "update check reported through the progress callback");
        check(!progress.isEmpty() && !progress.get(0).endsWith("@main"), "progress on the engine's thread " + progress);

        MapEngine map = new MapEngine();
        map.setMapEventListener((name, a) -> {
            sEvents.add(new Event(name, a));
            if (sThrow) throw new IllegalStateException("listener failure");
            return sHandledResult;
        });
        map.nativeCreateViewHandle();
        check(map.getNativeView() != 0, "view created");
        long client = map.nativeCreateMapClient();
        check(client != 0, "map client created");

        MapRenderer renderer = new MapRenderer();
        AtomicInteger frameRequests = new AtomicInteger();
        renderer.setFrameScheduler(frameRequests::incrementAndGet);
        renderer.nativeInitialize(map);
        check(renderer.getNativePtr() != 0, "renderer client made");

        ExecutorService glThread = Executors.newSingleThreadExecutor(r -> new Thread(r, "GLThread"));
        long gl = glThread.submit(() -> NativeHelper.makeGLContext(800, 600)).get();
        check(gl != 0, "headless GL context");
        if (gl == 0) return;
        check(glThread.submit(renderer::nativeInitGL).get(), "initGL");
        check(glThread.submit(() -> renderer.nativeSetScreenSize(65536 + 800, 600)).get(), "screen size");
        Runnable frame = () -> renderer.nativeRenderScene();
        double[] start = map.nativeGetMapCenter();
        check(Arrays.equals(map.nativeWorldToScreen(start[0], start[1]), new int[] {399, 299}),
              "an 800 x 600 screen centres the map at (399, 299)");
        for (int i = 0; i < 3; ++i) glThread.submit(frame).get();

        // Frame requests: many between two frames give one requestRender.
        glThread.submit(frame).get();
        int before = frameRequests.get();
        NativeHelper.requestRenderFromThreads(map.getNativeView(), 3, 10);
        check(frameRequests.get() - before == 1, "30 requests from 3 native threads: one call, got "
              + (frameRequests.get() - before));
        glThread.submit(frame).get();
        before = frameRequests.get();
        NativeHelper.requestRenderFromThreads(map.getNativeView(), 1, 1);
        check(frameRequests.get() - before == 1, "a request after the frame reaches Java");
        check(glThread.submit(renderer::nativeInitGL).get(), "initGL again");
        before = frameRequests.get();
        NativeHelper.requestRenderFromThreads(map.getNativeView(), 1, 1);
        check(frameRequests.get() - before == 1, "initGL clears a pending request");

        // Camera moves reach Java through the map client after the frame.
        double[] centre = map.nativeGetMapCenter();
        sEvents.clear();
        check(map.nativeMapMoveTo(centre[0] + 500, centre[1] + 250, false), "move");
        check(map.nativeSetViewLevel(270, 500, false), "view level");
        check(map.nativeSetTiltAngle(20, false), "tilt");
        glThread.submit(frame).get();
        List<Event> moved = eventsNamed("changeMyPosition");
        check(!moved.isEmpty() && Math.abs((Double) moved.get(0).args[0] - (centre[0] + 500)) < 1e-3
              && "GLThread".equals(moved.get(0).thread), "position callback on the GL thread " + sEvents);
        List<Event> level = eventsNamed("changeViewLevel");
        check(!level.isEmpty() && (Integer) level.get(0).args[0] == 14 && (Integer) level.get(0).args[1] == 500,
              "level callback " + level);
        check(map.nativeGetViewLevel() == 14 && map.nativeGetViewSubLevel() == 500, "level cut to 8 bits");
        check(!eventsNamed("changeTiltAngle").isEmpty(), "tilt callback");

        // A request made while a frame is drawn (here from a camera callback) asks for one more frame.
        map.setMapEventListener((name, a) -> {
            sEvents.add(new Event(name, a));
            if (name.equals("changeMyPosition")) NativeHelper.requestRenderFromThreads(map.getNativeView(), 1, 2);
            return true;
        });
        check(map.nativeMapMoveTo(centre[0] + 600, centre[1] + 250, false), "move again");
        before = frameRequests.get();
        glThread.submit(frame).get();
        check(frameRequests.get() - before == 1, "a request during the frame reaches Java once, got "
              + (frameRequests.get() - before));
        map.setMapEventListener((name, a) -> {
            sEvents.add(new Event(name, a));
            if (sThrow) throw new IllegalStateException("listener failure");
            return sHandledResult;
        });

        map.nativeMoveCamera(null, -1, 30, -1);
        check(Math.abs(map.nativeGetTiltAngle() - 30) < 1e-3 && map.nativeGetViewLevel() == 14, "tilt only");
        CameraPosition position = map.nativeGetCameraPosition();
        check(position.target != null && position.target.isValid() && position.zoom >= 14 && position.tilt == 30,
              "camera position");
        int[] screen = map.nativeWorldToScreen(centre[0] + 500, centre[1] + 250);
        check(screen != null, "centre projects onto the screen");
        check(map.nativeWorldToScreen(centre[0] + 1e7, centre[1]) == null, "point off the viewport");
        check(map.nativeSetScreenCenter(70000, 10), "screen centre");
        check(map.nativeSetScreenCenter(399, 299), "screen centre back");
        check(map.nativeGetMaxZoomLevel() == 19 && map.nativeGetMinZoomLevel() == 4, "zoom range");
        // Java ARGB becomes r, g, b, a: the cleared map shows the colour.
        int[][] fills = {{0xFF0000FF, 0x0000FFFF}, {0xFF00FF00, 0x00FF00FF}, {0xFFFF0000, 0xFF0000FF}};
        for (int[] fill : fills) {
            map.nativeSetFillColorOnMap(fill[0]);
            glThread.submit(frame).get();
            int pixel = glThread.submit(() -> NativeHelper.readPixel(400, 5)).get();
            check(pixel == fill[1], "fill colour " + Integer.toHexString(fill[0]) + " read back as "
                  + Integer.toHexString(pixel));
        }
        map.nativeUpdateLocation(new QELLocationData(127.0, 37.5, 90f, 5f));
        map.nativeSetTrafficInfoFilterOut(new long[] {1L, 0x100000001L, 2L});
        map.nativeSetShowCctv(true);
        check(map.nativeGetShowCctv(), "cctv flag");
        RenderDataInfo info = map.nativeRenderDataInfo();
        check(info != null && info.map != null, "render data");

        // A Java evaluator drives an animation on the GL thread.
        AtomicInteger evaluations = new AtomicInteger();
        CameraAnimator.Evaluator counting = (f, s, e) -> {
            evaluations.incrementAndGet();
            return s + (e - s) * f;
        };
        sEvents.clear();
        map.nativeAnimateCamera(new MeterPoint(centre[0], centre[1]), 15, -1, -1, 200,
                                new CameraAnimator.Evaluator[] {counting, counting, counting, counting});
        long end = System.currentTimeMillis() + 5000;
        while (System.currentTimeMillis() < end && eventsNamed("cameraAnimationEnded").isEmpty()) {
            glThread.submit(frame).get();
            Thread.sleep(20);
        }
        check(evaluations.get() > 0, "Java evaluator called");
        check(!eventsNamed("cameraAnimationBegan").isEmpty() && !eventsNamed("cameraAnimationEnded").isEmpty(),
              "animation began and ended " + sEvents);
        check(map.nativeGetViewLevel() == 15, "animated to level 15");

        // A tap on an empty map reaches Java as a map click.
        sEvents.clear();
        check(!map.nativeHitObject(400, 300, 0), "nothing hit");
        check(eventsNamed("hitObjectNone").size() == 1, "map click callback " + sEvents);
        check(map.nativeShowCalloutPopup(5, 42, centre[0], centre[1], "hello"), "popup shown");
        check(map.nativeRemoveCalloutPopup(true), "popups removed");

        mapClientEvents(map, client);
        collectedEngine();

        // Shutdown: the view goes first, the renderer then finds no view.
        glThread.submit(frame).get();
        check(glThread.submit(renderer::nativeReleaseGL).get(), "releaseGL");
        map.nativeDestroyMapClient(client);
        map.nativeDestroyMapClient(client);
        map.nativeDestroyViewHandle();
        check(map.getNativeView() == 0, "view handle cleared");
        check(Arrays.equals(map.nativeGetMapCenter(), new double[] {0, 0}), "centre after destroy");
        check(glThread.submit(renderer::nativeRenderScene).get(), "render after the view is gone");
        check(!glThread.submit(renderer::nativeInitGL).get(), "initGL after the view is gone");
        glThread.submit(renderer::nativeFinalize).get();
        glThread.submit(renderer::nativeFinalize).get();
        check(renderer.getNativePtr() == 0, "renderer pointer cleared");
        check(glThread.submit(renderer::nativeRenderScene).get(), "render after finalize");
        glThread.submit(() -> NativeHelper.destroyGLContext(gl)).get();
        glThread.shutdown();

        // A view left alive when the engine stops is not used again.
        MapEngine leftOver = new MapEngine();
        leftOver.nativeCreateViewHandle();
        check(leftOver.getNativeView() != 0, "second view");
        MapRenderer leftOverRenderer = new MapRenderer();
        leftOverRenderer.nativeInitialize(leftOver);
        qel.nativeDestroyEngine();
        check(qel.getNativeClass() == 0, "engine target cleared");
        check(!leftOver.nativeMapMoveTo(0, 0, false), "view natives after the engine stopped");
        check(leftOverRenderer.nativeRenderScene() && !leftOverRenderer.nativeSetScreenSize(10, 10),
              "renderer natives after the engine stopped");
        leftOver.nativeDestroyViewHandle();
        check(leftOver.getNativeView() == 0, "left-over view handle cleared");
        leftOverRenderer.nativeFinalize();
        qel.nativeDestroyEngine();
        final List<Object> changes = new CopyOnWriteArrayList<>();
        new ConfigurationDataManager().setActive(null, new ConfigurationDataManager.OnConfigurationDataChangeListener() {
            public void onConfigurationDataWillChange() { changes.add("will"); }
            public void onConfigurationDataDidChange(ConfigurationData d) { changes.add(d == null ? "null" : d); }
        });
        check(changes.equals(List.of("will", "null")), "deactivation told with null " + changes);
        data.destroy();
        check(!data.hasNativeData(), "configuration handle cleared");
        data.destroy();
        new ConfigurationDataManager().stage(data);
    }

    private static final String[] NO_KEYS = new String[0];
    private static final Object[] NO_VALUES = new Object[0];

    private static boolean hit(long client, int type, int id, byte[] text, String[] keys, Object[] values,
                               boolean nativeThread) {
        return NativeHelper.fireHit(client, false, type, id, text, keys, values, 1.5, 2.5, nativeThread);
    }

    private static void popup(long client, int type, int id, String[] keys, Object[] values) {
        NativeHelper.fireHit(client, true, type, id, "popup".getBytes(), keys, values, 1.5, 2.5, false);
    }

    private static void mapClientEvents(MapEngine map, long client) throws Exception {
        byte[] utf8 = "name".getBytes("UTF-8");
        String station = "\uac15\ub0a8\uc5ed";
        sEvents.clear();
        hit(client, 2, 9, station.getBytes(Charset.forName("EUC-KR")), NO_KEYS, NO_VALUES, false);
        List<Event> oil = eventsNamed("hitObjectOilInfo");
        check(oil.size() == 1 && station.equals(oil.get(0).args[0]), "EUC-KR text decoded " + oil);

        sEvents.clear();
        check(hit(client, 1, 3, utf8, NO_KEYS, NO_VALUES, false) && sEvents.isEmpty(),
              "marker hit without objectId makes no call");
        hit(client, 1, 3, utf8, new String[] {"objectId"}, new Object[] {12.9}, false);
        List<Event> marker = eventsNamed("hitObjectMarker");
        check(marker.size() == 1 && (Integer) marker.get(0).args[0] == 12, "objectId 12.9 passes 12");

        sEvents.clear();
        hit(client, 3, 77, utf8, new String[] {"contents", "source"}, new Object[] {"jam", 5}, false);
        List<Event> traffic = eventsNamed("hitObjectTraffic");
        check(traffic.size() == 1 && "jam".equals(traffic.get(0).args[2]) && traffic.get(0).args[3] == null
              && traffic.get(0).args[4] == null && (Integer) traffic.get(0).args[1] == 77,
              "traffic strings only from string properties " + traffic);

        sEvents.clear();
        hit(client, 4, 1, utf8, new String[] {"pkey"}, new Object[] {"K1"}, false);
        List<Event> cctv = eventsNamed("hitObjectCctv");
        check(cctv.size() == 1 && (Integer) cctv.get(0).args[1] == 0
              && "K1".equals(((Bundle) cctv.get(0).args[4]).get("pkey")), "cctv pkey of string kind " + cctv);

        sEvents.clear();
        hit(client, 0, 1, utf8, new String[] {"stackGroups", "pkey", "stackCode", "big", "flag"},
            new Object[] {"g", "p", "c", 3000000000L, true}, false);
        List<Event> poi = eventsNamed("hitObjectPOI");
        check(poi.size() == 1, "POI hit");
        if (poi.size() == 1) {
            Bundle b = (Bundle) poi.get(0).args[4];
            check(b.keys().equals(List.of("big", "flag", "pkey", "stackCode", "stackGroups")), "bundle order " + b);
            check(((Integer) b.get("big")) == (int) 3000000000L && Boolean.TRUE.equals(b.get("flag")),
                  "bundle values " + b);
        }

        sEvents.clear();
        check(hit(client, 9, 1, utf8, NO_KEYS, NO_VALUES, false) && sEvents.isEmpty(), "type 9 makes no call");
        popup(client, 1, 1, new String[] {"objectId"}, new Object[] {4});
        check(sEvents.isEmpty(), "popup marker with a signed objectId makes no call");
        popup(client, 1, 1, new String[] {"objectId"}, new Object[] {4L});
        popup(client, 99, 42, NO_KEYS, NO_VALUES);
        popup(client, 2, 1, NO_KEYS, NO_VALUES);
        check(eventsNamed("hitCalloutPopupMarker").size() == 1 && eventsNamed("hitCalloutPopupUserDefine").size() == 1
              && sEvents.size() == 2, "popup calls " + sEvents);

        // The Java result sets the handled flag; a throwing listener leaves it.
        sEvents.clear();
        sHandledResult = false;
        int threadsBefore = Thread.getAllStackTraces().size();
        check(!hit(client, -1, 0, utf8, NO_KEYS, NO_VALUES, true), "handled false from Java on a native thread");
        check(Thread.getAllStackTraces().size() == threadsBefore, "the native thread was detached again");
        check(eventsNamed("hitObjectNone").size() == 1 && !"GLThread".equals(sEvents.get(0).thread),
              "callback on an attached native thread");
        sHandledResult = true;
        sThrow = true;
        check(hit(client, -1, 0, utf8, NO_KEYS, NO_VALUES, false), "throwing listener leaves handled true");
        sThrow = false;
        check(hit(client, 8, 2, new byte[] {(byte) 0xff, 'x'}, NO_KEYS, NO_VALUES, false),
              "invalid UTF-8 text does not fail");

        sEvents.clear();
        map.nativeDispatchEvent(client, 1, 0);
        map.nativeDispatchEvent(client, 0, 0);
        map.nativeDispatchEvent(client, 2, 0);
        check(sEvents.size() == 2 && sEvents.get(0).name.equals("userGestureEnded")
              && Boolean.FALSE.equals(sEvents.get(0).args[0]) && sEvents.get(1).name.equals("userGestureBegan"),
              "gesture events " + sEvents);
    }

    // A client whose MapEngine was collected makes no call.
    private static void collectedEngine() throws Exception {
        MapEngine owner = new MapEngine();
        owner.setMapEventListener((name, a) -> {
            sEvents.add(new Event("collected:" + name, a));
            return false;
        });
        long client = owner.nativeCreateMapClient();
        WeakReference<MapEngine> ref = new WeakReference<>(owner);
        owner = null;
        for (int i = 0; i < 50 && ref.get() != null; ++i) {
            System.gc();
            Thread.sleep(20);
        }
        sEvents.clear();
        check(NativeHelper.fireHit(client, false, -1, 0, new byte[0], NO_KEYS, NO_VALUES, 0, 0, true),
              "collected engine: handled unchanged");
        check(ref.get() != null || sEvents.isEmpty(), "collected engine: no call");
        MapEngine other = new MapEngine();
        other.nativeDestroyMapClient(client);
        other.nativeDestroyMapClient(client);
    }

    private static boolean fileNameContains(Path root, String part) throws Exception {
        try (Stream<Path> files = Files.walk(root)) {
            return files.anyMatch(p -> p.getFileName().toString().contains(part));
        }
    }

    private static void deleteTree(Path dir) {
        try (Stream<Path> files = Files.walk(dir)) {
            files.sorted((a, b) -> b.getNameCount() - a.getNameCount()).map(Path::toFile).forEach(File::delete);
        } catch (Exception ignored) {
            // best effort
        }
    }
}
