// One callout popup: a speech-bubble frame with a tail standing on a world
// point, a one-line text and an icon, drawn in screen space over the map. It
// pops open and closes with scale and fade animations. GL thread only; the
// picker manager creates, prepares, draws and destroys it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "MapEngine/ServiceLayer/ObjectData.h"
#include "MapEngine/ServiceLayer/POILabel.h"
#include "MapEngine/Util/Interpolator.h"
#include "MapEngine/Util/MultiPhaseInterpolator.h"
#include "MapEngine/Util/ScreenBounds.h"
#include "qel/HitRecord.h"
#include "qel/Vector2.h"

namespace qel {

class MapEngineContext;
struct STYLE_INFO;

class COPopupObjectData : public ObjectData {
 public:
  // Characters kept before "..." and bytes copied at most.
  static constexpr int kMaxTextCharacters = 14;
  static constexpr size_t kMaxTextBytes = 255;

  explicit COPopupObjectData(MapEngineContext* engineContext);
  ~COPopupObjectData() override;

  void releaseGL() override;
  bool hitTest(float x, float y) override;
  void draw(ViewContext* view) override;
  void prepare(ViewContext* view) override { prepare(view, 0); }
  virtual void prepare(ViewContext* view, int64_t time);
  virtual void drawFrame(ViewContext* view);
  virtual void drawLabel(ViewContext* view);

  // The record's text cut to 14 characters followed by "...".
  static std::string shortenText(const std::string& text);

  void setText(const HitRecord& record);
  void setPosition(const Vector2<double>& world);
  const Vector2<double>& worldPosition() const { return label.position; }
  void setLabelStyle(std::shared_ptr<const STYLE_INFO> style);
  void setOffset(int16_t x, int16_t y);
  void setObjectType(int32_t type) { objectType = type; }
  void setRecord(const HitRecord& record);
  HitRecord record() const;
  void close();
  void dropIfClosing();
  // Screen layout around the projected anchor (x, y), with density d, scales
  // (sx, sy) and the text size (tw, th) in texels.
  void layoutAt(float x, float y, float d, float sx, float sy, float tw, float th);

  bool isReady() const { return ready != 0; }
  bool isRemoved() const { return removed != 0; }
  bool isClosing() const { return closing != 0; }
  void markRemoved() { removed = 1; }

  int32_t objectId = 0;
  std::unique_ptr<Interpolator<float>> fadeAnimator;
  std::unique_ptr<MultiPhaseInterpolator<float>> widthAnimator;
  std::unique_ptr<MultiPhaseInterpolator<float>> heightAnimator;
  Vector2<float> screenOffset{0.0f, 0.0f};
  Vector2<float> textQuad[4];
  int32_t objectType = 0;
  std::string recordText;
  int32_t recordType = -1;
  std::map<std::string, PropertyValue> recordProperties;
  MapEngineContext* engineContext;
  POILabel label;
  Vector2<float> frameVertices[20];
  Vector2<float> frameTexCoords[20];
  uint16_t frameIndices[30];
  uint8_t ready = 0;
  uint8_t removed = 0;
  uint8_t closing = 0;
  uint8_t ownedByMarker = 0;
  ScreenBounds hitRect;
  float fade = 0.0f;
  uint32_t frameTexture = 0;
  uint32_t iconTexture = 0;

 private:
  void startOpening();
  void buildFrameTextures();
  void layout(ViewContext* view, float sx, float sy);
  void startAnimators(float fadeFrom, float fadeTo, uint32_t fadeEasing, float widthMid, float widthEnd,
                      float heightMid, float heightEnd, float startScale);
};

}  // namespace qel
