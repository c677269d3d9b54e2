// The image of a raster tile, uploaded as a texture once and drawn tinted.
#pragma once

#include <cstdint>
#include <memory>

#include "MapEngine/ServiceLayer/ServiceLayerStackData.h"
#include "qel/Color.h"

namespace qel {

class Surface;

class ServiceLayerStackImage : public ServiceLayerStackData {
 public:
  explicit ServiceLayerStackImage(ServiceLayerTileData* owner) : ServiceLayerStackData(owner) {}
  ~ServiceLayerStackImage() override;

  // Creates the texture from the image once, then lets the pixels go.
  void upload(ViewContext* view) override;

  void setImage(std::shared_ptr<Surface> surface) { image = std::move(surface); }
  // RGBA bytes packed with red in the lowest byte.
  void setTint(uint32_t rgba);
  void setTintOpacity(float opacity) { tintOpacity = opacity; }
  float getTintOpacity() const { return tintOpacity; }
  const Color<unsigned char>& getTint() const { return tint; }
  uint32_t getTexture() const { return texture; }

  bool uploaded = false;
  uint32_t texture = 0;
  float tintOpacity = 0.0f;
  Color<unsigned char> tint{0, 0, 0, 255};
  std::shared_ptr<Surface> image;
};

}  // namespace qel
