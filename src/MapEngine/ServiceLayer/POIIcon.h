// The icon of a POI: an image on a texture-book page, named by its own codes
// or by its style's "icon" value, drawn as one screen (or map) quad.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "MapEngine/ServiceLayer/POIElement.h"
#include "MapEngine/Texture/ImageClient.h"
#include "MapEngine/Texture/ImageRect.h"

namespace qel {

class LabelQuadBatch;
struct ImageSlot;

class POIIcon : public POIElement, public ImageClient {
 public:
  static constexpr int32_t kImageNotRequested = 0;
  static constexpr int32_t kImageAssigned = 1;
  static constexpr int32_t kImageMissing = 2;

  using BatchMap = std::map<std::string, LabelQuadBatch>;

  POIIcon(std::shared_ptr<EngineContextHolder> engine, POIObjectData* owner);
  ~POIIcon() override;

  void show() override { fadingOut = 0; }
  void prepare() override;
  bool isReady() const override { return imageState != kImageNotRequested; }

  void setAlign(int32_t x, int32_t y);
  void setAnchor(const Vector2<float>& anchor);
  const Vector2<float>& getAnchor() const { return anchorPoint; }
  void setOffset(const Vector2<float>& offset);
  void setSize(const Vector2<float>& size);
  void setImageCodes(std::string page, std::string image);
  const std::string& pageCodeRef() const { return pageCode; }
  const std::string& imageNameRef() const { return imageName; }
  // The page the image lives on: its own code, else its style's.
  const std::string& imageKey() const;
  void setImageState(int32_t state);
  std::string requestedPageCode() const override { return imageKey(); }
  std::string requestedImageName() const override;
  // The texture book's answer: no slot means the image does not exist.
  void setTextureRegions(ImageSlot* slot, const ImageRect& rect, bool premultiplied, bool explicitSize) override;
  void releaseImage();
  void buildVertices(ViewContext* view, ViewRenderState* renderState);
  void draw(ViewContext* view);
  void appendToBatch(BatchMap& batches) const;

  uint8_t premultipliedAlpha = 0;
  float quadWidth = 0.0f;
  float quadHeight = 0.0f;
  float anchorX = 0.0f;
  float anchorY = 0.0f;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  float sizeX = 0.0f;
  float sizeY = 0.0f;
  Vector2<float> anchorPoint{0.5f, 0.5f};
  std::string pageCode;
  std::string imageName;
  int32_t imageState = kImageNotRequested;
  int32_t alignX = 0;
  int32_t alignY = 0;

 protected:
  void applyStyle() override;

 private:
  void applyAnchor();
};

}  // namespace qel
