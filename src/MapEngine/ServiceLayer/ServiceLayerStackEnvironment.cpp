/*
 * Draws the sky and the fog as two textured quads, steered by the phase passed to drawEnvironment.
 * In the ENVIRONMENT phase it creates the buffers once, swaps both textures when the frame's sky
 * type differs from the loaded one, then derives the visible part of the sky image from tilt and
 * field of view. The other two phases only move the scissor rectangle. The methods that touch GL
 * need a current context.
 */
#include "MapEngine/ServiceLayer/ServiceLayerStackEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "MCL/parser/ConfigurationData.h"
#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ScreenQuadShader.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/Util/QELUtil.h"
#include "base/TextureParameters.h"

namespace qel {

namespace {
const float kQuadPositions[12] = {-1, 1, 0, 1, 1, 0, -1, -1, 0, 1, -1, 0};
// Vertices run top left, top right, bottom left, bottom right, so v is 0 at the upper edge and 1
// at the lower one.
const float kQuadTexCoords[8] = {0, 0, 1, 0, 0, 1, 1, 1};
constexpr double kDegree = M_PI / 180.0;
}  // namespace

void ServiceLayerStackEnvironment::load() {
  if (loaded) return;
  glGenBuffers(1, &quadPositions);
  glBindBuffer(GL_ARRAY_BUFFER, quadPositions);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kQuadPositions), kQuadPositions, GL_STATIC_DRAW);
  glGenBuffers(1, &quadTexCoords);
  glBindBuffer(GL_ARRAY_BUFFER, quadTexCoords);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kQuadTexCoords), kQuadTexCoords, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  loaded = true;
}

// Yields 0 without a context, configuration or resource path. The wrap members are read here, so
// they must be set before the call.
GLuint ServiceLayerStackEnvironment::loadItem(const char* itemName) {
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  auto configuration = context ? context->getConfiguration() : nullptr;
  if (!configuration) return 0;
  const std::string path = configuration->findResourcePackage(packageCode, itemName);
  if (path.empty()) return 0;
  TextureParameters parameters;
  setDefaultTextureParameters(parameters);
  parameters.wrapS = static_cast<int>(wrapS);
  parameters.wrapT = static_cast<int>(wrapT);
  return loadTextureFromFile(path.c_str(), nullptr, nullptr, parameters);
}

void ServiceLayerStackEnvironment::reloadImages(int32_t type) {
  glBindTexture(GL_TEXTURE_2D, 0);
  uint32_t sky = skyTexture, fog = fogTexture;
  deleteTexture(sky);
  deleteTexture(fog);
  skyTexture = fogTexture = 0;
  // Stored whether or not the images load: a failed one stays 0 and is not tried again every
  // frame, only after a type change or releaseGL.
  skyType = type;
  wrapS = wrapT = GL_CLAMP_TO_EDGE;
  char itemName[256];
  std::snprintf(itemName, sizeof(itemName), "SKYBOX_%02d", type);
  skyTexture = loadItem(itemName);
  std::snprintf(itemName, sizeof(itemName), "FOG_%02d", type);
  fogTexture = loadItem(itemName);
}

void ServiceLayerStackEnvironment::releaseGL() {
  if (!loaded) return;
  glDeleteBuffers(1, &quadPositions);
  glDeleteBuffers(1, &quadTexCoords);
  quadPositions = quadTexCoords = 0;
  uint32_t sky = skyTexture, fog = fogTexture;
  deleteTexture(sky);
  deleteTexture(fog);
  skyTexture = fogTexture = 0;
  skyType = -1;
  loaded = false;
}

void ServiceLayerStackEnvironment::drawTexturedQuad(ViewContext* view, GLuint texture, const float offsetScale[4],
                                                    GLenum s, GLenum t) {
  auto shader = std::dynamic_pointer_cast<ScreenQuadShader>(view->getShaderManager()->getShader(SHADER_SCREEN_QUAD));
  if (!shader) return;
  view->useProgram(shader);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Wrap modes belong to the texture object, so these replace the ones given at load. With name 0
  // they would alter GL's default texture.
  if (texture != 0) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(s));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(t));
  }
  if (shader->offsetScaleLocation >= 0) glUniform4fv(shader->offsetScaleLocation, 1, offsetScale);
  glBindBuffer(GL_ARRAY_BUFFER, quadPositions);
  // The null pointer means offset 0 in the bound buffer, so each bind must precede its pointer
  // call.
  shader->setPositionPointer(nullptr, 3);
  glBindBuffer(GL_ARRAY_BUFFER, quadTexCoords);
  shader->setTexCoordPointer(nullptr, 2);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Angles are in degrees. With height 800, tilt 60 and half angle 15, a horizon at 60 gives row
// 400, and one at 75 gives about 0.
double ServiceLayerStackEnvironment::horizonRow(double tilt, double halfFovy, double horizonAngle, double height) {
  if (!(tilt - halfFovy <= horizonAngle && horizonAngle <= tilt + halfFovy)) return 0.0;
  const float tanHalf = std::tan(static_cast<float>(halfFovy * kDegree));
  if (tanHalf == 0.0f) return 0.0;
  return height / 2.0 - std::fabs(std::tan((horizonAngle - tilt) * kDegree)) * height / (2.0 * std::fabs(tanHalf));
}

void ServiceLayerStackEnvironment::drawSky(ViewContext* view, int32_t width, int32_t height) {
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  if (!state) return;
  CameraState& camera = view->getCameraState();
  const uint32_t level = camera.getLevel(), sub = camera.getSubLevel();
  const double T = camera.getTilt(), F = camera.getFovy(), h = F / 2;
  const double A = state->skyBoxConfig.horizonAngleAt(level, sub);
  const double M = state->cameraConfig.max3dAngleAt(level, sub);
  const double K = state->skyBoxConfig.skyWidthWeightAt(level, sub);
  const double pT = horizonRow(T, h, A, height);
  // Up to the tilt limit M the row at M wins when A lies above M, so the horizontal scale holds
  // steady while the camera tilts.
  const double pixels = M < T ? pT : std::max(pT, horizonRow(M, h, A, height));
  float offsetScale[4] = {0, 0, 1, 1};
  if (pixels > 0 && height > 0) {
    // Width 1000, pixels 50, F 30 and K 1 give 20 * 30 / 360 = 1.67 image widths, which is why u
    // repeats. With no pixels the whole image is kept, avoiding a division by zero.
    const double uScale = (width / pixels) * F * K / 360.0;
    offsetScale[0] = static_cast<float>(((F * width / height) / 2 + T) / 360.0 - uScale / 2);
    offsetScale[2] = static_cast<float>(uScale);
  }
  if (T <= M) {
    const double a = h - std::min(h, A - M);
    if (a > 0) {
      // Offset and scale sum to 1, which pins the image's lower edge to the quad's. With h 15, A
      // 80 and M 75, a is 10: tilt 75 shows the whole image, tilt 70 its lower half.
      const double s = std::max(std::min(h, h - (A - T)) / a, 0.0);
      offsetScale[3] = static_cast<float>(s);
      offsetScale[1] = static_cast<float>(1 - s);
    }
  }
  drawTexturedQuad(view, skyTexture, offsetScale, GL_REPEAT, GL_CLAMP_TO_EDGE);
}

void ServiceLayerStackEnvironment::drawEnvironment(ViewContext* view, int32_t phase) {
  if (!view) return;
  MapEngineContext* context = tileData ? tileData->engineContext : nullptr;
  ViewRenderState* state = context ? context->getRenderState() : nullptr;
  if (!state || !state->skyBoxConfig.isVisible()) return;
  const int32_t W = view->getWidth(), H = view->getHeight(), E = skyBandHeight;
  if (phase == ENVIRONMENT) {
    load();
    const int32_t type = view->currentFrame().skyType;
    if (type != skyType) reloadImages(type);
    if (E < 1) return;
    // GL counts y from the bottom: with H 1000, E 300 and Q 40 the sky fills 700 to 1000 and the
    // fog 660 to 700.
    glScissor(0, H - E, W, E);
    glViewport(0, H - E, W, E);
    // The strip winds clockwise, so default culling would drop it.
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glEnable(GL_SCISSOR_TEST);
    glDepthMask(GL_FALSE);
    drawSky(view, W, E);
    CameraState& camera = view->getCameraState();
    const int32_t Q = static_cast<int32_t>(
        std::lround(view->getDensityScale() * state->skyBoxConfig.fogHeightAt(camera.getLevel(), camera.getSubLevel())));
    glEnable(GL_BLEND);
    glScissor(0, H - Q - E, W, Q);
    glViewport(0, H - Q - E, W, Q);
    const float plain[4] = {0, 0, 1, 1};
    drawTexturedQuad(view, fogTexture, plain, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
    glScissor(0, 0, W, H);
    glViewport(0, 0, W, H);
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_CULL_FACE);
  } else if (phase == BEFORE_2D) {
    // Only the rectangle changes; the scissor test itself is left as it was.
    if (E >= 1) glScissor(0, 0, W, H - E);
  } else if (phase == BEFORE_3D) {
    glScissor(0, 0, W, H);
  }
}

}  // namespace qel
