/*
 * Builds a GLSL program that widens lines in the vertex stage, so a change of width needs no new
 * positions, and writes premultiplied colour.
 */
#include "MapEngine/Resource/BufferedLineShader.h"

namespace qel {

namespace {
const char* const kVertex =
    "precision highp float;\n"
    "uniform mat4 u_mvpMatrix;\n"
    "attribute vec2 a_position;\n"
    "attribute vec2 a_normal;\n"
    "attribute vec4 a_color;\n"
    "attribute float a_thickness;\n"
    "attribute float a_pointSize;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  v_color = a_color;\n"
    "  gl_Position = u_mvpMatrix * vec4(a_position + a_normal * a_thickness, 0.0, 1.0);\n"
    "  gl_PointSize = a_pointSize;\n"
    "}\n";
const char* const kFragment =
    "precision highp float;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(v_color.rgb * v_color.a, v_color.a);\n"
    "}\n";
}  // namespace

BufferedLineShader::BufferedLineShader() : QELShader("BufferedLineShader") {}

bool BufferedLineShader::load(const char* prefix) {
  // A failed build returns before the binds, so the location fields keep their earlier values.
  if (!build(kVertex, kFragment, prefix)) return false;
  bindPositionLocation();
  bindNormalLocation();
  bindColorLocation();
  bindThicknessLocation();
  bindPointSizeLocation();
  bindMvpLocation();
  return true;
}

void BufferedLineShader::setPositionPointer(const void* p, int n) {
  setAttribPointer(positionLocation, p, n, GL_FLOAT, false);
}
void BufferedLineShader::setConstantColor(const float* rgba) { setAttribConstant4(colorLocation, rgba); }

}  // namespace qel
