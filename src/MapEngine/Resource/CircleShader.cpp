/*
 * Draws a filled disc with a ring around it by testing each fragment's distance from the centre of
 * its quad. Position and colour go through the setters and location fields inherited from
 * ColorShader, while the coordinate and outline inputs are added here. Colours, alpha and ring are
 * all attributes, so circles with different looks can share one draw call.
 */
#include "MapEngine/Resource/CircleShader.h"

#include <string>

namespace qel {

namespace {
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec2 a_position;\n"
                            "attribute vec4 a_color;\n"
                            "attribute vec2 a_coordinate;\n"
                            "attribute float a_pointsize;\n"
                            "attribute float a_alpha;\n"
                            "attribute float a_outlinewidth;\n"
                            "attribute vec4 a_outlinecolor;\n"
                            "varying vec4 v_color;\n"
                            "varying vec4 v_outlinecolor;\n"
                            "varying vec2 v_coordinate;\n"
                            "varying float v_alpha;\n"
                            "varying float v_outlinewidth;\n"
                            "void main() {\n"
                            "  v_color = a_color;\n"
                            "  v_outlinecolor = a_outlinecolor;\n"
                            "  v_coordinate = a_coordinate;\n"
                            "  v_alpha = a_alpha;\n"
                            "  v_outlinewidth = a_outlinewidth;\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 0.0, 1.0);\n"
                            "  gl_PointSize = a_pointsize;\n"
                            "}\n";
// v_outlinewidth is the radius where the ring starts, not its thickness: at 0.8 the ring covers d
// from 0.8 to 1, so d = 0.5 shows the fill and d = 0.9 the outline colour. A larger value gives a
// thinner ring, and 1 gives none. Beyond the disc, as at a quad corner where d is about 1.41, the
// fragment is not discarded but written as all zeros, which leaves the target unchanged under
// premultiplied blending.
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "varying vec4 v_color;\n"
                              "varying vec4 v_outlinecolor;\n"
                              "varying vec2 v_coordinate;\n"
                              "varying float v_alpha;\n"
                              "varying float v_outlinewidth;\n"
                              "void main() {\n"
                              "  float d = length(v_coordinate);\n"
                              "  vec4 c = v_color;\n"
                              "  if (d > 1.0) {\n"
                              "    c.a = 0.0;\n"
                              "  } else if (d > v_outlinewidth) {\n"
                              "    c = v_outlinecolor;\n"
                              "  }\n"
                              "  c.a *= v_alpha;\n"
                              "  gl_FragColor = vec4(c.rgb * c.a, c.a);\n"
                              "}\n";
}  // namespace

CircleShader::CircleShader() : ColorShader("CircleShader") {}

// Replaces ColorShader::load rather than extending it, because the locations must come from this
// program. The position, colour and alpha binds fill the inherited fields, which the inherited
// setters then use.
bool CircleShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindColorLocation();
  bindAlphaLocation();
  bindCoordinateLocation();
  bindOutlinecolorLocation();
  bindOutlinewidthLocation();
  bindMvpLocation();
  return program != 0;
}

// The coordinates must be centred on (0, 0), because the fragment stage measures its radius from
// there.
void CircleShader::setCoordinatePointer(const void* p, int n) {
  setAttribPointer(coordinateLocation, p, n, GL_FLOAT, false);
}

}  // namespace qel
