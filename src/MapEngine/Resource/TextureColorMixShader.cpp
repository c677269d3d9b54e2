/*
 * Draws a texture blended linearly with one uniform colour, alpha included. load() builds with the
 * object's own sourcePrefix and ignores its argument, so that prefix has to be in place
 * beforehand. use() selects texture unit 0 and a texture size of 1 by 1; a different size must be
 * set after it.
 */
#include "MapEngine/Resource/TextureColorMixShader.h"

#include <string>

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "uniform vec2 u_textureSize;\n"
                            "attribute vec4 a_position;\n"
                            "attribute vec2 a_texCoord;\n"
                            "varying vec2 v_texCoord;\n"
                            "void main() {\n"
                            "  v_texCoord = a_texCoord / u_textureSize;\n"
                            "  gl_Position = u_mvpMatrix * a_position;\n"
                            "}\n";
// With u_ratio 0.25, a texel red of 0.8 and a colour red of 0.4 give 0.8 * 0.75 + 0.4 * 0.25 =
// 0.7.
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform sampler2D u_texture;\n"
                              "uniform vec4 u_color;\n"
                              "uniform float u_ratio;\n"
                              "varying vec2 v_texCoord;\n"
                              "void main() {\n"
                              "  gl_FragColor = texture2D(u_texture, v_texCoord) * (1.0 - u_ratio) + u_color * u_ratio;\n"
                              "}\n";
}  // namespace

TextureColorMixShader::TextureColorMixShader() : QELShader("TextureColorMixShader") {}

bool TextureColorMixShader::load(const char* /*prefix*/) {
  build(kVertex.c_str(), kFragment.c_str(), sourcePrefix.c_str());
  bindPositionLocation();
  bindTexCoordLocation();
  bindRatioLocation();
  bindColorLocation();
  bindMvpLocation();
  bindTextureLocation();
  bindTextureSizeLocation();
  return program != 0;
}

void TextureColorMixShader::setPositionPointer(const void* p, int n) {
  setAttribPointer(positionLocation, p, n, GL_FLOAT, false);
}
void TextureColorMixShader::setTexCoordPointer(const void* p, int n) {
  setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false);
}

void TextureColorMixShader::use() {
  QELShader::use();
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
  // Size 1 by 1 leaves normalised coordinates unchanged. GL starts the uniform at zero, and the
  // vertex stage divides by it.
  glUniform2f(textureSizeLocation, 1.0f, 1.0f);
}

}  // namespace qel
