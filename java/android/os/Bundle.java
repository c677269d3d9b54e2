package android.os;

import java.util.LinkedHashMap;
import java.util.Map;

/** Desktop stand-in for the Android key-value bundle; keeps insertion order. */
public class Bundle {
    private final Map<String, Object> mValues = new LinkedHashMap<>();

    public Bundle() {}

    public synchronized void putBoolean(String key, boolean value) { mValues.put(key, value); }
    public synchronized void putDouble(String key, double value) { mValues.put(key, value); }
    public synchronized void putInt(String key, int value) { mValues.put(key, value); }
    public synchronized void putString(String key, String value) { mValues.put(key, value); }

    public synchronized Object get(String key) { return mValues.get(key); }
    public synchronized boolean containsKey(String key) { return mValues.containsKey(key); }
    public synchronized java.util.List<String> keys() { return new java.util.ArrayList<>(mValues.keySet()); }
    public synchronized int size() { return mValues.size(); }

    @Override
    public synchronized String toString() { return "Bundle" + mValues; }
}
