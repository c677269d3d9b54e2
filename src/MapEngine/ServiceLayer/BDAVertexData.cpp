/*
 * Adds pattern coordinates and ranges to the base vertex arrays, copying them from the caller,
 * uploading them where vertex buffers are in use and handing out both buffer names and client
 * pointers.
 */
#include "MapEngine/ServiceLayer/BDAVertexData.h"

#include "MapEngine/Resource/GlCapability.h"

namespace qel {

BDAVertexData::~BDAVertexData() {
  deleteBuffer(patternTexCoordBuffer);
  deleteBuffer(patternRangeBuffer);
}

void BDAVertexData::upload() {
  VertexData::upload();
  if (!getGlCapability().useVertexBuffers) return;
  createBuffer(patternTexCoordBuffer, patternTexCoords);
  createBuffer(patternRangeBuffer, patternRanges);
}

// The pointers borrow from the vectors; a later assign or the object's end invalidates them.
bool BDAVertexData::getPatternArrays(PatternArrays& arrays) const {
  arrays.texCoordBuffer = patternTexCoordBuffer;
  arrays.rangeBuffer = patternRangeBuffer;
  arrays.texCoords = patternTexCoords.data();
  arrays.ranges = patternRanges.data();
  return true;
}

// Changes client memory alone; upload() carries the data into the buffer.
void BDAVertexData::assignPatternTexCoords(const Vector3<float>* pointer, int count) {
  if (pointer == nullptr || count <= 0) {
    patternTexCoords.clear();
    return;
  }
  patternTexCoords.assign(pointer, pointer + count);
}

void BDAVertexData::assignPatternRanges(const Vector2<float>* pointer, int count) {
  if (pointer == nullptr || count <= 0) {
    patternRanges.clear();
    return;
  }
  patternRanges.assign(pointer, pointer + count);
}

}  // namespace qel
