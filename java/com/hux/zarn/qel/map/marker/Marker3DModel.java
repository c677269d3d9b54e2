package com.hux.zarn.qel.map.marker;

/** The location marker's 3D model: an OBJ file and a texture for meshes without one. */
public class Marker3DModel {
    public String mPath;
    public String mTexturePath;

    public Marker3DModel(String path, String texturePath) {
        mPath = path;
        mTexturePath = texturePath;
    }
}
