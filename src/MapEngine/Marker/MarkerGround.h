// A ground marker: an application image laid flat on the map between two
// corner points, drawn as one textured quad.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerImageHold.h"

namespace qel {

struct MarkerImage;

class MarkerGroundOptions : public MarkerOptions {
 public:
  std::shared_ptr<MarkerImage> image;
  std::string reuseIdentifier;
  Vector2<double> corner1{0.0, 0.0};
  Vector2<double> corner2{0.0, 0.0};
};

class MarkerGround : public Marker {
 public:
  static constexpr int32_t kDirtyCorners = 1;
  static constexpr int32_t kDirtyImage = 2;
  static constexpr int32_t kDirtyIdentifier = 4;

  MarkerGround(MarkerManager* manager, std::unique_ptr<MarkerGroundOptions> options);

  // Inside the bounds, borders included.
  bool hitTest(ViewContext* view, int32_t x, int32_t y) override;
  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view) override;

  void setBounds(double x1, double y1, double x2, double y2);
  // Ignored when the image is the one already set.
  void setReuseIdentifierAndImage(const std::string& identifier, std::shared_ptr<MarkerImage> image);

  const MarkerGroundOptions& groundOptions() const { return optionsAs<MarkerGroundOptions>(); }
  int32_t dirtyBits = 0;

 private:
  void updateBounds();
};

class MarkerGroundRenderObjectData : public MarkerRenderObjectData {
 public:
  explicit MarkerGroundRenderObjectData(MapEngineContext* engineContext);
  // Deletes the texture too: a render object may go without releaseGL.
  ~MarkerGroundRenderObjectData() override;

  void releaseGL() override;
  void prepare(ViewContext* view, int32_t frameInfo) override;
  void draw(ViewContext* view) override;
  void synchronize(Marker& marker) override;

  uint32_t getTexture() const { return texture; }
  const std::string& getReuseIdentifier() const { return imageHold.id(); }

 private:
  void deleteTexture();

  MapEngineContext* engineContext;
  Vector2<double> corner1{0.0, 0.0};
  Vector2<double> corner2{0.0, 0.0};
  std::shared_ptr<MarkerImage> image;
  uint32_t texture = 0;
  MarkerImageHold imageHold;
  bool textureDirty = false;
  bool premultiplied = false;
};

}  // namespace qel
