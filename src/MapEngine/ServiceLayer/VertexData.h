// Vertex and index arrays of one drawable piece of map geometry: filled on a
// worker thread, moved into GL buffer objects on the GL thread (or kept in
// client memory where buffer objects are not used).
#pragma once

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "qel/Color.h"
#include "qel/Vector2.h"
#include "base/math/Vector3.h"

namespace qel {

struct STYLE_INFO;

class VertexData {
 public:
  VertexData() = default;
  virtual ~VertexData();
  VertexData(const VertexData&) = delete;
  VertexData& operator=(const VertexData&) = delete;

  virtual void upload();
  virtual void setPositions3D(std::vector<Vector3<float>>&& array);
  virtual void setPositions3D(const Vector3<float>* pointer, int count);
  virtual void setPositions2D(std::vector<Vector2<float>>&& array);
  virtual void setPositions2D(const Vector2<float>* pointer, int count);
  virtual void setTexCoords(std::vector<Vector2<float>>&& array);
  virtual void setTexCoords(const Vector2<float>* pointer, int count);
  virtual void setIndices(std::vector<uint16_t>&& array);
  virtual void setIndices(const uint16_t* pointer, int count);
  virtual void setColors(std::vector<Color<unsigned char>>&& array);
  virtual void setColors(const Color<unsigned char>* pointer, int count);
  virtual void setSecondIndices(std::vector<uint16_t>&& array);
  virtual void setSecondIndices(const uint16_t* pointer, int count);
  virtual void setSecondColors(std::vector<Color<unsigned char>>&& array);
  virtual void setSecondColors(const Color<unsigned char>* pointer, int count);
  virtual void setStyle(std::shared_ptr<const STYLE_INFO>&& newStyle);
  virtual std::shared_ptr<const STYLE_INFO> getStyle() const;

  // The wall-pattern arrays of building geometry: per vertex the pattern
  // coordinates and weight (three floats) and the pattern cell's origin (two
  // floats), as buffers once uploaded and as client arrays before.
  struct PatternArrays {
    GLuint texCoordBuffer = 0;
    GLuint rangeBuffer = 0;
    const void* texCoords = nullptr;
    const void* ranges = nullptr;
  };
  // False for geometry without a wall pattern.
  virtual bool getPatternArrays(PatternArrays& arrays) const;

  GLuint positionBuffer = 0;
  GLuint texCoordBuffer = 0;
  GLuint indexBuffer = 0;
  GLuint secondIndexBuffer = 0;
  GLuint colorBuffer = 0;
  GLuint secondColorBuffer = 0;
  std::vector<Vector3<float>> positions3D;
  std::vector<Vector2<float>> positions2D;
  std::vector<Vector2<float>> texCoords;
  std::vector<uint16_t> indices;
  std::vector<Color<unsigned char>> colors;
  std::vector<uint16_t> secondIndices;
  std::vector<Color<unsigned char>> secondColors;
  int32_t vertexCount = 0;
  int32_t indexCount = 0;
  int32_t secondIndexCount = 0;
  // A batch whose vertices all share one colour keeps that colour instead of a
  // colour array (drawn as a constant attribute); likewise for the second colours.
  bool hasUniformColor = false;
  Color<unsigned char> uniformColor;
  bool hasUniformSecondColor = false;
  Color<unsigned char> uniformSecondColor;

 protected:
  // Creates a static buffer from the array when the name is 0 and the array
  // holds data, then frees the array's storage.
  template <typename T>
  static void createBuffer(GLuint& buffer, std::vector<T>& array);
  static void deleteBuffer(GLuint& buffer);

  std::shared_ptr<const STYLE_INFO> style;
};

template <typename T>
void VertexData::createBuffer(GLuint& buffer, std::vector<T>& array) {
  if (buffer != 0 || array.empty()) return;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(array.size() * sizeof(T)), array.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  std::vector<T>().swap(array);
}

}  // namespace qel
