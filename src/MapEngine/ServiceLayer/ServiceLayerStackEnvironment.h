// Sky above the horizon of a tilted map and a fog band just below it, drawn as
// screen quads in the sky band; also clips the flat map below the sky band.
#pragma once

#include <GLES2/gl2.h>

#include <string>

#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"

namespace qel {

class ServiceLayerStackEnvironment : public ServiceLayerStackData {
 public:
  explicit ServiceLayerStackEnvironment(ServiceLayerTileData* owner) : ServiceLayerStackData(owner) {}

  // Phase 8 sky and fog, 24 clip below the sky band, 25 end of clipping.
  virtual void drawEnvironment(ViewContext* view, int32_t phase);
  void load();
  void reloadImages(int32_t type);
  void releaseGL();
  void drawTexturedQuad(ViewContext* view, GLuint texture, const float offsetScale[4], GLenum wrapS, GLenum wrapT);
  // Pixel row of the horizon from the upper edge for a tilt; 0 when the horizon is out of view.
  static double horizonRow(double tilt, double halfFovy, double horizonAngle, double height);

  int32_t skyBandHeight = 0;
  std::string packageCode = "SKYBOX";
  GLenum wrapS = GL_CLAMP_TO_EDGE;
  GLenum wrapT = GL_CLAMP_TO_EDGE;
  bool loaded = false;
  GLuint quadPositions = 0;
  GLuint quadTexCoords = 0;
  int32_t skyType = -1;
  GLuint fogTexture = 0;
  GLuint skyTexture = 0;

 private:
  GLuint loadItem(const char* name);
  void drawSky(ViewContext* view, int32_t width, int32_t height);
};

}  // namespace qel
