/*
 * Transforms bare positions and paints them a constant red, for passes where the depth matters and
 * the colour does not. After load, use selects the program and enables the position array;
 * bindDepthOnlyPositions then points that array at a buffer object or at client memory.
 * unbindArrayBuffer clears the buffer binding afterwards.
 */
#include "MapEngine/Resource/DepthOnlyShader.h"

#include <string>

#include "MapEngine/Resource/GlCapability.h"
#include "MapEngine/ServiceLayer/VertexData.h"

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec3 a_position;\n"
                            "void main() {\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 1.0);\n"
                            "}\n";
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "void main() {\n"
                              "  gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
                              "}\n";
}  // namespace

DepthOnlyShader::DepthOnlyShader() : QELShader("DepthOnlyShader") {}

bool DepthOnlyShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindMvpLocation();
  return program != 0;
}

void DepthOnlyShader::setPositionPointer(const void* pointer, int components) {
  setAttribPointer(positionLocation, pointer, components, GL_FLOAT, false);
}

void DepthOnlyShader::use() {
  QELShader::use();
  enablePositionArray();
}

// With a buffer bound, GL reads the pointer as a byte offset, so nullptr means its start.
void bindDepthOnlyPositions(DepthOnlyShader& shader, const VertexData& vertexData) {
  if (getGlCapability().useVertexBuffers) {
    glBindBuffer(GL_ARRAY_BUFFER, vertexData.positionBuffer);
    shader.setPositionPointer(nullptr, 3);
  } else {
    // This is a real address, so no array buffer may be bound, and positions3D must stay unchanged
    // until the draw call has read it.
    shader.setPositionPointer(vertexData.positions3D.data(), 3);
  }
}

void unbindArrayBuffer() { glBindBuffer(GL_ARRAY_BUFFER, 0); }

}  // namespace qel
