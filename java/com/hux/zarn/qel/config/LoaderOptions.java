package com.hux.zarn.qel.config;

/** What a configuration load downloads, where it stores it and how it checks TLS peers. */
public class LoaderOptions {
    public String configUrl;
    public String baseUrlPrefix;
    public String caCertFile;
    public String rootDir;
    public String dataDir;
    public String cacheDir;
    public String fullMapDir;
    public String landmarkFile;
    /** Null: derived from configUrl by createIdentifier. */
    public String identifier;
    // TLS peers and host names are checked unless the application turns it off.
    public boolean sslVerifyPeer = true;
    public boolean sslVerifyHost = true;
    public int resourceVersion;
    public int flags;

    /** A nine-digit identifier derived from the configuration URL. */
    public static String createIdentifier(String configUrl) {
        int h = configUrl == null ? 0 : configUrl.hashCode();
        return String.format("%09d", (h & 0x7fffffff) % 1000000000);
    }
}
