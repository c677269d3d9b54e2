// The own-location marker: the device's position drawn as an icon (a second
// icon while the map is tilted) or as a 3D model, turned by the bearing, and
// a guide line from the screen centre towards the position while it is off
// screen.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerImageHold.h"
#include "qel/Color.h"

namespace qel {

class LineObjectData;
class OBJModel;
struct MarkerImage;

struct LocationGuideStyle {
  Color<unsigned char> fillColor{0, 0, 0, 255};
  Color<unsigned char> strokeColor{0, 0, 0, 0};
  float strokeWidth = 0.0f;
  float lineWidth = 1.0f;
  uint8_t dash[4] = {0, 0, 0, 0};
};

class MarkerLocationOptions : public MarkerOptions {
 public:
  Vector2<double> position{NAN, NAN};
  std::shared_ptr<MarkerImage> icon;
  std::shared_ptr<MarkerImage> tiltIcon;
  Vector2<float> iconSize{0.0f, 0.0f};
  float bearing = 0.0f;
  bool showGuide = false;
  LocationGuideStyle guideStyle;
  int32_t renderMode = 0;  // 1: the icon faces the camera; else it lies flat
  std::string iconReuseIdentifier;
  std::string tiltIconReuseIdentifier;
  std::string modelPath;
  std::string modelTexturePath;
};

class MarkerLocation : public Marker {
 public:
  static constexpr int32_t kDirtyPosition = 1;
  static constexpr int32_t kDirtyImages = 2;
  static constexpr int32_t kDirtyIconSize = 4;
  static constexpr int32_t kDirtyBearing = 8;
  static constexpr int32_t kDirtyShowGuide = 0x10;
  static constexpr int32_t kDirtyGuideStyle = 0x20;
  static constexpr int32_t kDirtyRenderMode = 0x40;
  static constexpr int32_t kDirtyModel = 0x80;
  static constexpr int32_t kDirtyIdentifiers = 0x100;

  MarkerLocation(MarkerManager* manager, std::unique_ptr<MarkerLocationOptions> options);

  // Always true with the guide on, so that the guide is drawn while the
  // position is off screen; else the position inside the rectangle.
  bool intersects(const MarkerBounds& rect) const override;
  // Also needs a position and an icon size or a model.
  bool isVisibleAtLevel(ViewContext* view) const override;
  // Tested against what the last frame synchronised: no GL work here.
  bool hitTest(ViewContext* view, int32_t x, int32_t y) override;
  std::unique_ptr<MarkerRenderObjectData> createRenderObject(ViewContext* view) override;

  void setPosition(double x, double y);
  void setIconSize(float w, float h);
  void setBearing(float value);
  void setShowGuide(bool value);
  void setGuideStyle(const LocationGuideStyle& style);
  void setRenderMode(int32_t value);
  void setObect3D(const std::string& modelPath, const std::string& texturePath);
  void setReuseIdentifierAndImage(const std::string& iconIdentifier, const std::string& tiltIdentifier,
                                  std::shared_ptr<MarkerImage> icon, std::shared_ptr<MarkerImage> tiltIcon);

  const MarkerLocationOptions& locationOptions() const { return optionsAs<MarkerLocationOptions>(); }
  int32_t dirtyBits = 0;

 private:
  void updateBounds();

  Vector2<double> position;
};

class LocationRenderObject : public MarkerRenderObjectData {
 public:
  explicit LocationRenderObject(MapEngineContext* engineContext);
  ~LocationRenderObject() override;

  void releaseGL() override;
  void prepare(ViewContext* view, int32_t frameInfo) override;
  void draw(ViewContext* view) override;
  void synchronize(Marker& marker) override;

  // The synchronised state the marker's hit test reads.
  bool hitTest(ViewContext* view, int32_t x, int32_t y) const;

  uint32_t getIconTexture() const { return iconTexture; }
  uint32_t getTiltIconTexture() const { return tiltIconTexture; }
  bool isGuideActive() const { return guideActive; }
  LineObjectData* getGuideLine() const { return guideLine.get(); }
  const std::shared_ptr<OBJModel>& getModel() const { return model; }
  float getRotation() const { return rotation; }
  const Vector2<double>& getLocation() const { return location; }
  // The texture the next draw uses for the icon (0: none).
  uint32_t chooseTexture(ViewContext* view, bool* premultiplied) const;

 private:
  void deleteTextures();
  void buildGuideLine(int32_t markerId, const LocationGuideStyle& style);

  MapEngineContext* engineContext;
  std::shared_ptr<MarkerImage> icon;
  std::shared_ptr<MarkerImage> tiltIcon;
  Vector2<float> iconSize{0.0f, 0.0f};
  bool texturesDirty = false;
  bool showGuide = false;
  bool guideActive = false;
  bool guideStale = false;
  Vector2<double> guideCenter{NAN, NAN};
  Vector2<double> guideTarget{NAN, NAN};
  std::unique_ptr<LineObjectData> guideLine;
  uint32_t iconTexture = 0;
  bool iconPremultiplied = false;
  uint32_t tiltIconTexture = 0;
  bool tiltIconPremultiplied = false;
  float rotation = 0.0f;
  Vector2<float> iconWorldSize{0.0f, 0.0f};
  Vector2<double> location{NAN, NAN};
  int32_t renderMode = 0;
  std::string modelPath;
  std::string modelTexturePath;
  std::shared_ptr<OBJModel> model;
  MarkerImageHold iconHold;
  MarkerImageHold tiltIconHold;
};

}  // namespace qel
