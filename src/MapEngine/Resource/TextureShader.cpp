/*
 * Draws textured geometry with a fade factor, reading the texture as straight alpha and writing
 * premultiplied colour. The vertex stage divides the coordinates by u_textureSize and passes the
 * fade on; the fragment stage scales alpha first and then multiplies the colour by it. use()
 * resets the texture size, so another size must be set after it.
 */
#include "MapEngine/Resource/TextureShader.h"

#include <string>

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "uniform vec2 u_textureSize;\n"
                            "attribute vec4 a_position;\n"
                            "attribute vec2 a_texCoord;\n"
                            "attribute float a_fadeAlpha;\n"
                            "varying vec2 v_texCoord;\n"
                            "varying float v_fadeAlpha;\n"
                            "void main() {\n"
                            "  v_texCoord = a_texCoord / u_textureSize;\n"
                            "  v_fadeAlpha = a_fadeAlpha;\n"
                            "  gl_Position = u_mvpMatrix * a_position;\n"
                            "}\n";
// Texel (0.8, 0.4, 0, 0.5) with fade 0.5 gives (0.2, 0.1, 0, 0.25). The debug frame follows
// texture coordinates: it is five texels wide on a 512 texture and absent from a quad that shows
// just the texture's middle. The newlines around #ifdef and #endif are needed, since a directive
// must have a line to itself.
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform sampler2D u_texture;\n"
                              "varying vec2 v_texCoord;\n"
                              "varying float v_fadeAlpha;\n"
                              "void main() {\n"
                              "  vec4 c = texture2D(u_texture, v_texCoord);\n"
                              "  c.a = c.a * v_fadeAlpha;\n"
                              "  gl_FragColor = vec4(c.rgb * c.a, c.a);\n"
                              "#ifdef QEL_DEBUG\n"
                              "  float m = 5.0 / 512.0;\n"
                              "  if (v_texCoord.x < m || v_texCoord.y < m || v_texCoord.x > 1.0 - m ||\n"
                              "      v_texCoord.y > 1.0 - m) gl_FragColor = vec4(1.0, 1.0, 1.0, 1.0);\n"
                              "#endif\n"
                              "}\n";
}  // namespace

TextureShader::TextureShader() : QELShader("TextureShader") {}

// The program's own source prefix is used, whatever the caller passes.
bool TextureShader::load(const char* /*prefix*/) {
  build(kVertex.c_str(), kFragment.c_str(), sourcePrefix.c_str());
  bindPositionLocation();
  bindTexCoordLocation();
  bindFadeAlphaLocation();
  bindMvpLocation();
  bindTextureLocation();
  bindTextureSizeLocation();
  return program != 0;
}

void TextureShader::setPositionPointer(const void* p, int n) { setAttribPointer(positionLocation, p, n, GL_FLOAT, false); }
void TextureShader::setTexCoordPointer(const void* p, int n) { setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false); }
// An attribute that was never set reads 0 in its first component, which makes the geometry fully
// transparent.
void TextureShader::setConstantFadeAlpha(float alpha) { setAttribConstant1(fadeAlphaLocation, alpha); }

void TextureShader::use() {
  QELShader::use();
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
  glUniform2f(textureSizeLocation, 1.0f, 1.0f);
}

}  // namespace qel
