/*
 * Turns a line object into a drawable triangle strip with a third vertex stream for the dash
 * pattern. The constructor moves the vertices out of the line but keeps the line for its style.
 * upload() adds the pattern buffer to those of the base class, and draw() then uses either the
 * buffers or the arrays in memory.
 */
#include "MapEngine/ServiceLayer/DashLineVertexData.h"

#include "MapEngine/Resource/DashLineShader.h"
#include "MapEngine/Resource/GlCapability.h"

namespace qel {

// The cast keeps a minus sign out of the key: -1 becomes 4294967295.
std::string DashLineVertexData::patternKey(int32_t styleId) {
  return kPatternKeyPrefix + std::to_string(static_cast<uint32_t>(styleId));
}

DashLineVertexData::DashLineVertexData(std::unique_ptr<LineObjectData> from) : line(std::move(from)) {
  // The accessors dereference line unchecked, so it must never be null.
  if (!line) line = std::make_unique<LineObjectData>(nullptr);
  const LineStyle* dashStyle = line->getLineStyle().get();
  if (dashStyle) {
    textureKey = patternKey(dashStyle->id);
    patternImageName = dashStyle->patternImageName;
    patternImageCode = dashStyle->patternImageCode;
  }
  setPositions2D(std::move(line->positions));
  // Extrusions travel in the base's texture coordinate slot; draw() binds them as normals.
  setTexCoords(std::move(line->extrusions));
  patternCoords = std::move(line->texCoordsF);
  line->positions.clear();
  line->extrusions.clear();
  line->texCoordsF.clear();
}

DashLineVertexData::~DashLineVertexData() { deleteBuffer(patternCoordBuffer); }

void DashLineVertexData::upload() {
  VertexData::upload();
  if (getGlCapability().useVertexBuffers && patternCoordBuffer == 0 && !patternCoords.empty()) {
    createBuffer(patternCoordBuffer, patternCoords);
  }
}

void DashLineVertexData::draw(DashLineShader& shader, float unitsPerPixel) {
  const LineStyle* dashStyle = lineStyle();
  if (!dashStyle || vertexCount < 2) return;
  // Half the full width in map units: width 4, outline 1 and 2 units per pixel give 6.
  glUniform1f(shader.linewidthLocation, (dashStyle->width + 2.0f * dashStyle->outlineWidth) * unitsPerPixel * 0.5f);
  if (positionBuffer != 0) {
    if (texCoordBuffer == 0 || patternCoordBuffer == 0) return;
    glBindBuffer(GL_ARRAY_BUFFER, positionBuffer);
    shader.setPositionPointer(nullptr, 2);
    glBindBuffer(GL_ARRAY_BUFFER, texCoordBuffer);
    shader.setNormalPointer(nullptr, 2);
    glBindBuffer(GL_ARRAY_BUFFER, patternCoordBuffer);
    shader.setTexCoordPointer(nullptr, 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertexCount - 1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  } else {
    if (positions2D.size() < static_cast<size_t>(vertexCount) || texCoords.size() < positions2D.size() ||
        patternCoords.size() < positions2D.size())
      return;
    // With a buffer still bound, GL would read these pointers as offsets into it.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    shader.setPositionPointer(positions2D.data(), 2);
    shader.setNormalPointer(texCoords.data(), 2);
    shader.setTexCoordPointer(patternCoords.data(), 2);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, vertexCount - 1);
  }
}

}  // namespace qel
