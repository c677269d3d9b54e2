/*
 * Draws 2D geometry in a colour whose alpha is scaled by a second attribute. The colour comes from
 * a float array, a byte array or one constant, all through the same location, so the shader text
 * is the same for each. Derived shaders can reuse these setters by binding the inherited locations
 * to their own program.
 */
#include "MapEngine/Resource/ColorShader.h"

#include <string>

namespace qel {

namespace {
// The two alphas are joined per vertex: a_color.a of 0.5 and a_alpha of 0.5 give 0.25, which the
// fragment stage then multiplies into rgb.
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec2 a_position;\n"
                            "attribute vec4 a_color;\n"
                            "attribute float a_pointsize;\n"
                            "attribute float a_alpha;\n"
                            "varying vec4 v_color;\n"
                            "void main() {\n"
                            "  v_color = vec4(a_color.rgb, a_color.a * a_alpha);\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 0.0, 1.0);\n"
                            "  gl_PointSize = a_pointsize;\n"
                            "}\n";
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "varying vec4 v_color;\n"
                              "void main() {\n"
                              "  gl_FragColor = vec4(v_color.rgb * v_color.a, v_color.a);\n"
                              "}\n";
}  // namespace

ColorShader::ColorShader() : QELShader("ColorShader") {}
ColorShader::ColorShader(const char* className) : QELShader(className) {}

bool ColorShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindColorLocation();
  bindAlphaLocation();
  bindMvpLocation();
  return program != 0;
}

void ColorShader::setPositionPointer(const void* p, int n) { setAttribPointer(positionLocation, p, n, GL_FLOAT, false); }
void ColorShader::setColorPointer(const void* p, int n) { setAttribPointer(colorLocation, p, n, GL_FLOAT, false); }
// Bytes are normalised, so 255 arrives as 1.0 and the shader sees the same 0 to 1 range as with
// float colours.
void ColorShader::setColorPointerUByte(const void* p, int n) {
  setAttribPointer(colorLocation, p, n, GL_UNSIGNED_BYTE, true);
}
// The constant takes effect only while the colour array is disabled; an enabled array overrides
// it.
void ColorShader::setConstantColor(const float* rgba) { setAttribConstant4(colorLocation, rgba); }

}  // namespace qel
