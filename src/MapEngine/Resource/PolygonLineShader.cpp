/*
 * Draws polygon outlines by pushing vertices off the polygon's edge along their normals, with
 * separate colour and width for the outer and inner side. load builds the program and looks up the
 * locations, and stops early if the build fails. The fragment stage premultiplies the interpolated
 * colour.
 */
#include "MapEngine/Resource/PolygonLineShader.h"

namespace qel {

namespace {
// a_normal.z is the blend factor: 1 takes the outside values, 0 the inside ones. At x 10, normal
// (1, 0, 1) with outside width 3 lands on 13, and normal (-1, 0, 0) with inside width 2 lands on
// 8. The point size matters only when drawing GL_POINTS.
const char* const kVertex =
    "precision highp float;\n"
    "uniform mat4 u_mvpMatrix;\n"
    "attribute vec2 a_position;\n"
    "attribute vec3 a_normal;\n"
    "attribute vec4 a_outsideColor;\n"
    "attribute vec4 a_insideColor;\n"
    "attribute float a_outsideWidth;\n"
    "attribute float a_insideWidth;\n"
    "attribute float a_pointSize;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  float s = a_normal.z;\n"
    "  v_color = s * a_outsideColor + (1.0 - s) * a_insideColor;\n"
    "  vec2 p = a_position + a_normal.xy * (s * a_outsideWidth + (1.0 - s) * a_insideWidth);\n"
    "  gl_Position = u_mvpMatrix * vec4(p, 0.0, 1.0);\n"
    "  gl_PointSize = a_pointSize;\n"
    "}\n";
const char* const kFragment =
    "precision highp float;\n"
    "varying vec4 v_color;\n"
    "void main() {\n"
    "  gl_FragColor = vec4(v_color.rgb * v_color.a, v_color.a);\n"
    "}\n";
}  // namespace

PolygonLineShader::PolygonLineShader() : QELShader("PolygonLineShader") {}

bool PolygonLineShader::load(const char* prefix) {
  if (!build(kVertex, kFragment, prefix)) return false;
  bindPositionLocation();
  bindNormalLocation();
  bindOutsideColorLocation();
  bindInsideColorLocation();
  bindOutsideWidthLocation();
  bindInsideWidthLocation();
  bindPointSizeLocation();
  bindMvpLocation();
  return true;
}

void PolygonLineShader::setPositionPointer(const void* p, int n) {
  setAttribPointer(positionLocation, p, n, GL_FLOAT, false);
}

}  // namespace qel
