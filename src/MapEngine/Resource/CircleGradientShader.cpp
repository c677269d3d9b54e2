/*
 * Shades a disc from its centre outwards through four colours. The vertex stage passes
 * a_coordinate through, and the fragment stage takes its length as the distance from the centre,
 * so the coordinates, not the positions, decide where the edge falls. Callers supply the colours
 * and stops as uniform arrays of four.
 */
#include "MapEngine/Resource/CircleGradientShader.h"

#include <string>

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec2 a_position;\n"
                            "attribute vec2 a_coordinate;\n"
                            "varying vec2 v_coordinate;\n"
                            "void main() {\n"
                            "  v_coordinate = a_coordinate;\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 0.0, 1.0);\n"
                            "}\n";
// Each mix takes over from the one before as d passes the next stop. With stops 0, 0.5, 0.8 and 1,
// d = 0.25 gives an even blend of colours 0 and 1, while d = 0.9 has both earlier mixes finished
// and blends colours 2 and 3 evenly. The stops must strictly ascend, since smoothstep is undefined
// when its edges are equal or reversed. Blending uses plain colours; premultiplying comes last.
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform vec4 u_color[4];\n"
                              "uniform float u_stop[4];\n"
                              "varying vec2 v_coordinate;\n"
                              "void main() {\n"
                              "  float d = length(v_coordinate);\n"
                              "  if (d > 1.0) discard;\n"
                              "  vec4 c = mix(u_color[0], u_color[1], smoothstep(u_stop[0], u_stop[1], d));\n"
                              "  c = mix(c, u_color[2], smoothstep(u_stop[1], u_stop[2], d));\n"
                              "  c = mix(c, u_color[3], smoothstep(u_stop[2], u_stop[3], d));\n"
                              "  gl_FragColor = vec4(c.rgb * c.a, c.a);\n"
                              "}\n";
}  // namespace

CircleGradientShader::CircleGradientShader() : QELShader("CircleGradientShader") {}

bool CircleGradientShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindCoordinateLocation();
  bindColorLocation();
  bindStopLocation();
  bindMvpLocation();
  return program != 0;
}

void CircleGradientShader::setPositionPointer(const void* p, int n) {
  setAttribPointer(positionLocation, p, n, GL_FLOAT, false);
}
void CircleGradientShader::setCoordinatePointer(const void* p, int n) {
  setAttribPointer(coordinateLocation, p, n, GL_FLOAT, false);
}

}  // namespace qel
