package qeltest;

import android.graphics.Bitmap;
import com.hux.zarn.qel.config.ConfigurationData;
import com.hux.zarn.qel.config.ConfigurationDataManager;
import com.hux.zarn.qel.config.ConfigurationLoader;
import com.hux.zarn.qel.config.LoaderOptions;
import com.hux.zarn.qel.coordinates.QELCoordinates;
import com.hux.zarn.qel.data.QELMapPoint;
import com.hux.zarn.qel.data.QELTileId;
import com.hux.zarn.qel.map.CameraConfig;
import com.hux.zarn.qel.map.MapEngine;
import com.hux.zarn.qel.map.MapRenderer;
import com.hux.zarn.qel.map.QELMMRenderer;
import com.hux.zarn.qel.map.QELMap;
import com.hux.zarn.qel.map.QELMapViewSettings;
import com.hux.zarn.qel.map.QELTileData;
import com.hux.zarn.qel.map.QELTileLoader;
import com.hux.zarn.qel.map.SkyBoxConfig;
import com.hux.zarn.qel.screen.ScreenEngine;
import java.io.File;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.TreeSet;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;
import java.util.stream.Stream;

/**
 * The host surface from Java: the registered natives against the Java
 * declarations, view settings, coordinates against the C utilities, the tile
 * loader against a loopback tile server, the screen overlay in a headless frame
 * and the debug overlay with incomplete records.
 * Arguments: the engine library, the helper library, the list of registered
 * natives and the folder of the compiled Java layer.
 */
public final class HostSurfaceTest {
    private static int sFailures;

    static void check(boolean condition, String what) {
        if (!condition) {
            ++sFailures;
            System.out.println("FAILED: " + what);
            new Throwable(what).printStackTrace(System.out);
        }
    }

    private static final int WIDTH = 200;
    private static final int HEIGHT = 150;
    private static final byte[] TILE = {'Q', 'T', 0, 1, 2, (byte) 0xff, 7, 7, 7};

    public static void main(String[] args) throws Exception {
        System.load(args[0]);
        System.load(args[1]);
        try {
            nativeDeclarations(Paths.get(args[2]), Paths.get(args[3]));
            beforeEngine();
            coordinatesAgainstTheCUtilities();
            withEngine();
        } catch (Throwable t) {
            t.printStackTrace(System.out);
            ++sFailures;
        }
        System.out.println(sFailures == 0 ? "ALL PASSED" : sFailures + " FAILURE(S)");
        System.exit(sFailures == 0 ? 0 : 1);
    }

    private static String descriptor(Class<?> type) {
        if (type == void.class) return "V";
        if (type == boolean.class) return "Z";
        if (type == byte.class) return "B";
        if (type == char.class) return "C";
        if (type == short.class) return "S";
        if (type == int.class) return "I";
        if (type == long.class) return "J";
        if (type == float.class) return "F";
        if (type == double.class) return "D";
        if (type.isArray()) return "[" + descriptor(type.getComponentType());
        return "L" + type.getName().replace('.', '/') + ";";
    }

    // Every native the Java layer declares is registered with its signature, and
    // every registered native is declared.
    private static void nativeDeclarations(Path natives, Path classes) throws Exception {
        Map<String, Set<String>> registered = new TreeMap<>();
        for (String line : Files.readAllLines(natives)) {
            String[] parts = line.split(" ");
            registered.computeIfAbsent(parts[0], k -> new TreeSet<>()).add(parts[1] + " " + parts[2]);
        }
        Map<String, Set<String>> declared = new TreeMap<>();
        List<Path> files = new ArrayList<>();
        try (Stream<Path> walk = Files.walk(classes.resolve("com"))) {
            walk.filter(p -> p.toString().endsWith(".class")).forEach(files::add);
        }
        for (Path file : files) {
            String internal = classes.relativize(file).toString().replace(File.separatorChar, '/');
            internal = internal.substring(0, internal.length() - ".class".length());
            Class<?> cls = Class.forName(internal.replace('/', '.'), false, HostSurfaceTest.class.getClassLoader());
            for (Method m : cls.getDeclaredMethods()) {
                if (!Modifier.isNative(m.getModifiers())) continue;
                StringBuilder sig = new StringBuilder("(");
                for (Class<?> p : m.getParameterTypes()) sig.append(descriptor(p));
                sig.append(')').append(descriptor(m.getReturnType()));
                declared.computeIfAbsent(internal, k -> new TreeSet<>()).add(m.getName() + " " + sig);
            }
        }
        Set<String> classNames = new TreeSet<>(registered.keySet());
        classNames.addAll(declared.keySet());
        for (String cls : classNames) {
            Set<String> r = registered.getOrDefault(cls, Set.of());
            Set<String> d = declared.getOrDefault(cls, Set.of());
            check(r.equals(d), cls + ": registered " + r + " but declared " + d);
        }
        for (String cls : List.of("com/hux/zarn/qel/map/QELMapViewSettings", "com/hux/zarn/qel/coordinates/QELCoordinates",
                                  "com/hux/zarn/qel/map/QELTileLoader", "com/hux/zarn/qel/map/QELTileData",
                                  "com/hux/zarn/qel/screen/ScreenEngine", "com/hux/zarn/qel/map/QELMMRenderer",
                                  "com/hux/zarn/qel/map/marker/QELMarkerManager",
                                  "com/hux/zarn/qel/map/marker/CircleMask")) {
            check(registered.containsKey(cls), cls + " is registered");
        }
    }

    interface BoolGet { boolean get(QELMapViewSettings s, long view); }
    interface BoolSet { boolean set(QELMapViewSettings s, long view, boolean value); }

    static final class BoolSetting {
        final String name;
        final BoolGet get;
        final BoolSet set;
        final boolean byDefault;
        BoolSetting(String name, BoolGet get, BoolSet set, boolean byDefault) {
            this.name = name;
            this.get = get;
            this.set = set;
            this.byDefault = byDefault;
        }
    }

    // The natives that return nothing from their setter report true here.
    static final BoolSetting[] BOOL_SETTINGS = {
        new BoolSetting("EnableBuildingPattern", QELMapViewSettings::nativeGetEnableBuildingPattern,
                        QELMapViewSettings::nativeSetEnableBuildingPattern, false),
        new BoolSetting("ShowPOI", QELMapViewSettings::nativeGetShowPOI, QELMapViewSettings::nativeSetShowPOI, true),
        new BoolSetting("ShowPOIBBox", QELMapViewSettings::nativeGetShowPOIBBox,
                        QELMapViewSettings::nativeSetShowPOIBBox, false),
        new BoolSetting("ShouldRenderSubwayLines", QELMapViewSettings::nativeGetShouldRenderSubwayLines,
                        QELMapViewSettings::nativeSetShouldRenderSubwayLines, true),
        new BoolSetting("ShouldRenderRailroads", QELMapViewSettings::nativeGetShouldRenderRailroads,
                        QELMapViewSettings::nativeSetShouldRenderRailroads, true),
        new BoolSetting("ShowRoadOnly", QELMapViewSettings::nativeGetShowRoadOnly,
                        QELMapViewSettings::nativeSetShowRoadOnly, false),
        new BoolSetting("ShowRoadOutline", QELMapViewSettings::nativeGetShowRoadOutline,
                        QELMapViewSettings::nativeSetShowRoadOutline, true),
        new BoolSetting("ShowRoadName", QELMapViewSettings::nativeGetShowRoadName,
                        QELMapViewSettings::nativeSetShowRoadName, true),
        new BoolSetting("ShowRoadNameOnRoute", QELMapViewSettings::nativeGetShowRoadNameOnRoute,
                        QELMapViewSettings::nativeSetShowRoadNameOnRoute, false),
        new BoolSetting("ShowRoadNetworkLine", QELMapViewSettings::nativeGetShowRoadNetworkLine,
                        QELMapViewSettings::nativeSetShowRoadNetworkLine, false),
        new BoolSetting("ShowDebugGui", QELMapViewSettings::nativeGetShowDebugGui, (s, v, b) -> {
            s.nativeSetShowDebugGui(v, b);
            return true;
        }, false),
        new BoolSetting("ShowLandmark", QELMapViewSettings::nativeGetShowLandmark, (s, v, b) -> {
            s.nativeSetShowLandmark(v, b);
            return true;
        }, false),
    };

    // Before the engine exists every new native answers neutrally.
    private static void beforeEngine() throws Exception {
        QELMapViewSettings s = new QELMapViewSettings();
        for (long handle : new long[] {0L, 0x12345678L}) {
            for (BoolSetting b : BOOL_SETTINGS) {
                check(!b.get.get(s, handle), b.name + " get without a view");
                boolean result = b.set.set(s, handle, true);
                check(b.name.equals("ShowDebugGui") || b.name.equals("ShowLandmark") || !result,
                      b.name + " set without a view");
            }
            check(s.nativeGetDensityDpi(handle) == 0 && !s.nativeSetDensityDpi(handle, 480), "dpi without a view");
            check(s.nativeGetPOIIconScale(handle) == 0.0f && s.nativeGetFov(handle) == 0.0f, "floats without a view");
            check(s.nativeGetBuildingFilterMode(handle) == 0 && !s.nativeSetBuildingFilterMode(handle, 1),
                  "filter mode without a view");
            check(s.nativeGetCameraConfig(handle) == null && s.nativeGetSkyBoxConfig(handle) == null,
                  "records without a view");
            check(!s.nativeSetShowRoadCategory(handle, 1, false), "category without a view");
            s.nativeSetCameraConfig(handle, new CameraConfig());
            s.nativeSetSkyBoxConfig(handle, new SkyBoxConfig());
            s.nativeSetProperty(handle, "k", "v");
            s.nativeSetMapValidArea(handle, new QELMapPoint(126, 33), new QELMapPoint(127, 34));
        }

        check(QELCoordinates.nativeTileId(13, 126.978, 37.566) == null, "tile id without a level table");
        check(QELCoordinates.nativeGetAreaName(14135678, 4518253) == null, "area name without an engine");
        check(QELCoordinates.nativeGetVexReverseGeocodingURI() == null, "no geocoding address before it is set");

        ScreenEngine screen = new ScreenEngine();
        MapEngine noView = new MapEngine();
        screen.nativeAdd(noView, 1, 0, 0, 10, 10, new Bitmap(10, 10, true));
        screen.nativeAdd(null, 1, 0, 0, 10, 10, null);
        screen.nativeUpdate(noView, 1, new Bitmap(4, 4, true));
        screen.nativeUpdate(noView, 1, 0, 0, 4, 4);
        screen.nativeSetVisible(noView, 1, false);
        screen.nativeSetTouchable(null, 1, true);
        screen.nativeRemove(noView, 1);
        screen.nativeRemoveAll(noView);

        QELMMRenderer mm = new QELMMRenderer(noView);
        mm.setDrawMMStatus(true);
        mm.addMMData(new QELMMRenderer.MMR_Point(), null);
        mm.addNetworkData(new QELMMRenderer.MMR_Network());
        mm.addRectData(new QELMMRenderer.MMR_Rect());
        mm.updateLinkColor(1, 2, 3);
        mm.removeNetworkData(1);
        mm.clearMMData();
        mm.clearRectData();

        final List<String> events = new CopyOnWriteArrayList<>();
        QELTileLoader loader = new QELTileLoader(3, 13, 1, 2, false, 0, recording(events, null));
        check(loader.hasNativeData(), "a loader holder exists without an engine");
        check(!loader.load(), "load without an engine");
        Thread.sleep(100);
        check(events.isEmpty(), "no callback without an engine");
        loader.destroy();
        check(!loader.hasNativeData(), "loader handle cleared");
        loader.destroy();
        check(!loader.load(), "load after destroy");

        QELTileData empty = new QELTileData();
        check(empty.getBuffer() == null, "a tile without native bytes has no buffer");
        empty.destroy();
        empty.destroy();
    }

    static QELTileLoader.Listener recording(List<String> events, AtomicReference<QELTileData> kept) {
        return new QELTileLoader.Listener() {
            public void onTileLoaded(QELTileLoader l, QELTileData tile) {
                events.add("loaded@" + Thread.currentThread().getName());
                if (kept != null) {
                    kept.set(tile);
                } else {
                    tile.destroy();
                }
            }
            public void onTileError(QELTileLoader l, int code) { events.add("error " + code); }
        };
    }

    private static boolean samePair(double[] a, double[] b) {
        return a == null ? b == null : b != null && a.length == 2 && a[0] == b[0] && a[1] == b[1];
    }

    interface Convert { double[] run(double x, double y); }

    // Each conversion, distance and bearing native gives what the C utilities give.
    private static void coordinatesAgainstTheCUtilities() {
        final int wgs = 0, bessel = 1, hx = 2, world = 3;
        Object[][] conversions = {
            {"WGS84ToWorld", (Convert) QELCoordinates::nativeWGS84ToWorld, wgs, world},
            {"WorldToWGS84", (Convert) QELCoordinates::nativeWorldToWGS84, world, wgs},
            {"WGS84ToBessel", (Convert) QELCoordinates::nativeWGS84ToBessel, wgs, bessel},
            {"WGS84ToHX", (Convert) QELCoordinates::nativeWGS84ToHX, wgs, hx},
            {"WorldToBessel", (Convert) QELCoordinates::nativeWorldToBessel, world, bessel},
            {"WorldToHX", (Convert) QELCoordinates::nativeWorldToHX, world, hx},
            {"BesselToWGS84", (Convert) QELCoordinates::nativeBesselToWGS84, bessel, wgs},
            {"BesselToWorld", (Convert) QELCoordinates::nativeBesselToWorld, bessel, world},
            {"BesselToHX", (Convert) QELCoordinates::nativeBesselToHX, bessel, hx},
            {"HXToWGS84", (Convert) QELCoordinates::nativeHXToWGS84, hx, wgs},
            {"HXToWorld", (Convert) QELCoordinates::nativeHXToWorld, hx, world},
            {"HXToBessel", (Convert) QELCoordinates::nativeHXToBessel, hx, bessel},
        };
        double[][] points = {{127.0, 37.5}, {126.978, 37.566}, {-1.0, 37.0}, {66585000.0, 19660800.0},
                             {4571208.0, 1350576.0}};
        for (Object[] c : conversions) {
            for (double[] p : points) {
                double[] fromJava = ((Convert) c[1]).run(p[0], p[1]);
                double[] fromC = NativeHelper.utilConvert((Integer) c[2], (Integer) c[3], p[0], p[1]);
                check(samePair(fromJava, fromC), c[0] + Arrays.toString(p) + ": " + Arrays.toString(fromJava)
                      + " but the C utilities give " + Arrays.toString(fromC));
            }
        }
        check(QELCoordinates.nativeWGS84ToBessel(-1.0, 37.0) == null, "negative longitude does not convert");
        double[] w = QELCoordinates.nativeWGS84ToWorld(127.0, 37.5);
        double[] back = w == null ? null : QELCoordinates.nativeWorldToWGS84(w[0], w[1]);
        check(back != null && Math.abs(back[0] - 127.0) < 1e-4 && Math.abs(back[1] - 37.5) < 1e-4,
              "WGS84 to world and back " + Arrays.toString(back));

        double[][] pairs = {{127.0, 37.5, 127.01, 37.51}, {127.0, 37.5, 127.0, 37.6}, {127.0, 37.5, 127.0, 37.5}};
        for (double[] q : pairs) {
            double[] cDist = NativeHelper.utilMeasure(false, wgs, q[0], q[1], q[2], q[3]);
            double[] cAngle = NativeHelper.utilMeasure(true, wgs, q[0], q[1], q[2], q[3]);
            check(QELCoordinates.nativeGetDistanceWGS84(q[0], q[1], q[2], q[3]) == (cDist[0] == 1 ? cDist[1] : 0.0),
                  "WGS84 distance " + Arrays.toString(q));
            check(QELCoordinates.nativeGetAngleWGS84(q[0], q[1], q[2], q[3]) == (cAngle[0] == 1 ? cAngle[1] : 0.0),
                  "WGS84 bearing " + Arrays.toString(q));
            double[] a = QELCoordinates.nativeWGS84ToWorld(q[0], q[1]);
            double[] b = QELCoordinates.nativeWGS84ToWorld(q[2], q[3]);
            double[] cWorldDist = NativeHelper.utilMeasure(false, world, a[0], a[1], b[0], b[1]);
            double[] cWorldAngle = NativeHelper.utilMeasure(true, world, a[0], a[1], b[0], b[1]);
            check(QELCoordinates.nativeGetDistanceWorld(a[0], a[1], b[0], b[1])
                      == (cWorldDist[0] == 1 ? cWorldDist[1] : 0.0), "world distance " + Arrays.toString(q));
            check(QELCoordinates.nativeGetAngleWorld(a[0], a[1], b[0], b[1])
                      == (cWorldAngle[0] == 1 ? cWorldAngle[1] : 0.0), "world bearing " + Arrays.toString(q));
        }
        check(QELCoordinates.nativeGetAngleWorld(1000, 1000, 1000, 5000) == 0.0, "due north in world units is 0.0");
        check(QELCoordinates.nativeGetAngleWorld(1000, 1000, 5000, 1000) == 90.0, "due east in world units");

        QELMapPoint centre = QELCoordinates.nativeTileCenter(0, 0, 0);
        check(centre != null && Math.abs(centre.x) < 1e-9 && Math.abs(centre.y) < 1e-9, "centre of tile 0/0/0");
        double[] cCentre = NativeHelper.utilTileCenter(13, 6985, 3172);
        QELMapPoint c13 = QELCoordinates.nativeTileCenter(256 + 13, 6985, 3172);
        check(c13 != null && cCentre != null && c13.x == cCentre[0] && c13.y == cCentre[1],
              "tile centre with the level cut to 8 bits");
        check(QELCoordinates.nativeTileCenter(24, 0, 0) == null, "tile level 24 has no centre");
    }

    private static ConfigurationData loadConfiguration(PackageServer server, Path dir) throws Exception {
        LoaderOptions options = new LoaderOptions();
        options.configUrl = server.configUrl();
        options.baseUrlPrefix = server.url("/");
        options.rootDir = dir.resolve("root").toString();
        options.dataDir = dir.resolve("data").toString();
        options.cacheDir = dir.resolve("cache").toString();
        options.fullMapDir = dir.resolve("full").toString();
        final AtomicReference<ConfigurationData> loaded = new AtomicReference<>();
        final CountDownLatch done = new CountDownLatch(1);
        ConfigurationLoader loader = new ConfigurationLoader(9, options, new ConfigurationLoader.Listener() {
            public void onDownloadSuccess(String url, long bytes) {}
            public void onDownloadError(String url, long bytes, int code) {}
            public void onLoaderSuccess(ConfigurationData d) {
                loaded.set(d);
                done.countDown();
            }
            public void onLoaderError(int code) { done.countDown(); }
        });
        loader.load();
        check(done.await(60, TimeUnit.SECONDS), "configuration load finished");
        loader.destroy();
        ConfigurationData data = loaded.get();
        check(data != null, "configuration loaded");
        if (data == null) return null;
        ConfigurationDataManager manager = new ConfigurationDataManager();
        manager.stage(data);
        manager.setActive(data, new ConfigurationDataManager.OnConfigurationDataChangeListener() {
            public void onConfigurationDataWillChange() {}
            public void onConfigurationDataDidChange(ConfigurationData d) {}
        });
        return data;
    }

    private static void withEngine() throws Exception {
        Path dir = Files.createTempDirectory("qel_host_");
        try (PackageServer server = new PackageServer()) {
            server.putTile("13/1/2.tile", TILE, 0);
            server.putTile("13/1/3.tile", TILE, 1500);
            ConfigurationData data = loadConfiguration(server, dir);
            if (data == null) return;
            QELMap qel = new QELMap();
            check(qel.nativeInitEngine(), "engine starts");
            MapEngine map = new MapEngine();
            map.nativeCreateViewHandle();
            long view = map.getNativeView();
            check(view != 0, "view created");

            settings(view);
            tileIds();
            geocodingAddress();
            tileLoader(server);

            MapRenderer renderer = new MapRenderer();
            renderer.nativeInitialize(map);
            ExecutorService glThread = Executors.newSingleThreadExecutor(r -> new Thread(r, "GLThread"));
            long gl = glThread.submit(() -> NativeHelper.makeGLContext(WIDTH, HEIGHT)).get();
            check(gl != 0, "headless GL context");
            if (gl != 0) {
                check(glThread.submit(renderer::nativeInitGL).get(), "initGL");
                check(glThread.submit(() -> renderer.nativeSetScreenSize(WIDTH, HEIGHT)).get(), "screen size");
                MarkerSurface.run(map, renderer, glThread);
                screenOverlay(map, renderer, glThread);
                debugOverlay(map, renderer, glThread);
                glThread.submit(renderer::nativeReleaseGL).get();
            }
            map.nativeDestroyViewHandle();
            QELMapViewSettings s = new QELMapViewSettings();
            check(!s.nativeGetShowPOI(view) && s.nativeGetCameraConfig(view) == null,
                  "the handle of a destroyed view takes the null path");
            if (gl != 0) glThread.submit(() -> NativeHelper.destroyGLContext(gl)).get();
            glThread.submit(renderer::nativeFinalize).get();
            glThread.shutdown();
            qel.nativeDestroyEngine();
            data.destroy();
        } finally {
            deleteTree(dir);
        }
    }

    private static void settings(long view) {
        QELMapViewSettings s = new QELMapViewSettings();
        for (BoolSetting b : BOOL_SETTINGS) {
            check(b.get.get(s, view) == b.byDefault, b.name + " default");
            check(b.set.set(s, view, !b.byDefault) && b.get.get(s, view) == !b.byDefault, b.name + " round trip");
            b.set.set(s, view, b.byDefault);
        }
        check(s.nativeGetDensityDpi(view) == 326, "dpi default");
        check(s.nativeSetDensityDpi(view, 65856) && s.nativeGetDensityDpi(view) == 320, "dpi cut to 16 bits");
        check(s.nativeGetBuildingFilterMode(view) == 2, "filter mode default");
        check(!s.nativeSetBuildingFilterMode(view, 3) && s.nativeGetBuildingFilterMode(view) == 2, "mode 3 refused");
        check(s.nativeSetBuildingFilterMode(view, 0) && s.nativeGetBuildingFilterMode(view) == 0, "mode 0");
        check(s.nativeGetBuildingHeight(view) == 1.0f && s.nativeSetBuildingHeight(view, 1.5f)
              && s.nativeGetBuildingHeight(view) == 1.5f, "building height");
        check(s.nativeGetShowBuildingType(view) == 3 && s.nativeSetShowBuildingType(view, 1)
              && s.nativeGetShowBuildingType(view) == 1, "building type");
        check(s.nativeGetUserOilType(view) == 0 && s.nativeSetUserOilType(view, 4) && s.nativeGetUserOilType(view) == 4,
              "fuel type");
        check(s.nativeGetPOICaptionScale(view) == 1.0f && s.nativeSetPOICaptionScale(view, 2.0f)
              && s.nativeGetPOICaptionScale(view) == 2.0f, "caption scale");
        check(s.nativeGetPOIIconScale(view) == 1.0f && s.nativeSetPOIIconScale(view, 0.5f)
              && s.nativeGetPOIIconScale(view) == 0.5f, "icon scale");
        check(s.nativeSetPOICollisionMargin(view, 3.0f), "collision margin");
        check(s.nativeGetFov(view) == -1.0f, "field of view default");
        s.nativeSetFov(view, 30.0f);
        check(s.nativeGetFov(view) == 30.0f, "field of view");
        s.nativeSetFov(view, -1.0f);

        // Category indexes outside 0..31 give false, never an exception.
        check(s.nativeSetShowRoadCategory(view, 31, false), "category 31");
        check(!s.nativeSetShowRoadCategory(view, 32, false) && !s.nativeSetShowLinkCategory(view, -1, true)
              && !s.nativeSetShowLinkFacility(view, 1000, true), "categories outside 0..31");
        check(s.nativeSetShowLinkFacility(view, 0, false), "link facility 0");

        s.nativeSetProperty(view, "debug.showTileGrid", "0");
        s.nativeSetProperty(view, null, "1");
        s.nativeSetProperty(view, "debug.debugPoi", null);
        s.nativeSetShowMapValidArea(view, false);
        s.nativeSetMapValidArea(view, new QELMapPoint(126.0, 33.0), new QELMapPoint(127.0, 34.0));
        s.nativeSetMapValidArea(view, null, new QELMapPoint(127.0, 34.0));

        // The view's tilt limits rise from 35 degrees; the record round-trips.
        CameraConfig camera = s.nativeGetCameraConfig(view);
        check(camera != null && camera.max3dAngles.length == 25 && camera.max3dAngles[0] == 35.0f,
              "camera config of a new view");
        CameraConfig tilts = new CameraConfig();
        for (int i = 0; i < 25; ++i) tilts.max3dAngles[i] = 10.0f + i;
        s.nativeSetCameraConfig(view, tilts);
        CameraConfig shortTable = new CameraConfig();
        shortTable.max3dAngles = new float[3];
        s.nativeSetCameraConfig(view, shortTable);
        CameraConfig noTable = new CameraConfig();
        noTable.max3dAngles = null;
        s.nativeSetCameraConfig(view, noTable);
        s.nativeSetCameraConfig(view, null);
        CameraConfig tiltsBack = s.nativeGetCameraConfig(view);
        check(tiltsBack != null && Arrays.equals(tiltsBack.max3dAngles, tilts.max3dAngles),
              "camera config round trip; a short, missing or null table changes nothing");

        SkyBoxConfig sky = s.nativeGetSkyBoxConfig(view);
        check(sky != null && !sky.visible && !sky.smoothMode && sky.horizonAngle[0] == 89.9999f
              && sky.skyWidthWeight[24] == 1.0f && sky.fogHeight[3] == 0.0f, "sky box defaults");
        SkyBoxConfig set = new SkyBoxConfig();
        set.visible = true;
        set.smoothMode = true;
        float[][] tables = {set.skyWidthWeight, set.horizonAngle, set.fogHeight, set.poiClipY, set.buildingClipY,
                            set.landmarkClipY};
        for (int t = 0; t < tables.length; ++t) {
            for (int i = 0; i < 25; ++i) tables[t][i] = t * 100 + i + 0.25f;
        }
        s.nativeSetSkyBoxConfig(view, set);
        SkyBoxConfig broken = new SkyBoxConfig();
        broken.landmarkClipY = new float[24];
        s.nativeSetSkyBoxConfig(view, broken);
        s.nativeSetSkyBoxConfig(view, null);
        SkyBoxConfig got = s.nativeGetSkyBoxConfig(view);
        check(got != null && got.visible && got.smoothMode, "sky box flags round trip");
        if (got != null) {
            float[][] gotTables = {got.skyWidthWeight, got.horizonAngle, got.fogHeight, got.poiClipY,
                                   got.buildingClipY, got.landmarkClipY};
            for (int t = 0; t < tables.length; ++t) {
                check(Arrays.equals(gotTables[t], tables[t]), "sky box table " + t + " round trip");
            }
        }
        set.visible = false;
        s.nativeSetSkyBoxConfig(view, set);
    }

    // The tile of a point at a view level, as the C utilities give it; the level is cut to 8 bits.
    private static void tileIds() {
        for (int level : new int[] {13, 269, 4}) {
            QELTileId id = QELCoordinates.nativeTileId(level, 126.978, 37.566);
            int[] c = NativeHelper.utilTileId(level & 0xFF, 126.978, 37.566);
            check(id != null && c != null && id.level == c[0] && id.x == c[1] && id.y == c[2],
                  "tile id at level " + level + ": " + id + " against " + Arrays.toString(c));
        }
        QELTileId id = QELCoordinates.nativeTileId(13, 126.978, 37.566);
        check(id != null && id.level == 13 && id.x == 6985 && id.y == 3172, "tile id at level 13 of the test point " + id);
    }

    // The address of the service comes from the server setting, over https.
    private static void geocodingAddress() {
        check(NativeHelper.setGeocodingServer("127.0.0.1", 1), "geocoding server set");
        check("https://127.0.0.1:1/zarnv20/geo/reversegeocoding".equals(
                  QELCoordinates.nativeGetVexReverseGeocodingURI()), "geocoding address "
              + QELCoordinates.nativeGetVexReverseGeocodingURI());
        check(QELCoordinates.nativeConvertGpsToAddressAt(127.0, 37.5, true) == null, "no address from a closed port");
        check(NativeHelper.setGeocodingServer("::1", 8443), "IPv6 geocoding server");
        check("https://[::1]:8443/zarnv20/geo/reversegeocoding".equals(
                  QELCoordinates.nativeGetVexReverseGeocodingURI()), "IPv6 geocoding address");
        check(!NativeHelper.setGeocodingServer("evil.example/x?", 443), "a host with a path is refused");
    }

    private static void tileLoader(PackageServer server) throws Exception {
        // A loaded tile reaches Java as a direct buffer over the tile's bytes; the level is cut to 8 bits.
        final List<String> events = new CopyOnWriteArrayList<>();
        final AtomicReference<QELTileData> kept = new AtomicReference<>();
        final CountDownLatch arrived = new CountDownLatch(1);
        QELTileLoader loader = new QELTileLoader(3, 256 + 13, 1, 2, false, 0, new QELTileLoader.Listener() {
            public void onTileLoaded(QELTileLoader l, QELTileData tile) {
                events.add("loaded@" + Thread.currentThread().getName());
                kept.set(tile);
                arrived.countDown();
            }
            public void onTileError(QELTileLoader l, int code) {
                events.add("error " + code);
                arrived.countDown();
            }
        });
        check(loader.load(), "load");
        check(!loader.load(), "a second load is refused");
        check(arrived.await(20, TimeUnit.SECONDS), "tile arrived");
        QELTileData tile = kept.get();
        check(tile != null && events.size() == 1 && !events.get(0).endsWith("@main"),
              "one success on the streaming thread " + events);
        if (tile != null) {
            ByteBuffer buffer = tile.getBuffer();
            check(buffer != null && buffer.isDirect() && buffer.capacity() == TILE.length, "buffer capacity");
            byte[] bytes = new byte[TILE.length];
            if (buffer != null) buffer.get(bytes);
            check(Arrays.equals(bytes, TILE), "buffer bytes " + Arrays.toString(bytes));
            ByteBuffer again = tile.getBuffer();
            check(again != null && again != buffer && again.get(5) == TILE[5], "a new buffer over the same bytes");
            tile.destroy();
            check(!tile.hasNativeData() && tile.getBuffer() == null, "no buffer after destroy");
            tile.destroy();
        }
        loader.destroy();
        loader.destroy();

        // A missing tile fails with its code; a throwing listener leaves nothing pending.
        final CountDownLatch failed = new CountDownLatch(1);
        final List<Integer> codes = new CopyOnWriteArrayList<>();
        QELTileLoader missing = new QELTileLoader(3, 13, 5, 5, false, 0, new QELTileLoader.Listener() {
            public void onTileLoaded(QELTileLoader l, QELTileData t) { t.destroy(); }
            public void onTileError(QELTileLoader l, int code) {
                codes.add(code);
                failed.countDown();
                throw new IllegalStateException("listener failure");
            }
        });
        check(missing.load(), "load of a missing tile");
        check(failed.await(20, TimeUnit.SECONDS) && codes.equals(List.of(2)), "missing tile error " + codes);
        missing.destroy();

        // Destroyed while the server still holds the answer: no callback follows.
        final List<String> late = new CopyOnWriteArrayList<>();
        QELTileLoader slow = new QELTileLoader(3, 13, 1, 3, false, 0, recording(late, null));
        check(slow.load(), "load of the slow tile");
        Thread.sleep(200);
        slow.destroy();
        Thread.sleep(2500);
        check(late.isEmpty(), "no callback after destroy " + late);
    }

    private static void fill(Bitmap bitmap, int r, int g, int b) {
        byte[] px = bitmap.getPixels();
        for (int i = 0; i + 3 < px.length; i += 4) {
            px[i] = (byte) r;
            px[i + 1] = (byte) g;
            px[i + 2] = (byte) b;
            px[i + 3] = (byte) 255;
        }
    }

    // RGBA of the frame at a screen pixel (origin at the top left).
    private static int pixel(ExecutorService glThread, int x, int y) throws Exception {
        return glThread.submit(() -> NativeHelper.readPixel(x, HEIGHT - 1 - y)).get();
    }

    private static boolean near(int rgba, int r, int g, int b) {
        return Math.abs(((rgba >>> 24) & 0xff) - r) <= 8 && Math.abs(((rgba >>> 16) & 0xff) - g) <= 8
            && Math.abs(((rgba >>> 8) & 0xff) - b) <= 8;
    }

    private static void screenOverlay(MapEngine map, MapRenderer renderer, ExecutorService glThread) throws Exception {
        ScreenEngine screen = new ScreenEngine();
        // 100 x 50: red left half, blue right half, a green band over the top ten rows.
        Bitmap picture = new Bitmap(100, 50, false);
        byte[] px = picture.getPixels();
        check(picture.getRowBytes() == 400 && px.length == 20000, "100 x 50 RGBA bitmap: stride 400, 20000 bytes");
        for (int y = 0; y < 50; ++y) {
            for (int x = 0; x < 100; ++x) {
                int i = y * 400 + x * 4;
                boolean band = y < 10;
                px[i] = (byte) (!band && x < 50 ? 255 : 0);
                px[i + 1] = (byte) (band ? 255 : 0);
                px[i + 2] = (byte) (!band && x >= 50 ? 255 : 0);
                px[i + 3] = (byte) 255;
            }
        }
        screen.nativeAdd(map, 1, 20, 30, 100, 50, picture);
        Bitmap rgb565 = new Bitmap(20, 20, true, Bitmap.ANDROID_BITMAP_FORMAT_RGB_565);
        screen.nativeAdd(map, 2, 150, 10, 20, 20, rgb565);
        Bitmap yellow = new Bitmap(20, 20, true);
        fill(yellow, 255, 255, 0);
        screen.nativeAdd(map, 3, 65536 + 150, 100, 20, 20, yellow);
        // No item 9: the image is freed once, by the overlay.
        screen.nativeUpdate(map, 9, yellow);
        screen.nativeAdd(map, 4, 0, 0, 10, 10, null);
        glThread.submit(renderer::nativeRenderScene).get();

        int background = pixel(glThread, 195, 145);
        check(near(pixel(glThread, 30, 55), 255, 0, 0), "left half red at its rectangle");
        check(near(pixel(glThread, 110, 55), 0, 0, 255), "right half blue");
        check(near(pixel(glThread, 70, 34), 0, 255, 0), "green band on the top rows");
        check(near(pixel(glThread, 70, 78), 0, 0, 255) && near(pixel(glThread, 21, 31), 0, 255, 0),
              "the corners of the rectangle");
        check(pixel(glThread, 10, 55) == background && pixel(glThread, 125, 55) == background,
              "nothing beside the rectangle");
        check(pixel(glThread, 160, 20) == background, "an RGB_565 bitmap adds nothing");
        check(near(pixel(glThread, 160, 110), 255, 255, 0), "x 65686 places the item at x 150");

        Bitmap white = new Bitmap(100, 50, true);
        fill(white, 255, 255, 255);
        screen.nativeUpdate(map, 1, white);
        screen.nativeUpdate(map, 3, 150, 60, 20, 20);
        glThread.submit(renderer::nativeRenderScene).get();
        check(near(pixel(glThread, 30, 55), 255, 255, 255), "the item shows its new bitmap");
        check(near(pixel(glThread, 160, 70), 255, 255, 0) && pixel(glThread, 160, 110) == background,
              "the item moved");
        screen.nativeSetVisible(map, 1, false);
        screen.nativeSetTouchable(map, 3, true);
        glThread.submit(renderer::nativeRenderScene).get();
        check(pixel(glThread, 30, 55) == background, "a hidden item is not drawn");
        screen.nativeRemove(map, 3);
        screen.nativeRemoveAll(map);
        glThread.submit(renderer::nativeRenderScene).get();
        check(pixel(glThread, 160, 70) == background, "removed items are gone");
    }

    // Records with missing members are ignored; complete ones are taken.
    private static void debugOverlay(MapEngine map, MapRenderer renderer, ExecutorService glThread) throws Exception {
        QELMMRenderer mm = new QELMMRenderer(map);
        mm.setDrawMMStatus(true);
        QELMMRenderer.MMR_Point a = new QELMMRenderer.MMR_Point();
        QELMMRenderer.MMR_Point b = new QELMMRenderer.MMR_Point();
        a.pos = new QELMapPoint(127.0, 37.5);
        a.valid = true;
        mm.addMMData(a, b);
        b.pos = new QELMapPoint(127.001, 37.501);
        b.radius = 5;
        mm.addMMData(a, b);
        mm.addMMData(null, b);

        QELMMRenderer.MMR_Network network = new QELMMRenderer.MMR_Network();
        network.id = 1;
        mm.addNetworkData(network);
        network.extent = new QELMMRenderer.LonLatBounds(new QELMapPoint(127.01, 37.51), new QELMapPoint(127.0, 37.5));
        QELMMRenderer.MMR_Link link = new QELMMRenderer.MMR_Link();
        link.id = 7;
        link.extent = new QELMMRenderer.LonLatBounds(new QELMapPoint(127.0, 37.5), null);
        QELMMRenderer.MMR_Link good = new QELMMRenderer.MMR_Link();
        good.id = 8;
        good.extent = network.extent;
        good.vertices = new ArrayList<>(Arrays.asList(new QELMapPoint(127.0, 37.5), null,
                                                      new QELMapPoint(127.01, 37.51)));
        QELMMRenderer.MMR_Link noVertices = new QELMMRenderer.MMR_Link();
        noVertices.extent = network.extent;
        network.links = new ArrayList<>(Arrays.asList(link, null, good, noVertices));
        mm.addNetworkData(network);
        network.links = null;
        network.id = 2;
        mm.addNetworkData(network);
        mm.updateLinkColor(1, 8, 2);
        mm.updateLinkColor(1, 99, 2);

        QELMMRenderer.MMR_Rect rect = new QELMMRenderer.MMR_Rect();
        mm.addRectData(rect);
        rect.rect = new QELMMRenderer.LonLatBounds(null, new QELMapPoint(127.0, 37.5));
        mm.addRectData(rect);
        rect.rect = network.extent;
        rect.valid = true;
        mm.addRectData(rect);
        check(glThread.submit(renderer::nativeRenderScene).get(), "a frame with the debug overlay");
        mm.removeNetworkData(1);
        mm.clearRectData();
        mm.clearMMData();
        mm.setDrawMMStatus(false);
    }

    private static void deleteTree(Path dir) {
        try (Stream<Path> files = Files.walk(dir)) {
            files.sorted((x, y) -> y.getNameCount() - x.getNameCount()).map(Path::toFile).forEach(File::delete);
        } catch (Exception ignored) {
            // best effort
        }
    }
}
