/*
 * Draws textured models in which each vertex colour covers the texture by its own alpha, and one
 * uniform fades the whole model. load builds the program and fills the locations, and use then
 * selects it, enables the three vertex arrays and ties the sampler to texture unit 0. The caller
 * sets the matrix, u_alpha, the pointers and the texture before drawing.
 */
#include "MapEngine/Resource/ModelShader.h"

#include <string>

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec3 a_position;\n"
                            "attribute vec4 a_color;\n"
                            "attribute vec2 a_texCoord;\n"
                            "varying vec4 v_color;\n"
                            "varying vec2 v_texCoord;\n"
                            "void main() {\n"
                            "  v_color = a_color;\n"
                            "  v_texCoord = a_texCoord;\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 1.0);\n"
                            "}\n";
// A vertex colour of (1, 0, 0) with alpha 0.25 over a blue texel gives (0.25, 0, 0.75); u_alpha
// 0.5 then writes (0.125, 0, 0.375, 0.5). The texture's alpha is not used, and the result is
// premultiplied.
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform sampler2D u_texture;\n"
                              "uniform float u_alpha;\n"
                              "varying vec4 v_color;\n"
                              "varying vec2 v_texCoord;\n"
                              "void main() {\n"
                              "  vec3 t = texture2D(u_texture, v_texCoord).rgb;\n"
                              "  vec3 rgb = v_color.a * v_color.rgb + (1.0 - v_color.a) * t;\n"
                              "  gl_FragColor = vec4(rgb * u_alpha, u_alpha);\n"
                              "}\n";
}  // namespace

ModelShader::ModelShader() : QELShader("ModelShader") {}

bool ModelShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindTexCoordLocation();
  bindColorLocation();
  bindMvpLocation();
  bindAlphaLocation();
  bindTextureLocation();
  return program != 0;
}

void ModelShader::setPositionPointer(const void* p, int n) { setAttribPointer(positionLocation, p, n, GL_FLOAT, false); }
void ModelShader::setTexCoordPointer(const void* p, int n) { setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false); }
void ModelShader::setColorPointer(const void* p, int n) { setAttribPointer(colorLocation, p, n, GL_FLOAT, false); }
// Normalising maps 0..255 to 0..1, the range the mix in the fragment stage needs. With three
// components GL fills alpha with 1, and the colour then hides the texture completely.
void ModelShader::setColorPointerUByte(const void* p, int n) {
  setAttribPointer(colorLocation, p, n, GL_UNSIGNED_BYTE, true);
}

// All three arrays are switched on, so each needs a valid pointer before the draw. To draw with a
// constant colour, disable the colour array after this call.
void ModelShader::use() {
  QELShader::use();
  enablePositionArray();
  enableColorArray();
  enableTexCoordArray();
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
}

}  // namespace qel
