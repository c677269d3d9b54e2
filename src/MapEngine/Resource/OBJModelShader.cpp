/*
 * Lights textured or plain models with ambient, diffuse and specular terms, using one of two
 * programs. The mode given to the constructor decides in load whether lighting runs per fragment
 * or per vertex; both programs share attribute names, so the setters and use work the same for
 * either. After load and use, the caller supplies the matrices, light, material colours and vertex
 * pointers. The two programs do not give identical colours for the same material.
 */
#include "MapEngine/Resource/OBJModelShader.h"

#include <string>

namespace qel {

namespace {
// With u_globalLighting above 0.5, the light and camera are points in the space that
// u_modelViewMatrix maps into, and the directions differ from vertex to vertex. Otherwise
// u_lightPosition is itself the direction towards the light and the eye direction is fixed at +z.
// The normal has w 0 so that a translation in the matrix cannot shift it.
const std::string kFragmentVertex = std::string(kShaderPrecisionHeader) +
    "uniform mat4 u_mvpMatrix;\n"
    "uniform mat4 u_normalMatrix;\n"
    "uniform mat4 u_modelViewMatrix;\n"
    "uniform vec3 u_cameraPosition;\n"
    "uniform vec3 u_lightPosition;\n"
    "uniform float u_globalLighting;\n"
    "attribute vec3 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "attribute vec3 a_normal;\n"
    "varying vec3 v_normal;\n"
    "varying vec3 v_light;\n"
    "varying vec3 v_eye;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "  vec4 p = u_modelViewMatrix * vec4(a_position, 1.0);\n"
    "  v_normal = normalize((u_normalMatrix * vec4(a_normal, 0.0)).xyz);\n"
    "  if (u_globalLighting > 0.5) {\n"
    "    v_eye = u_cameraPosition - p.xyz;\n"
    "    v_light = u_lightPosition - p.xyz;\n"
    "  } else {\n"
    "    v_eye = vec3(0.0, 0.0, 1.0);\n"
    "    v_light = u_lightPosition;\n"
    "  }\n"
    "  v_texCoord = a_texCoord;\n"
    "  gl_Position = u_mvpMatrix * vec4(a_position, 1.0);\n"
    "}\n";
// Interpolation shortens vectors, hence the second normalize. Without a texture the base is 0.9:
// ambient 0.2, diffuse 0.5 and df 0.8 give 0.18 + 0.36 = 0.54 before the highlight. The highlight
// is added without the base, so the texture does not tint it. u_shininess must be above 0, because
// pow is undefined for 0 raised to 0. The colour is not multiplied by alpha, unlike in
// ModelShader.
const std::string kFragmentFragment = std::string(kShaderPrecisionHeader) +
    "uniform sampler2D u_texture;\n"
    "uniform vec3 u_ambientColor;\n"
    "uniform vec3 u_diffuseColor;\n"
    "uniform vec3 u_specularColor;\n"
    "uniform float u_shininess;\n"
    "uniform float u_alpha;\n"
    "uniform float u_existTexture;\n"
    "varying vec3 v_normal;\n"
    "varying vec3 v_light;\n"
    "varying vec3 v_eye;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "  vec3 N = normalize(v_normal);\n"
    "  vec3 L = normalize(v_light);\n"
    "  vec3 E = normalize(v_eye);\n"
    "  float df = max(0.0, dot(N, L));\n"
    "  float sf = pow(clamp(dot(reflect(-L, N), E), 0.0, 1.0), u_shininess);\n"
    "  vec4 base = u_existTexture > 0.5 ? texture2D(u_texture, v_texCoord) : vec4(0.9, 0.9, 0.9, 1.0);\n"
    "  vec3 c = base.rgb * u_ambientColor + base.rgb * df * u_diffuseColor + sf * u_specularColor;\n"
    "  gl_FragColor = vec4(c, base.a * u_alpha);\n"
    "}\n";
// The light is a direction and the eye is +z for all vertices, which saves work per fragment but
// blurs small highlights on coarse meshes. The three terms are summed here, before the texture is
// known.
const std::string kVertexVertex = std::string(kShaderPrecisionHeader) +
    "uniform mat4 u_mvpMatrix;\n"
    "uniform mat4 u_normalMatrix;\n"
    "uniform mat4 u_modelViewMatrix;\n"
    "uniform vec3 u_cameraPosition;\n"
    "uniform vec3 u_lightPosition;\n"
    "uniform vec3 u_ambientColor;\n"
    "uniform vec3 u_diffuseColor;\n"
    "uniform vec3 u_specularColor;\n"
    "uniform float u_shininess;\n"
    "attribute vec3 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "attribute vec3 a_normal;\n"
    "varying vec3 v_color;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "  vec3 N = normalize((u_normalMatrix * vec4(a_normal, 0.0)).xyz);\n"
    "  vec3 L = normalize(u_lightPosition);\n"
    "  vec3 E = vec3(0.0, 0.0, 1.0);\n"
    "  float df = max(0.0, dot(N, L));\n"
    "  float sf = pow(clamp(dot(reflect(-L, N), E), 0.0, 1.0), u_shininess);\n"
    "  v_color = u_ambientColor + df * u_diffuseColor + sf * u_specularColor;\n"
    "  v_texCoord = a_texCoord;\n"
    "  gl_Position = u_mvpMatrix * vec4(a_position, 1.0);\n"
    "}\n";
// The texture multiplies the whole sum, highlight included. The untextured base is 1.0, so the
// material that gives 0.54 per fragment gives 0.2 + 0.4 = 0.6 here.
const std::string kVertexFragment = std::string(kShaderPrecisionHeader) +
    "uniform sampler2D u_texture;\n"
    "uniform float u_alpha;\n"
    "uniform float u_existTexture;\n"
    "varying vec3 v_color;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "  vec4 base = u_existTexture > 0.5 ? texture2D(u_texture, v_texCoord) : vec4(1.0, 1.0, 1.0, 1.0);\n"
    "  gl_FragColor = vec4(base.rgb * v_color, base.a * u_alpha);\n"
    "}\n";
}  // namespace

OBJModelShader::OBJModelShader(int32_t mode) : QELShader("OBJModelShader"), lightingMode(mode) {}

bool OBJModelShader::load(const char* prefix) {
  // The mode is read here alone, so changing lightingMode later has no effect until load runs
  // again.
  const bool perFragment = lightingMode == kLightingPerFragment;
  if (!build(perFragment ? kFragmentVertex.c_str() : kVertexVertex.c_str(),
             perFragment ? kFragmentFragment.c_str() : kVertexFragment.c_str(), prefix)) {
    // Returning early leaves the locations as they were, since there is no new program to look
    // them up in.
    return false;
  }
  bindPositionLocation();
  bindTexCoordLocation();
  bindNormalLocation();
  bindMvpLocation();
  bindAlphaLocation();
  bindTextureLocation();
  bindAmbientColorLocation();
  bindDiffuseColorLocation();
  bindSpecularColorLocation();
  bindShininessLocation();
  bindLightPositionLocation();
  bindNormalMatrixLocation();
  // u_globalLighting is declared in the per-fragment program only; in the other mode the location
  // keeps its initial -1, and GL ignores uniform writes to that.
  if (perFragment) bindGlobalLightingLocation();
  bindModelViewMatrixLocation();
  bindCameraPositionLocation();
  bindExistTextureLocation();
  return true;
}

void OBJModelShader::setPositionPointer(const void* p, int n) {
  setAttribPointer(positionLocation, p, n, GL_FLOAT, false);
}
void OBJModelShader::setTexCoordPointer(const void* p, int n) {
  setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false);
}

// The texture coordinate array is enabled even for an untextured model, so it still needs a valid
// pointer or has to be disabled before the draw.
void OBJModelShader::use() {
  QELShader::use();
  enablePositionArray();
  enableTexCoordArray();
  enableNormalArray();
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
}

}  // namespace qel
