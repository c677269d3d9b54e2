/*
 * Draws buildings whose walls blend the vertex colour with a tile repeated out of an atlas, and
 * tints a band near the ground. applyStyle and setPatternTexture only store state on the object;
 * beginDraw sends the stored settings to the program, so use() must have made it current first.
 * bindVertexData adds the pattern inputs to the position and colour set up by BuildingShader. The
 * shader owns the pattern texture it holds and deletes it when it is replaced or on unload.
 */
#include "MapEngine/Resource/CopycatBuildingShader.h"

#include <cstdint>
#include <string>

#include "MapEngine/Resource/BuildingPassMode.h"
#include "MapEngine/Resource/CopycatStyle.h"
#include "MapEngine/Resource/GlCapability.h"
#include "MapEngine/ServiceLayer/VertexData.h"
#include "MapEngine/Util/QELUtil.h"

namespace qel {

namespace {
// The height a_position.z travels in v_texCoord.w for the bottom band, and a_texCoord.z is passed
// on as the pattern weight.
const std::string kVertex = std::string(kShaderPrecisionHeader) +
                            "uniform mat4 u_mvpMatrix;\n"
                            "attribute vec3 a_position;\n"
                            "attribute vec4 a_color;\n"
                            "attribute vec3 a_texCoord;\n"
                            "attribute vec2 a_texRange;\n"
                            "varying vec4 v_color;\n"
                            "varying vec2 v_texRange;\n"
                            "varying vec4 v_texCoord;\n"
                            "void main() {\n"
                            "  v_color = a_color;\n"
                            "  v_texRange = a_texRange;\n"
                            "  v_texCoord = vec4(a_texCoord.xy, a_texCoord.z, a_position.z);\n"
                            "  gl_Position = u_mvpMatrix * vec4(a_position, 1.0);\n"
                            "}\n";
// Wrapping is done by hand, since GL repeat would run over the whole atlas instead of one tile.
// With tile origin 0.5, tile size 0.25 and coordinate 1.1, (1.1 - 0.5) / 0.25 is 2.4, its fraction
// 0.4 gives 0.1, and the sample is taken at 0.6. Weight w = 0 leaves the plain vertex colour. With
// bottom parameters 5, 10 and 0.97, the factor is 0.97 up to height 5, 0.985 at 7.5 and 1 from 10
// upwards; the remainder is filled with the pattern's colour.
const std::string kFragment = std::string(kShaderPrecisionHeader) +
                              "uniform sampler2D u_texture;\n"
                              "uniform float u_patternOpacity;\n"
                              "uniform vec4 u_bottomParameter;\n"
                              "uniform float u_alpha;\n"
                              "uniform vec2 u_texScale;\n"
                              "varying vec4 v_color;\n"
                              "varying vec2 v_texRange;\n"
                              "varying vec4 v_texCoord;\n"
                              "void main() {\n"
                              "  vec2 t = v_texRange + fract((v_texCoord.xy - v_texRange) / u_texScale) * u_texScale;\n"
                              "  vec4 m = texture2D(u_texture, t);\n"
                              "  float w = v_texCoord.z;\n"
                              "  float bottom = u_bottomParameter.z + (1.0 - u_bottomParameter.z) *\n"
                              "      smoothstep(u_bottomParameter.x, u_bottomParameter.y, v_texCoord.w);\n"
                              "  vec3 p = v_color.rgb * (1.0 - u_patternOpacity) + m.rgb * u_patternOpacity;\n"
                              "  vec4 c = v_color * (1.0 - w) + vec4(v_color.rgb * (1.0 - m.a) + p * m.a, v_color.a) * w;\n"
                              "  c.rgb = c.rgb * (1.0 - w) + (c.rgb * bottom + m.rgb * (1.0 - bottom)) * w;\n"
                              "  float alpha = c.a * u_alpha;\n"
                              "  gl_FragColor = vec4(c.rgb * alpha, alpha);\n"
                              "}\n";

}  // namespace

CopycatBuildingShader::CopycatBuildingShader() : BuildingShader("CopycatBuildingShader") {}

bool CopycatBuildingShader::load(const char* prefix) {
  build(kVertex.c_str(), kFragment.c_str(), prefix);
  bindPositionLocation();
  bindColorLocation();
  bindTexCoordLocation();
  bindTexRangeLocation();
  bindMvpLocation();
  bindAlphaLocation();
  bindTextureLocation();
  bindPatternOpacityLocation();
  bindBottomParameterLocation();
  bindTexScaleLocation();
  return program != 0;
}

bool CopycatBuildingShader::unload() {
  QELShader::unload();
  deleteTexture(patternTexture);
  // Marks the pattern as missing, so the next beginDraw builds the empty one unless
  // setPatternTexture is called first.
  patternDirty = true;
  return true;
}

void CopycatBuildingShader::setTexCoordPointer(const void* p, int n) {
  setAttribPointer(texCoordLocation, p, n, GL_FLOAT, false);
}
void CopycatBuildingShader::setTexRangePointer(const void* p, int n) {
  setAttribPointer(texRangeLocation, p, n, GL_FLOAT, false);
}

void CopycatBuildingShader::use() {
  // Not BuildingShader::use: the pattern program enables its arrays when it
  // binds vertex data and keeps its pattern texture bound.
  QELShader::use();  // NOLINT(bugprone-parent-virtual-call)
  glUniform1f(alphaLocation, 1.0f);
  glActiveTexture(GL_TEXTURE0);
  // The sampler reads unit 0, the unit beginDraw binds the pattern texture to; the two must stay
  // in step.
  glUniform1i(textureLocation, 0);
}

void CopycatBuildingShader::bindVertexData(const VertexData& vertexData) {
  BuildingShader::bindVertexData(vertexData);
  VertexData::PatternArrays pattern;
  // Without pattern arrays only position and colour have been set, and the pattern attributes keep
  // their earlier pointers.
  if (!vertexData.getPatternArrays(pattern)) return;
  if (getGlCapability().useVertexBuffers) {
    glBindBuffer(GL_ARRAY_BUFFER, pattern.texCoordBuffer);
    setTexCoordPointer(nullptr, 3);
    glBindBuffer(GL_ARRAY_BUFFER, pattern.rangeBuffer);
    // Leaves the range buffer bound; the inherited unbindVertexData clears it.
    setTexRangePointer(nullptr, 2);
  } else {
    setTexCoordPointer(pattern.texCoords, 3);
    setTexRangePointer(pattern.ranges, 2);
  }
}

void CopycatBuildingShader::beginDraw(ViewContext* /*viewContext*/, int mode) {
  drawMode = mode;
  // Replaces even a texture already held, so an atlas has to be handed over before this call to be
  // drawn. It comes before the bind below because building the empty texture ends with texture 0
  // bound.
  if (patternDirty) setPatternTexture(0);
  glUniform1f(patternOpacityLocation, patternOpacity);
  glUniform4fv(bottomParameterLocation, 1, bottomParameter);
  glUniform2fv(texScaleLocation, 1, texScale);
  // Other passes leave the texture binding as it is.
  if (mode == kBuildingPassExtruded) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, patternTexture);
  }
}

void CopycatBuildingShader::endDraw() {
  disablePositionArray();
  disableColorArray();
  disableTexCoordArray();
  disableTexRangeArray();
}

// Overwrites patternTexture without deleting it, so setPatternTexture releases the old texture
// before calling this. A luminance texel reads as (L, L, L, 1), so the zeros sample as opaque
// black.
void CopycatBuildingShader::makeEmptyPatternTexture() {
  static const uint8_t kZero[4] = {0, 0, 0, 0};
  glGenTextures(1, &patternTexture);
  glBindTexture(GL_TEXTURE_2D, patternTexture);
  // The default minifying filter expects mipmaps; with only level 0 uploaded, the texture would be
  // incomplete without this.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Each row is 2 bytes. Under the default alignment of 4, GL would step 4 bytes to the second row
  // and read past the 4-byte array; the default is put back after the upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, kZero);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Only stores the values, which reach the program at the next beginDraw. The fragment shader does
// not read the fourth component, and patternDirty is left alone.
void CopycatBuildingShader::applyStyle(const CopycatStyle& style) {
  patternOpacity = style.patternOpacity;
  bottomParameter[0] = style.bottomLineBegin;
  bottomParameter[1] = style.bottomLineEnd;
  bottomParameter[2] = style.bottomLineOpacity;
  bottomParameter[3] = 0.0f;
}

void CopycatBuildingShader::setPatternTexture(GLuint texture) {
  // Passing the texture already held keeps it alive. If 7 is held, passing 7 deletes nothing,
  // passing 9 deletes 7 and keeps 9, and passing 0 deletes 7 and builds the empty texture.
  if (texture != patternTexture) deleteTexture(patternTexture);
  if (texture != 0) {
    // Ownership passes to the shader here, so the caller must not delete this texture afterwards.
    patternTexture = texture;
  } else {
    makeEmptyPatternTexture();
  }
  patternDirty = false;
}

}  // namespace qel
