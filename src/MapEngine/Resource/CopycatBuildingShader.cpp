#include "MapEngine/Resource/CopycatBuildingShader.h"

#include <cmath>
#include <memory>
#include <string>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourcePackage.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/Resource/GlCapability.h"
#include "MapEngine/ServiceLayer/BDAVertexData.h"
#include "MapEngine/ServiceLayer/BdaPattern.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/Surface.h"

namespace qel {

namespace {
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

GLenum formatForBytesPerPixel(int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 2: return GL_LUMINANCE_ALPHA;
    case 3: return GL_RGB;
    case 4: return GL_RGBA;
    default: return GL_LUMINANCE;
  }
}

}  // namespace

CopycatBuildingShader::CopycatBuildingShader(MapEngineContext* context)
    : BuildingShader("CopycatBuildingShader"), engineContext(context) {}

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
  QELShader::use();
  glUniform1f(alphaLocation, 1.0f);
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureLocation, 0);
}

void CopycatBuildingShader::bindVertexData(const VertexData& vertexData) {
  BuildingShader::bindVertexData(vertexData);
  const auto* building = dynamic_cast<const BDAVertexData*>(&vertexData);
  if (building == nullptr) return;
  if (getGlCapability().useVertexBuffers) {
    glBindBuffer(GL_ARRAY_BUFFER, building->patternTexCoordBuffer);
    setTexCoordPointer(nullptr, 3);
    glBindBuffer(GL_ARRAY_BUFFER, building->patternRangeBuffer);
    setTexRangePointer(nullptr, 2);
  } else {
    setTexCoordPointer(building->patternTexCoords.data(), 3);
    setTexRangePointer(building->patternRanges.data(), 2);
  }
}

void CopycatBuildingShader::beginDraw(ViewContext* /*viewContext*/, int mode) {
  drawMode = mode;
  if (patternDirty) {
    refreshPattern();
    patternDirty = false;
  }
  glUniform1f(patternOpacityLocation, patternOpacity);
  glUniform4fv(bottomParameterLocation, 1, bottomParameter);
  glUniform2fv(texScaleLocation, 1, texScale);
  if (mode == 2) {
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

void CopycatBuildingShader::makeEmptyPatternTexture() {
  static const uint8_t kZero[4] = {0, 0, 0, 0};
  glGenTextures(1, &patternTexture);
  glBindTexture(GL_TEXTURE_2D, patternTexture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, 2, 2, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, kZero);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
}

bool CopycatBuildingShader::buildPatternAtlas(const std::vector<std::string>& imagePaths, bool* brokenImage) {
  if (brokenImage != nullptr) *brokenImage = false;
  if (imagePaths.empty()) return false;
  // The same grid as the pattern table's, so image i lands in cell i.
  int32_t gridColumns = 1, gridRows = 1;
  patternGridSize(static_cast<int32_t>(imagePaths.size()) + 1, gridColumns, gridRows);
  const uint32_t columns = static_cast<uint32_t>(gridColumns);
  const uint32_t rows = static_cast<uint32_t>(gridRows);

  GLuint texture = 0;
  int cellWidth = 0;
  int cellHeight = 0;
  int bytesPerPixel = 0;
  GLenum format = GL_LUMINANCE;
  int x = 0;
  int y = 0;
  for (const std::string& path : imagePaths) {
    std::shared_ptr<Surface> surface = loadSurfaceFromFile(path.c_str());
    if (!surface || surface->pixels == nullptr || surface->width <= 0 || surface->height <= 0) {
      if (brokenImage != nullptr) *brokenImage = true;
      if (texture != 0) glDeleteTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, 0);
      return false;
    }
    if (texture == 0) {
      cellWidth = surface->width;
      cellHeight = surface->height;
      bytesPerPixel = surface->bytesPerPixel;
      format = formatForBytesPerPixel(bytesPerPixel);
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexImage2D(GL_TEXTURE_2D, 0, format, static_cast<GLsizei>(columns * cellWidth),
                   static_cast<GLsizei>(rows * cellHeight), 0, format, GL_UNSIGNED_BYTE, nullptr);
    }
    // Every cell has the first image's size and format; copying another
    // image with them would read past its pixels. Its cell stays empty so
    // that the later images keep their cells.
    if (surface->width == cellWidth && surface->height == cellHeight && surface->bytesPerPixel == bytesPerPixel) {
      std::vector<uint8_t> tight = packSurfaceRows(*surface);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, cellWidth, cellHeight, format, GL_UNSIGNED_BYTE, tight.data());
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    x += cellWidth;
    if (x >= static_cast<int>(columns) * cellWidth) {
      x = 0;
      y += cellHeight;
    }
  }
  texScale[0] = 1.0f / static_cast<float>(columns);
  texScale[1] = 1.0f / static_cast<float>(rows);
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  patternTexture = texture;
  return true;
}

bool CopycatBuildingShader::buildPatternFromPackage(const std::string& packageCode) {
  if (engineContext == nullptr) return false;
  std::shared_ptr<ConfigurationData> configuration = engineContext->getConfiguration();
  if (!configuration) return false;
  std::shared_ptr<ResourceConfiguration> resources = configuration->getResourceConfiguration();
  if (!resources) return false;
  std::shared_ptr<ResourcePackage> package = resources->findPackage(packageCode);
  if (!package || package->getBundleType() != kPackageImage || package->getResources().empty()) return false;
  std::vector<std::string> paths;
  for (const auto& item : package->getResources()) paths.push_back(item ? item->getFullPath() : std::string());
  bool broken = false;
  const bool built = buildPatternAtlas(paths, &broken);
  if (broken) configuration->markBrokenPackage(packageCode);
  return built;
}

void CopycatBuildingShader::refreshPattern() {
  std::string packageCode = "3D_PATTERN";
  fetchCopycatSettings(packageCode);
  deleteTexture(patternTexture);
  if (!buildPatternFromPackage(packageCode)) makeEmptyPatternTexture();
}

// Pattern opacity, bottom band and package code of the current map style.
void CopycatBuildingShader::fetchCopycatSettings(std::string& packageCode) {
  if (engineContext == nullptr) return;
  std::shared_ptr<QELStyleCache> styleCache = engineContext->getStyleCache();
  if (!styleCache) return;
  const CopycatStyle& style = styleCache->getCopycatStyle();
  patternOpacity = style.patternOpacity;
  bottomParameter[0] = style.bottomLineBegin;
  bottomParameter[1] = style.bottomLineEnd;
  bottomParameter[2] = style.bottomLineOpacity;
  bottomParameter[3] = 0.0f;
  packageCode = style.patternPackageCode;
}

}  // namespace qel
