/*
 * Draws 3D positions in a fixed opaque blue, so a mesh can be shown with nothing but its positions
 * and the matrix.
 */
#include "MapEngine/Resource/Color3DShader.h"

#include <string>

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec3 a_position;\n"
                            "void main() {\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 1.0);\n"
                            "}\n";
// Alpha is 1, so this colour is already in premultiplied form and matches the output of the other
// shaders here.
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "void main() {\n"
                              "  gl_FragColor = vec4(0.0, 0.0, 1.0, 1.0);\n"
                              "}\n";
}  // namespace

Color3DShader::Color3DShader() : QELShader("Color3DShader") {}

bool Color3DShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindMvpLocation();
  return program != 0;
}

void Color3DShader::setPositionPointer(const void* p, int n) {
  setAttribPointer(positionLocation, p, n, GL_FLOAT, false);
}

// Enables the position array along with the program, so a caller has only to set the pointer and
// the matrix before drawing.
void Color3DShader::use() {
  QELShader::use();
  enablePositionArray();
}

}  // namespace qel
