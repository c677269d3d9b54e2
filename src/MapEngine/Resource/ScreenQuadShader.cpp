/*
 * Draws a texture over quads whose positions are already in clip space. load() builds the program
 * and looks up its locations; use() then puts the sampler on unit 0. u_offsetScale isn't set here,
 * and GL starts it at zero, which makes the whole quad sample one point, so the caller has to
 * supply it.
 */
#include "MapEngine/Resource/ScreenQuadShader.h"

#include <string>

namespace qel {

namespace {
// With offset (0.25, 0.5) and scale (0.5, 0.5), coordinate (1, 1) samples at (0.75, 1.0). As w is
// 1, x and y from -1 to 1 span the viewport.
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform vec4 u_offsetScale;\n"
                            "attribute vec3 a_position;\n"
                            "attribute vec2 a_texCoord;\n"
                            "varying vec2 v_texCoord;\n"
                            "void main() {\n"
                            "  v_texCoord = u_offsetScale.xy + a_texCoord * u_offsetScale.zw;\n"
                            "  gl_Position = vec4(a_position, 1.0);\n"
                            "}\n";
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform sampler2D u_texture;\n"
                              "varying vec2 v_texCoord;\n"
                              "void main() {\n"
                              "  gl_FragColor = texture2D(u_texture, v_texCoord);\n"
                              "}\n";
}  // namespace

ScreenQuadShader::ScreenQuadShader() : QELShader("ScreenQuadShader") {}

// The program has no matrix, so no MVP look-up.
bool ScreenQuadShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindTexCoordLocation();
  bindTextureLocation();
  bindOffsetScaleLocation();
  return program != 0;
}

void ScreenQuadShader::setPositionPointer(const void* p, int n) {
  setAttribPointer(positionLocation, p, n, GL_FLOAT, false);
}
void ScreenQuadShader::setTexCoordPointer(const void* p, int n) {
  setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false);
}

void ScreenQuadShader::use() {
  // glUniform1i writes to the current program, so the base call comes first.
  QELShader::use();
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
}

}  // namespace qel
