/*
 * Draws lines whose colour is a constant attribute and whose dashes are cut out in the fragment
 * stage from the distance along the line. load builds the program and fills the locations; the
 * setters then feed position and distance as float arrays and the colour as one value for all
 * vertices. The output colour is multiplied by its alpha, so blending has to expect premultiplied
 * colour.
 */
#include "MapEngine/Resource/LineShader.h"

#include <string>

namespace qel {

namespace {
// The fragment header also carries a debug colour that nothing reads.
const char* const kLineFragmentHeader =
    "#ifndef GL_FRAGMENT_PRECISION_HIGH\n"
    "precision mediump float;\n"
    "const vec4 debug_color = vec4(0.0, 1.0, 0.0, 1.0);\n"
    "#else\n"
    "precision highp float;\n"
    "const vec4 debug_color = vec4(0.0, 0.0, 1.0, 1.0);\n"
    "#endif\n";
// a_alpha scales the colour's alpha. A GL attribute with neither an array nor a constant set reads
// as 0, which would make the line invisible, so the caller must supply it.
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec4 a_position;\n"
                            "attribute vec4 a_color;\n"
                            "attribute vec2 a_texCoord;\n"
                            "attribute float a_alpha;\n"
                            "varying vec4 v_color;\n"
                            "varying vec2 v_texCoord;\n"
                            "void main() {\n"
                            "  v_color = vec4(a_color.rgb, a_color.a * a_alpha);\n"
                            "  v_texCoord = a_texCoord;\n"
                            "  gl_Position = u_mvpMatrix * a_position;\n"
                            "}\n";
// u_dashline holds the first gap's start and end, the second gap's start, and the period, which
// also ends the second gap. With (4, 6, 8, 10), distance 25 leaves rest 5 and falls in the first
// gap, 27 leaves 7 and is drawn, 29 leaves 9 and falls in the second gap. The comparisons are
// strict, so the exact edges are drawn. All zeros give a solid line, and the test on w avoids a
// division by zero.
const std::string kFragment = std::string(kLineFragmentHeader) +
                              "uniform vec4 u_dashline;\n"
                              "varying vec4 v_color;\n"
                              "varying vec2 v_texCoord;\n"
                              "void main() {\n"
                              "  float rest = 0.0;\n"
                              "  if (u_dashline.w > 0.0) rest = fract(v_texCoord.x / u_dashline.w) * u_dashline.w;\n"
                              "  vec4 c = v_color;\n"
                              "  if ((u_dashline.x < rest && rest < u_dashline.y) ||\n"
                              "      (u_dashline.z < rest && rest < u_dashline.w)) c.a = 0.0;\n"
                              "  gl_FragColor = vec4(c.rgb * c.a, c.a);\n"
                              "}\n";
}  // namespace

LineShader::LineShader() : QELShader("LineShader") {}

bool LineShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindTexCoordLocation();
  bindColorLocation();
  bindAlphaLocation();
  bindMvpLocation();
  bindDashlineLocation();
  return program != 0;
}

void LineShader::setPositionPointer(const void* p, int n) { setAttribPointer(positionLocation, p, n, GL_FLOAT, false); }
void LineShader::setTexCoordPointer(const void* p, int n) { setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false); }
// Sets the value GL uses while the colour array is disabled; an enabled array would override it.
void LineShader::setConstantColor(const float* rgba) { setAttribConstant4(colorLocation, rgba); }

}  // namespace qel
