/*
 * Draws coloured triangles and points, folding the fade factor into alpha in the vertex stage and
 * multiplying the colour by that alpha in the fragment stage. The output is therefore
 * premultiplied and suits blending with GL_ONE, GL_ONE_MINUS_SRC_ALPHA. A float array, a byte
 * array or a constant can supply the colour.
 */
#include "MapEngine/Resource/SolidVertexShader.h"

#include <string>

namespace qel {

namespace {
// Colour (1, 0, 0, 0.5) with fade 0.5 leaves the fragment stage as (0.25, 0, 0, 0.25).
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec4 a_position;\n"
                            "attribute vec4 a_color;\n"
                            "attribute float a_fadeAlpha;\n"
                            "varying vec4 v_color;\n"
                            "void main() {\n"
                            "  v_color = vec4(a_color.rgb, a_color.a * a_fadeAlpha);\n"
                            "  gl_Position = u_mvpMatrix * a_position;\n"
                            "  gl_PointSize = 10.0;\n"
                            "}\n";
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "varying vec4 v_color;\n"
                              "void main() {\n"
                              "  gl_FragColor = vec4(v_color.rgb * v_color.a, v_color.a);\n"
                              "}\n";
}  // namespace

SolidVertexShader::SolidVertexShader() : QELShader("SolidVertexShader") {}

bool SolidVertexShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindColorLocation();
  bindFadeAlphaLocation();
  bindMvpLocation();
  return program != 0;
}

void SolidVertexShader::setPositionPointer(const void* p, int n) { setAttribPointer(positionLocation, p, n, GL_FLOAT, false); }
void SolidVertexShader::setColorPointer(const void* p, int n) { setAttribPointer(colorLocation, p, n, GL_FLOAT, false); }
void SolidVertexShader::setColorPointerUByte(const void* p, int n) {
  // Normalised, so byte 255 arrives as 1.0 and byte 51 as 0.2.
  setAttribPointer(colorLocation, p, n, GL_UNSIGNED_BYTE, true);
}
// GL reads the constant while the attribute's array is disabled; an enabled array takes
// precedence.
void SolidVertexShader::setConstantColor(const float* rgba) { setAttribConstant4(colorLocation, rgba); }
void SolidVertexShader::setConstantFadeAlpha(float alpha) { setAttribConstant1(fadeAlphaLocation, alpha); }

}  // namespace qel
