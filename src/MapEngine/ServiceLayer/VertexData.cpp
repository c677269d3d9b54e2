/*
 * Fills the geometry arrays through setters that either take over a vector or copy from a pointer,
 * and records element counts beside them. upload() then hands the arrays to GL buffers and empties
 * them, so drawing has to rely on vertexCount, indexCount and secondIndexCount, not on the vector
 * sizes. The buffers belong to the object and are deleted with it.
 */
#include "MapEngine/ServiceLayer/VertexData.h"

#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/Resource/GlCapability.h"

namespace qel {

namespace {
// A null pointer or a count of zero or less empties the array, so setters that read its size
// afterwards record 0.
template <typename T>
void assignCopy(std::vector<T>& array, const T* pointer, int count) {
  if (pointer == nullptr || count <= 0) {
    array.clear();
    return;
  }
  array.assign(pointer, pointer + count);
}
}  // namespace

// Once upload() has created buffers, destruction must happen where the GL context is current.
VertexData::~VertexData() {
  deleteBuffer(positionBuffer);
  deleteBuffer(texCoordBuffer);
  deleteBuffer(indexBuffer);
  deleteBuffer(secondIndexBuffer);
  deleteBuffer(colorBuffer);
  deleteBuffer(secondColorBuffer);
}

void VertexData::deleteBuffer(GLuint& buffer) {
  if (buffer != 0) glDeleteBuffers(1, &buffer);
  buffer = 0;
}

void VertexData::upload() {
  if (!getGlCapability().useVertexBuffers) return;
  // Both position forms share one buffer. If both hold data, the 3D array is uploaded and the 2D
  // array stays in client memory.
  if (positionBuffer == 0 && !positions3D.empty()) {
    createBuffer(positionBuffer, positions3D);
  } else if (positionBuffer == 0 && !positions2D.empty()) {
    createBuffer(positionBuffer, positions2D);
  }
  // Index data can go through GL_ARRAY_BUFFER as well, since GLES2 does not tie a buffer object to
  // the target it was filled through.
  createBuffer(indexBuffer, indices);
  createBuffer(texCoordBuffer, texCoords);
  createBuffer(colorBuffer, colors);
  createBuffer(secondIndexBuffer, secondIndices);
  createBuffer(secondColorBuffer, secondColors);
}

void VertexData::setPositions3D(std::vector<Vector3<float>>&& array) {
  positions3D = std::move(array);
  // Read from the member because the argument has been moved from. The 2D setters write the same
  // count, so the latest position call decides it.
  vertexCount = static_cast<int32_t>(positions3D.size());
}
void VertexData::setPositions3D(const Vector3<float>* pointer, int count) {
  assignCopy(positions3D, pointer, count);
  vertexCount = static_cast<int32_t>(positions3D.size());
}
void VertexData::setPositions2D(std::vector<Vector2<float>>&& array) {
  positions2D = std::move(array);
  vertexCount = static_cast<int32_t>(positions2D.size());
}
void VertexData::setPositions2D(const Vector2<float>* pointer, int count) {
  assignCopy(positions2D, pointer, count);
  vertexCount = static_cast<int32_t>(positions2D.size());
}
void VertexData::setTexCoords(std::vector<Vector2<float>>&& array) { texCoords = std::move(array); }
void VertexData::setTexCoords(const Vector2<float>* pointer, int count) { assignCopy(texCoords, pointer, count); }
void VertexData::setIndices(std::vector<uint16_t>&& array) {
  indices = std::move(array);
  indexCount = static_cast<int32_t>(indices.size());
}
void VertexData::setIndices(const uint16_t* pointer, int count) {
  assignCopy(indices, pointer, count);
  indexCount = static_cast<int32_t>(indices.size());
}
void VertexData::setColors(std::vector<Color<unsigned char>>&& array) { colors = std::move(array); }
void VertexData::setColors(const Color<unsigned char>* pointer, int count) { assignCopy(colors, pointer, count); }
void VertexData::setSecondIndices(std::vector<uint16_t>&& array) {
  secondIndices = std::move(array);
  secondIndexCount = static_cast<int32_t>(secondIndices.size());
}
void VertexData::setSecondIndices(const uint16_t* pointer, int count) {
  assignCopy(secondIndices, pointer, count);
  secondIndexCount = static_cast<int32_t>(secondIndices.size());
}
void VertexData::setSecondColors(std::vector<Color<unsigned char>>&& array) { secondColors = std::move(array); }
void VertexData::setSecondColors(const Color<unsigned char>* pointer, int count) {
  assignCopy(secondColors, pointer, count);
}

void VertexData::setStyle(std::shared_ptr<const STYLE_INFO>&& newStyle) { style = std::move(newStyle); }
std::shared_ptr<const STYLE_INFO> VertexData::getStyle() const { return style; }

bool VertexData::getPatternArrays(PatternArrays& /*arrays*/) const { return false; }

}  // namespace qel
