/*
 * Draws flat textured geometry at z 0 from textures with straight or premultiplied alpha, and
 * writes premultiplied colour for both. a_usePremultipliedAlphaTexture makes the choice: negative
 * means straight, zero or above premultiplied. It should be equal at the corners of a triangle,
 * since it is interpolated before its sign is tested. use() has to precede a change of texture
 * size, because it puts the size back to 1 by 1.
 */
#include "MapEngine/Resource/TextureVertexPoiShader.h"

#include <string>

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "uniform vec2 u_textureSize;\n"
                            "attribute vec2 a_position;\n"
                            "attribute vec2 a_texCoord;\n"
                            "attribute float a_fadeAlpha;\n"
                            "attribute float a_usePremultipliedAlphaTexture;\n"
                            "varying vec2 v_texCoord;\n"
                            "varying float v_fadeAlpha;\n"
                            "varying float v_premultiplied;\n"
                            "void main() {\n"
                            "  v_texCoord = a_texCoord / u_textureSize;\n"
                            "  v_fadeAlpha = a_fadeAlpha;\n"
                            "  v_premultiplied = a_usePremultipliedAlphaTexture;\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 0.0, 1.0);\n"
                            "}\n";
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform sampler2D u_texture;\n"
                              "varying vec2 v_texCoord;\n"
                              "varying float v_fadeAlpha;\n"
                              "varying float v_premultiplied;\n"
                              "void main() {\n"
                              "  vec4 c = texture2D(u_texture, v_texCoord);\n"
                              "  c.a = c.a * v_fadeAlpha;\n"
                              "  if (v_premultiplied < 0.0) {\n"
                              "    c.rgb = c.rgb * c.a;\n"
                              "  } else {\n"
                              "    c.rgb = c.rgb * v_fadeAlpha;\n"
                              "  }\n"
                              "  gl_FragColor = c;\n"
                              "}\n";
}  // namespace

TextureVertexPoiShader::TextureVertexPoiShader() : QELShader("TextureVertexPoiShader") {}

bool TextureVertexPoiShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindTexCoordLocation();
  bindFadeAlphaLocation();
  bindUsePremultipliedAlphaTextureLocation();
  bindMvpLocation();
  bindTextureLocation();
  bindTextureSizeLocation();
  return program != 0;
}

void TextureVertexPoiShader::setPositionPointer(const void* p, int n) {
  setAttribPointer(positionLocation, p, n, GL_FLOAT, false);
}
void TextureVertexPoiShader::setTexCoordPointer(const void* p, int n) {
  setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false);
}
void TextureVertexPoiShader::setConstantFadeAlpha(float alpha) { setAttribConstant1(fadeAlphaLocation, alpha); }

void TextureVertexPoiShader::use() {
  QELShader::use();
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
  glUniform2f(textureSizeLocation, 1.0f, 1.0f);
  // Reading the error flag also clears it, so an error recorded up to here isn't picked up by a
  // later check.
  glGetError();
}

}  // namespace qel
