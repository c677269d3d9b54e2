// One drawable part of a 3D model: its own vertex arrays (one vertex per face
// corner), three indices per triangle, its bounds and its material, and the
// GL buffers made from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "MapEngine/Marker/Material.h"

namespace qel {

class OBJModelShader;
class ViewContext;
struct OBJVertex;

class Mesh {
 public:
  Mesh(std::string name, std::string materialName, const std::vector<OBJVertex>& vertices,
       const std::vector<uint32_t>& indices);
  // Releases the GL objects when prepared (GL thread).
  virtual ~Mesh();
  // A copy owns no GL object (it is prepared anew); a move takes them along.
  Mesh(const Mesh& other);
  Mesh& operator=(const Mesh& other) = delete;
  Mesh(Mesh&& other) noexcept;
  Mesh& operator=(Mesh&& other) = delete;

  // Uploads the arrays and the material's diffuse map. The indices go up as
  // 32-bit values where GL takes them (GL_OES_element_index_uint), else as
  // 16-bit values when every index fits; a mesh too large for 16-bit indices
  // is then not drawn (logged).
  void prepare();
  void prepare(bool uintIndices);
  void draw(ViewContext* view, OBJModelShader& program, uint32_t fallbackTexture);
  void releaseGL();
  // Binds the four buffers and points the program's attributes at them.
  void bindBuffers(OBJModelShader& program);
  bool isReady();
  // The element type of the uploaded indices (GL_UNSIGNED_INT or
  // GL_UNSIGNED_SHORT), 0 when the mesh cannot be drawn.
  uint32_t getIndexType() const { return indexType; }

  std::string name;
  std::string materialName;
  std::array<float, 3> boundsMin;
  std::array<float, 3> boundsMax;
  Material material;
  std::vector<uint32_t> indices;
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<float> texCoords;
  bool useDefaultColors = true;
  bool useBuffers = true;
  uint32_t indexCount = 0;
  uint32_t indexBuffer = 0;
  uint32_t positionBuffer = 0;
  uint32_t texCoordBuffer = 0;
  uint32_t normalBuffer = 0;
  bool prepared = false;

 private:
  uint32_t indexType = 0;
  std::vector<uint16_t> shortIndices;  // the 16-bit form for drawing from memory
};

// Whether the current GL context takes 32-bit element indices.
bool glSupportsUintIndices();

}  // namespace qel
