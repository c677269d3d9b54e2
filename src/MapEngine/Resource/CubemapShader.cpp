/*
 * Draws textured 3D positions and writes the sampled colour out unchanged. load builds the two
 * sources below and then fills the locations that the pointer setters and use depend on, so it has
 * to run first. use selects the program and its texture unit, which leaves the matrix, the vertex
 * arrays and the bound texture to the caller.
 */
#include "MapEngine/Resource/CubemapShader.h"

#include <string>

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec3 a_position;\n"
                            "attribute vec2 a_texCoord;\n"
                            "varying vec2 v_texCoord;\n"
                            "void main() {\n"
                            "  v_texCoord = a_texCoord;\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 1.0);\n"
                            "}\n";
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform sampler2D u_texture;\n"
                              "varying vec2 v_texCoord;\n"
                              "void main() {\n"
                              "  gl_FragColor = texture2D(u_texture, v_texCoord);\n"
                              "}\n";
}  // namespace

CubemapShader::CubemapShader() : QELShader("CubemapShader") {}

// Success is read from program after the lookups, not from the result of build.
bool CubemapShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindTexCoordLocation();
  bindMvpLocation();
  bindTextureLocation();
  return program != 0;
}

void CubemapShader::setPositionPointer(const void* p, int n) { setAttribPointer(positionLocation, p, n, GL_FLOAT, false); }
void CubemapShader::setTexCoordPointer(const void* p, int n) { setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false); }

// glUniform1i writes to the current program, so glUseProgram has to come first. No vertex array is
// enabled here.
void CubemapShader::use() {
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
}

}  // namespace qel
