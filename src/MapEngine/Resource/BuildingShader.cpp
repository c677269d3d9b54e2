/*
 * Draws coloured 3D geometry whose alpha is scaled by one uniform for the whole draw. After load,
 * use() makes the program current and resets its state, bindVertexData points the attributes at
 * the mesh, and beginDraw and endDraw bracket the draw by switching the position and colour arrays
 * on and off. unbindVertexData then releases the array buffer.
 */
#include "MapEngine/Resource/BuildingShader.h"

#include <string>

#include "MapEngine/Resource/GlCapability.h"
#include "MapEngine/ServiceLayer/VertexData.h"

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec3 a_position;\n"
                            "attribute vec4 a_color;\n"
                            "varying vec4 v_color;\n"
                            "void main() {\n"
                            "  v_color = a_color;\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 1.0);\n"
                            "  gl_PointSize = 10.0;\n"
                            "}\n";
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform float u_alpha;\n"
                              "varying vec4 v_color;\n"
                              "void main() {\n"
                              "  float alpha = v_color.a * u_alpha;\n"
                              "  gl_FragColor = vec4(v_color.rgb * alpha, alpha);\n"
                              "}\n";
}  // namespace

BuildingShader::BuildingShader() : QELShader("BuildingShader") {}
BuildingShader::BuildingShader(const char* className) : QELShader(className) {}

bool BuildingShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindColorLocation();
  bindMvpLocation();
  bindAlphaLocation();
  return program != 0;
}

void BuildingShader::setPositionPointer(const void* p, int n) { setAttribPointer(positionLocation, p, n, GL_FLOAT, false); }
void BuildingShader::setColorPointer(const void* p, int n) { setAttribPointer(colorLocation, p, n, GL_FLOAT, false); }
// The true flag asks for normalised bytes, so 255 reaches a_color as 1.0 rather than 255.0.
void BuildingShader::setColorPointerUByte(const void* p, int n) {
  setAttribPointer(colorLocation, p, n, GL_UNSIGNED_BYTE, true);
}

void BuildingShader::use() {
  QELShader::use();
  // A linked program starts with its uniforms at zero, which would make everything transparent.
  // The call must follow the base use(), because glUniform acts on the current program.
  glUniform1f(alphaLocation, 1.0f);
  enablePositionArray();
  enableColorArray();
  glBindTexture(GL_TEXTURE_2D, 0);
}

void BuildingShader::bindVertexData(const VertexData& vertexData) {
  if (getGlCapability().useVertexBuffers) {
    glBindBuffer(GL_ARRAY_BUFFER, vertexData.positionBuffer);
    // With a buffer bound, the pointer argument is a byte offset into it, so nullptr means the
    // start. Each buffer must be bound just before its own pointer call, which is when GL records
    // it.
    setPositionPointer(nullptr, 3);
    glBindBuffer(GL_ARRAY_BUFFER, vertexData.colorBuffer);
    setColorPointerUByte(nullptr, 4);
  } else {
    setPositionPointer(vertexData.positions3D.data(), 3);
    setColorPointerUByte(vertexData.colors.data(), 4);
  }
}

// While a buffer stays bound, GL would read a later client array address as an offset, so the
// binding is cleared.
void BuildingShader::unbindVertexData() { glBindBuffer(GL_ARRAY_BUFFER, 0); }

void BuildingShader::beginDraw(ViewContext* /*viewContext*/, int mode) {
  drawMode = mode;
  enablePositionArray();
  enableColorArray();
}

void BuildingShader::endDraw() {
  disablePositionArray();
  disableColorArray();
}

}  // namespace qel
