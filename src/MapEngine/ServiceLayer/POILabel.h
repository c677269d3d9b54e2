// The text half of a POI: one or two lines measured and rendered by the text
// book, placed next to the icon or centred on the point, faded like the icon.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/ServiceLayer/LabelLineMode.h"
#include "MapEngine/ServiceLayer/POIElement.h"

namespace qel {

class LabelQuadBatch;
class TextBook;
class TextPage;
struct LabelPlacement;
struct TextReq;
struct TextureInfo;

struct POIText {
  std::string text;
  uint16_t width = 0;
  uint16_t height = 0;
  int16_t metric = 0;
  int16_t lineSpacing = 0;
  uint8_t measured = 0;
  uint8_t rendered = 0;
  uint8_t renderPending = 0;
  std::vector<TexelPair> glyphBoxes;
  TextPage* texture = nullptr;
  std::shared_ptr<TextReq> measureRequest;
  std::shared_ptr<TextReq> renderRequest;
};

class POILabel : public POIElement {
 public:
  enum eLABEL_STATE : int32_t {
    LABEL_IDLE = 0,
    LABEL_MEASURING = 1,
    LABEL_MEASURED = 2,
    LABEL_RENDERING = 3,
    LABEL_READY = 4,
  };

  using BatchMap = std::map<const TextPage*, LabelQuadBatch>;

  POILabel(std::shared_ptr<EngineContextHolder> engine, POIObjectData* owner, bool useTextCache);
  ~POILabel() override;

  void show() override { fadingOut = 0; }
  void prepare() override;
  bool isReady() const override { return state == LABEL_READY; }

  void setLineMode(int32_t mode) { lineMode = mode; }
  void setText(const std::string& first, const std::string& second);
  void setState(int32_t next);
  // The icon's screen box places the text beside it; null centres it on the point.
  void buildVertices(ViewContext* view, const ScreenBounds* iconBounds);
  // With a hint, text pages are bound only when they differ from the hinted one.
  void draw(ViewContext* view, const TextPage** hint);
  void appendToBatch(BatchMap& batches) const;
  void reset();
  bool hasSecondText() const { return lineMode >= kLabelLineJoined && !text2.text.empty(); }
  void setPlacementIndex(int32_t index);
  int32_t getPlacementIndex() const { return placementIndex; }
  void setAlignment(const LabelPlacement& placement);
  void setOffset(const LabelPlacement& placement);
  void setGaps(const LabelPlacement& placement);
  void setLineAlign(const LabelPlacement& placement);
  float textScale() const;
  int32_t getState() const { return state; }

  int32_t lineMode = kLabelLineSingle;
  int32_t state = LABEL_IDLE;
  POIText text1;
  POIText text2;
  uint8_t textsRendered = 0;
  uint8_t textsMeasured = 0;
  uint8_t useTextCache;
  float anchorX = 0.5f;
  float anchorY = 0.5f;
  float lineAlign;
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  float gapLeft;
  float gapTop;
  float gapRight;
  float gapBottom;
  int32_t placementIndex = 0;

 protected:
  void applyStyle() override;

 private:
  // Two lines are drawn only when the second line has a text: a second-line
  // mode without one is a one-line label (it would otherwise wait for ever
  // for a text that is never requested).
  bool twoLines() const { return hasSecondText(); }
  TextBook* textBook() const;
  void applyPlacement(const LabelPlacement& placement);
  void releaseText(POIText& text);
  void releaseTexts();
  std::shared_ptr<TextReq> request(POIText& text, bool measureOnly);
  void onTextReady(POIText& text, const TextureInfo& info);
};

}  // namespace qel
