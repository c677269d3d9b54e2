// A popup marker: an application-drawn view image at a world point, with
// alternative placements of which each frame picks the one that stays on
// screen best and overlaps the markers placed before it least.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Marker/PointedMarker.h"

namespace qel {

struct PopupPlacement {
  std::shared_ptr<MarkerImage> image;
  Vector2<float> offset{0.0f, 0.0f};  // density-independent pixels
  Vector2<float> anchor{0.0f, 0.0f};  // relative to the size
  Vector2<float> size{0.0f, 0.0f};    // density-independent pixels
  std::string reuseIdentifier;
};

class MarkerPopupOptions : public PointedMarkerOptions {
 public:
  MarkerPopupOptions() { iconAnchor = Vector2<float>(0.5f, 1.0f); }

  float altitude = 0.0f;
  float alpha = 1.0f;
  bool insideScreen = false;
  bool insideScreenOnce = false;
  std::vector<PopupPlacement> placements;
};

class MarkerPopup : public PointedMarker {
 public:
  // Placement image references to take on the GL thread (op 1 adds).
  struct ImageOp {
    int32_t op = 1;
    std::string reuseIdentifier;
    std::shared_ptr<MarkerImage> image;
  };

  MarkerPopup(MarkerManager* manager, std::unique_ptr<MarkerPopupOptions> options);

  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view) override;
  void onPicked(const Vector2<double>& worldPoint, uint16_t screenX, uint16_t screenY) override;

  void setAltitude(float value);
  void setAlpha(float value);
  void setRotation(float value) override;
  void setInsideScreen(bool first, bool once);
  // Used from the next synchronisation that updates the POI object or uploads images.
  void addPlacement(const PopupPlacement& placement);

  const MarkerPopupOptions& popupOptions() const { return optionsAs<MarkerPopupOptions>(); }
  std::deque<ImageOp> pendingImageOps;
};

class MarkerPopupRenderObjectData : public PointedMarkerRenderObjectData {
 public:
  struct PlacementTexture {
    MarkerTextureRef texture;
    bool premultiplied = false;
  };

  using PointedMarkerRenderObjectData::PointedMarkerRenderObjectData;
  ~MarkerPopupRenderObjectData() override;

  void synchronize(Marker& marker) override;
  void releaseGL() override;
  Vector2<float> getIconAnchor(ViewContext* view, ScreenBoxGrid& taken) override;

  int32_t getChosenPlacement() const { return chosenPlacement; }
  bool getInsideScreen() const { return insideScreen; }

 protected:
  std::unique_ptr<POIObjectData> createPoiObject(PointedMarker& marker) override;
  void updatePoiObject(PointedMarker& marker, POIObjectData& object) override;
  void addImageToTextureBook(PointedMarker& marker) override;

 private:
  void applyPlacement(size_t index);
  void releasePlacementTextures();

  bool insideScreen = false;
  bool insideScreenOnce = false;
  int32_t chosenPlacement = 0;
  std::vector<Vector2<float>> placementAnchors;
  std::vector<Vector2<float>> placementOffsets;
  std::vector<Vector2<float>> placementSizes;
  std::vector<PlacementTexture> placementTextures;
  // One cache reference per drained add operation.
  std::vector<MarkerImageHold> placementHolds;
  // Addresses that key each placement's own uploads in the image cache
  // (a deque never moves its elements).
  std::deque<uint8_t> uploadOwners;
};

}  // namespace qel
