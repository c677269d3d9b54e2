package qeltest;

import com.sun.net.httpserver.HttpServer;
import java.io.IOException;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.nio.charset.StandardCharsets;
import java.util.HashMap;
import java.util.Map;

/** A configuration package served on 127.0.0.1 at an ephemeral port. */
final class PackageServer implements AutoCloseable {
    static final String ICON_BYTES = "0123456789abcdef0123456789abcdef";

    private final HttpServer mServer;
    private final Map<String, byte[]> mBodies = new HashMap<>();
    /** Tiles by the end of their path ("13/1/2.tile"), and how long each takes. */
    private final Map<String, byte[]> mTiles = new HashMap<>();
    private final Map<String, Integer> mTileDelays = new HashMap<>();
    private final Map<String, Integer> mTileHits = new HashMap<>();

    PackageServer() throws IOException {
        mServer = HttpServer.create(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 0);
        mServer.setExecutor(java.util.concurrent.Executors.newFixedThreadPool(4));
        String doc = url("/doc/");
        String pkg = url("/pkg/");
        put("/cfg/application.conf.12",
            "{\"id\":\"app\",\"version\":\"12\",\"properties\":{\"defaultStyle\":\"day:map\"},"
            + "\"layers\":[{\"id\":3,\"version\":\"20\",\"uri\":\"" + doc + "layer3\"}],"
            + "\"styles\":[{\"id\":\"s0\",\"code\":\"day\",\"types\":[\"map\"],\"version\":\"1\",\"uri\":\""
            + doc + "style_day\"}],"
            + "\"resourcePackages\":[{\"id\":5,\"type\":\"Image\",\"version\":\"2\",\"uri\":\"" + doc
            + "res_icons\"}],"
            + "\"settings\":[{\"code\":\"MAP_LEVEL_CONFIG\",\"version\":\"1\",\"uri\":\"" + doc
            + "set_level\"}]}");
        put("/doc/layer3.20", "{\"id\":3,\"name\":\"road\",\"type\":\"Landscape\",\"map\":{\"version\":\"20\"},"
            + "\"properties\":{\"kind\":\"roads\"}}");
        put("/doc/style_day.1",
            "[{\"style\":\"day\",\"type\":\"map\",\"styles\":{\"3\":{\"2\":[{\"geometry\":{\"stroke-width\":\"3\"}}]}}}]");
        put("/doc/res_icons.2", "{\"id\":5,\"code\":\"ICONS\",\"contentType\":\"Image\",\"bundleType\":\"RawImageBundle\","
            + "\"version\":\"2\",\"bundleUri\":\"" + pkg + "icons.bin\",\"bundleSize\":" + ICON_BYTES.length()
            + ",\"resources\":[{\"code\":\"poi\",\"properties\":{\"offset\":4,\"size\":16,\"width\":2,\"height\":2}},"
            + "{\"code\":\"cafe\",\"properties\":{\"offset\":20,\"size\":8,\"width\":1,\"height\":2}}]}");
        StringBuilder levels = new StringBuilder();
        for (int l = 4; l <= 19; ++l) {
            if (levels.length() > 0) levels.append(',');
            levels.append("{\"view\":").append(l).append(",\"scale\":").append(Math.scalb(1000.0, 19 - l))
                  .append(",\"zoom\":").append(l).append('}');
        }
        put("/doc/set_level.1",
            "{\"body\":{\"minLevel\":4,\"maxLevel\":19,\"vector\":{\"levels\":[" + levels + "]}}}");
        put("/pkg/icons.bin", ICON_BYTES);
        // Answers only after two seconds: a load can be cancelled while it waits.
        mServer.createContext("/slow/", exchange -> {
            try {
                Thread.sleep(2000);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            exchange.sendResponseHeaders(404, -1);
            exchange.close();
        });
        mServer.createContext("/", exchange -> {
            byte[] body;
            String path = exchange.getRequestURI().getPath();
            int delay = 0;
            synchronized (mBodies) {
                body = mBodies.get(path);
                for (Map.Entry<String, byte[]> tile : mTiles.entrySet()) {
                    if (path.endsWith("/" + tile.getKey())) {
                        body = tile.getValue();
                        delay = mTileDelays.get(tile.getKey());
                        mTileHits.merge(tile.getKey(), 1, Integer::sum);
                    }
                }
            }
            if (delay > 0) {
                try {
                    Thread.sleep(delay);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            }
            if (body == null) {
                body = "missing".getBytes(StandardCharsets.UTF_8);
                exchange.sendResponseHeaders(404, body.length);
            } else {
                exchange.sendResponseHeaders(200, body.length);
            }
            try (OutputStream out = exchange.getResponseBody()) {
                out.write(body);
            }
        });
        mServer.start();
    }

    String url(String path) {
        return "http://127.0.0.1:" + mServer.getAddress().getPort() + path;
    }

    String configUrl() { return url("/cfg/application.conf.12"); }

    void putTile(String pathEnd, byte[] body, int delayMs) {
        synchronized (mBodies) {
            mTiles.put(pathEnd, body);
            mTileDelays.put(pathEnd, delayMs);
        }
    }

    int tileRequests(String pathEnd) {
        synchronized (mBodies) {
            Integer n = mTileHits.get(pathEnd);
            return n == null ? 0 : n;
        }
    }

    private void put(String path, String body) {
        synchronized (mBodies) {
            mBodies.put(path, body.getBytes(StandardCharsets.UTF_8));
        }
    }

    @Override
    public void close() { mServer.stop(0); }
}
