/*
 * Paints the wall-pattern images of a style into one GL texture and hands it to the building
 * shader. loadStylePattern applies the context's style and picks its package code,
 * buildPatternFromPackage turns that package into a list of image paths, and buildPatternAtlas
 * uploads them cell by cell. A failure on the way comes back as false, which loadStylePattern
 * answers with texture 0. The GL calls need a current context on the calling thread.
 */
#include "MapEngine/ServiceLayer/BdaPatternAtlas.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>

#include "MCL/parser/ConfigurationData.h"
#include "MCL/parser/ResourceConfiguration.h"
#include "MCL/parser/ResourceItem.h"
#include "MCL/parser/ResourcePackage.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/Resource/CopycatBuildingShader.h"
#include "MapEngine/Resource/CopycatStyle.h"
#include "MapEngine/ServiceLayer/BdaPattern.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/Surface.h"

namespace qel {

namespace {

// The result serves as both internal format and data format, which ES 2.0 requires to be equal.
GLenum formatForBytesPerPixel(int bytesPerPixel) {
  switch (bytesPerPixel) {
    case 2:
      return GL_LUMINANCE_ALPHA;
    case 3:
      return GL_RGB;
    case 4:
      return GL_RGBA;
    default:
      return GL_LUMINANCE;
  }
}

bool buildPatternFromPackage(CopycatBuildingShader& shader, MapEngineContext* engineContext,
                             const std::string& packageCode) {
  if (engineContext == nullptr) return false;
  std::shared_ptr<ConfigurationData> configuration = engineContext->getConfiguration();
  if (!configuration) return false;
  std::shared_ptr<ResourceConfiguration> resources = configuration->getResourceConfiguration();
  if (!resources) return false;
  std::shared_ptr<ResourcePackage> package = resources->findPackage(packageCode);
  if (!package || package->getBundleType() != kPackageImage || package->getResources().empty()) return false;
  std::vector<std::string> paths;
  // A null item still adds an empty path, so a path's position in the list, and with it the cell
  // number, stays the item's position in the package.
  for (const auto& item : package->getResources()) paths.push_back(item ? item->getFullPath() : std::string());
  bool broken = false;
  const bool built = buildPatternAtlas(shader, paths, &broken);
  // Marked only when an image failed to load; a package that is absent, empty or of another kind
  // has already returned without a mark.
  if (broken) configuration->markBrokenPackage(packageCode);
  return built;
}

}  // namespace

bool buildPatternAtlas(CopycatBuildingShader& shader, const std::vector<std::string>& imagePaths, bool* brokenImage) {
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
      // Images uploaded before the failing one go with the texture. The shader has not been
      // touched yet and keeps what it had.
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
      // Null data only allocates the storage; the texture stays bound through the loop for the
      // uploads below.
      glTexImage2D(GL_TEXTURE_2D, 0, format, static_cast<GLsizei>(columns * cellWidth),
                   static_cast<GLsizei>(rows * cellHeight), 0, format, GL_UNSIGNED_BYTE, nullptr);
    }
    // Every cell has the first image's size and format; copying another
    // image with them would read past its pixels. Its cell stays empty so
    // that the later images keep their cells.
    if (surface->width == cellWidth && surface->height == cellHeight && surface->bytesPerPixel == bytesPerPixel) {
      std::vector<uint8_t> tight = packSurfaceRows(*surface);
      // Packed rows have no padding, while the default alignment of 4 expects it: 5 pixels of 3
      // bytes make 15 bytes, but GL would step 16.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, cellWidth, cellHeight, format, GL_UNSIGNED_BYTE, tight.data());
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }
    x += cellWidth;
    // With 4 columns of 64 pixels x takes 0, 64, 128 and 192, then 256 wraps to 0 one cell row
    // further. Skipped images advance too.
    if (x >= static_cast<int>(columns) * cellWidth) {
      x = 0;
      y += cellHeight;
    }
  }
  // A cell's share of the atlas: 4 columns give 0.25.
  shader.texScale[0] = 1.0f / static_cast<float>(columns);
  shader.texScale[1] = 1.0f / static_cast<float>(rows);
  // The smaller levels are derived from level 0, so this has to follow the last upload.
  glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindTexture(GL_TEXTURE_2D, 0);
  shader.setPatternTexture(texture);
  return true;
}

void loadStylePattern(CopycatBuildingShader& shader, MapEngineContext* engineContext) {
  std::string packageCode = CopycatStyle().patternPackageCode;
  std::shared_ptr<QELStyleCache> styleCache = engineContext ? engineContext->getStyleCache() : nullptr;
  if (styleCache) {
    const CopycatStyle& style = styleCache->getCopycatStyle();
    shader.applyStyle(style);
    packageCode = style.patternPackageCode;
  }
  // Texture 0 replaces the pattern of an earlier style, which would otherwise stay in use.
  if (!buildPatternFromPackage(shader, engineContext, packageCode)) shader.setPatternTexture(0);
}

}  // namespace qel
