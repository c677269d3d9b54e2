/*
 * Draws a road strip whose dash pattern comes from a texture repeated along its length. The vertex
 * stage widens the strip along its normals and scales the length coordinate, and the fragment
 * stage wraps that coordinate into one pattern period. load must fill the locations before use or
 * the pointer setter run.
 */
#include "MapEngine/Resource/DashLineShader.h"

#include <string>

namespace qel {

namespace {
// A normal of (0, 1) with u_linewidth 3 moves the vertex 3 units in y. The normal's length scales
// the width too, so it need not be a unit vector.
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "uniform float u_linewidth;\n"
                            "uniform float u_texelFrequency;\n"
                            "uniform float u_texelCorrection;\n"
                            "attribute vec2 a_position;\n"
                            "attribute vec2 a_normal;\n"
                            "attribute vec2 a_texCoord;\n"
                            "varying vec2 v_texCoord;\n"
                            "void main() {\n"
                            "  v_texCoord = vec2(a_texCoord.x, -(u_texelCorrection + a_texCoord.y * u_texelFrequency));\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position + a_normal * u_linewidth, 0.0, 1.0);\n"
                            "}\n";
// mod does the repeating, so the texture's own wrap mode need not. With correction 0.25, frequency
// 0.5 and a_texCoord.y 10, the coordinate is -5.25, and mod brings it to 0.75.
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform sampler2D u_texture;\n"
                              "varying vec2 v_texCoord;\n"
                              "void main() {\n"
                              "  vec4 c = texture2D(u_texture, vec2(v_texCoord.x, mod(v_texCoord.y, 1.0)));\n"
                              "  gl_FragColor = c * c.a;\n"
                              "}\n";
}  // namespace

DashLineShader::DashLineShader() : ColorShader("DashLineShader") {}

bool DashLineShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindNormalLocation();
  bindTexCoordLocation();
  bindLinewidthLocation();
  bindTexelFrequencyLocation();
  bindMvpLocation();
  bindTextureLocation();
  bindTexelCorrectionLocation();
  return program != 0;
}

void DashLineShader::setTexCoordPointer(const void* p, int n) {
  setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false);
}

// The base call comes first because the sampler uniform is written to the current program.
void DashLineShader::use() {
  QELShader::use();
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
}

}  // namespace qel
