// A 3D object read from a Wavefront OBJ file and its MTL libraries, drawn lit
// at a world position with a constant on-screen size (the own-location
// marker's model). Every face corner is its own vertex; faces are cut into
// triangles; a new mesh starts at each group or object and at each material
// change that follows geometry. Built, drawn and released on the GL thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "MapEngine/Marker/Material.h"
#include "MapEngine/Marker/Mesh.h"
#include "base/math/BoundingBox3.h"
#include "qel/QELObect3DInfo.h"

namespace qel {

class MapEngineContext;
class ViewContext;

// One face corner: position, normal, texture coordinate.
struct OBJVertex {
  float px = 0, py = 0, pz = 0;
  float nx = 0, ny = 0, nz = 0;
  float u = 0, v = 0;
};

// Work done by one read of a model file, for tests and benchmarks.
struct OBJReadCounts {
  size_t libraryReads = 0;  // material libraries opened
  size_t faceSteps = 0;     // corners and corner tests of the face cutter
};

// GL state that the model's draw changes, put back afterwards.
struct OBJModelGLState {
  void save();
  void restore();

  bool depthTest = false;
  bool cullFace = false;
  bool blend = false;
  int32_t frontFace = 0;
  int32_t cullFaceMode = 0;
  int32_t blendSrcAlpha = 0;
  int32_t blendDstAlpha = 0;
  bool saved = false;
};

class OBJModel {
 public:
  using Position = std::array<float, 3>;
  using TexCoord = std::array<float, 2>;

  // Reads the model file and uploads it (GL thread, context current). A file
  // that cannot be read gives a model without meshes, which draws nothing.
  OBJModel(MapEngineContext* engineContext, const QELObect3DInfo& info);
  // An empty model: nothing read, nothing uploaded.
  explicit OBJModel(MapEngineContext* engineContext);
  virtual ~OBJModel();
  OBJModel(const OBJModel&) = delete;
  OBJModel& operator=(const OBJModel&) = delete;

  // Drops every mesh's buffers and textures; the next draw makes them again.
  virtual void releaseGL();

  // True when anything was read. Files named inside it must lie in the
  // model's folder; names that leave it are refused (logged).
  bool readObj(const std::string& path);
  // The same, adding the work done to counts.
  bool readObj(const std::string& path, OBJReadCounts* counts);
  // Adds the library's materials (the first definition of a name wins).
  bool readMtl(const std::string& path);
  // The corners of an "f" record; empty when a corner names no position.
  static std::vector<OBJVertex> buildFaceVertices(const std::vector<Position>& positions,
                                                  const std::vector<TexCoord>& texCoords,
                                                  const std::vector<Position>& normals, const std::string& rest);
  // Three indices into the face per triangle, in ascending face order (the
  // face's winding); corners of zero area and reflex corners are not cut.
  // A convex face is fanned around its last corner; a face of more work
  // than kFaceCutBudget steps gives no triangles (logged). steps, when given,
  // grows by the work done.
  static std::vector<uint32_t> triangulateFace(const std::vector<OBJVertex>& face);
  static std::vector<uint32_t> triangulateFace(const std::vector<OBJVertex>& face, size_t* steps);
  static constexpr size_t kFaceCutBudget = size_t(1) << 22;
  // Work of the face cutter for a whole model file; the faces after it are
  // dropped (logged once).
  static constexpr size_t kModelCutBudget = size_t(1) << 25;

  bool draw(const std::shared_ptr<ViewContext>& view, double x, double y);
  bool draw(ViewContext* view, double x, double y);
  // The tap (pixels, y down) against the scaled, unrotated bounding box at
  // the position. Makes no GL call.
  bool hitTest(const std::shared_ptr<ViewContext>& view, double x, double y, int32_t screenX, int32_t screenY);
  bool hitTest(ViewContext* view, double x, double y, int32_t screenX, int32_t screenY);

  void loadFallbackTexture(const std::string& texturePath);
  void updateBounds();
  struct Scale {
    float withDensity = 0.0f;
    float withoutDensity = 0.0f;
    float inverse = 0.0f;
    uint32_t sizePx = 0;
  };
  Scale getScale(ViewContext* view) const;

  MapEngineContext* engineContext;
  std::vector<Mesh> meshes;
  std::vector<OBJVertex> allVertices;
  std::vector<uint32_t> allIndices;
  std::unordered_map<std::string, Material> materials;
  BoundingBox3 bounds;
  uint32_t fallbackTexture = 0;
  std::string directory;
  std::string path;
  uint32_t sizePx = 100;
  float rotation = 0.0f;
};

}  // namespace qel
