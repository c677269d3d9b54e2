/*
 * Draws a line widened in the vertex stage and coloured by a texture lookup. load builds the
 * program and then fetches its locations, the pointer setters feed the arrays, and use selects the
 * program with its sampler on texture unit 0. The caller sets the remaining uniforms after use.
 */
#include "MapEngine/Resource/RouteLineShader.h"

#include <string>

namespace qel {

namespace {
// Each vertex moves along its normal: position (10,0), normal (0,1) and width 4 give (10,4), and
// the opposite normal gives (10,-4). With u_useColorIndex 0 the row is a_texCoord.y, with 1 it is
// u_colorIndex.
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "uniform float u_linewidth;\n"
                            "uniform float u_height;\n"
                            "uniform float u_useColorIndex;\n"
                            "uniform float u_colorIndex;\n"
                            "attribute vec2 a_position;\n"
                            "attribute vec2 a_normal;\n"
                            "attribute vec2 a_texCoord;\n"
                            "varying vec2 v_texCoord;\n"
                            "void main() {\n"
                            "  v_texCoord = vec2(a_texCoord.x,\n"
                            "      (1.0 - u_useColorIndex) * a_texCoord.y + u_useColorIndex * u_colorIndex);\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position + a_normal * u_linewidth, u_height, 1.0);\n"
                            "}\n";
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform sampler2D u_texture;\n"
                              "varying vec2 v_texCoord;\n"
                              "void main() {\n"
                              "  gl_FragColor = texture2D(u_texture, v_texCoord);\n"
                              "}\n";
}  // namespace

RouteLineShader::RouteLineShader() : QELShader("RouteLineShader") {}

bool RouteLineShader::load(const char* prefix) {
  // The build comes first because the look-ups query its program; if it fails they give -1 and the
  // setters do nothing.
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindNormalLocation();
  bindTexCoordLocation();
  bindLinewidthLocation();
  bindUseColorIndexLocation();
  bindColorIndexLocation();
  bindHeightLocation();
  bindMvpLocation();
  bindTextureLocation();
  return program != 0;
}

void RouteLineShader::setPositionPointer(const void* p, int n) {
  setAttribPointer(positionLocation, p, n, GL_FLOAT, false);
}
void RouteLineShader::setTexCoordPointer(const void* p, int n) {
  setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false);
}

void RouteLineShader::use() {
  // The program must be current first, since glUniform1i writes to the current one.
  QELShader::use();
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
}

}  // namespace qel
