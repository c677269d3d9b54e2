/*
 * Builds tiles that carry no downloaded content, just one render stack that draws the tile's
 * border and its id. A request goes from idle to done inside start(), which makes the tile data,
 * gives it that stack and then tells the observer. Later draw() runs drawLabel() first, which
 * creates the labels once and keeps them, and then strokes the border in tile units through the
 * tile's model matrix. The labels are laid out in screen pixels instead, so labelScale() measures
 * the tile on screen and shrinks the text to fit.
 */
#include "MapEngine/ServiceLayer/DebugLayer.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/TextureVertexPoiShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/DrawPass.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/LabelLineMode.h"
#include "MapEngine/ServiceLayer/POILabel.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"

namespace qel {

std::shared_ptr<ServiceLayerTileReqBase> DebugLayer::createTileRequest(const ViewPtr& view, const TileID& tile) {
  std::weak_ptr<TileSourceObserver> observer = tileSourceObserver;
  return std::make_shared<DebugLayerTileReq>(tile, createTileFeature(view), std::move(observer));
}

void DebugLayerTileReq::start() {
  // A second start() ends here, so the data is built once and the observer is told once.
  if (state_ != kTileRequestIdle) return;
  auto data = std::make_shared<ServiceLayerTileData>(tile_, feature_);
  auto stack = std::make_unique<DebugStackData>(data.get());
  stack->setRenderKind(DEBUG_);
  stack->setPassKind(kPassBeforePoi);
  stack->layerIndex = data->feature->layerIndex;
  data->addStack(std::move(stack));
  result_ = std::move(data);
  state_ = kTileRequestDone;
  // The result and the done state are set before this call, so an observer that asks for them at
  // once finds the finished tile. The weak reference lets the observer go away while a request is
  // still waiting.
  if (auto observer = observer_.lock()) observer->onRequestDone();
}

DebugStackData::DebugStackData(ServiceLayerTileData* data) : ServiceLayerStackData(data) {}

// Defined here, where POILabel is a complete type: the header only forward-declares it, and the
// unique_ptrs in the vector need the full type to delete their labels.
DebugStackData::~DebugStackData() = default;

void DebugStackData::drawLabel(ViewContext* view) {
  if (labels.empty()) {
    auto holder = std::make_shared<EngineContextHolder>();
    holder->engine = tileData->engineContext;
    ViewRenderState* state = holder->engine ? holder->engine->getRenderState() : nullptr;
    const float density = state ? state->densityScale : view->getDensityScale();
    // Dark text in a light halo stands out on the light ground and roads.
    auto style = std::make_shared<STYLE_INFO>();
    style->fontSize = 15.0f * density;
    style->labelFillColor = Color<unsigned char>{0, 0, 0, 255};
    style->labelFillOpacity = 1.0f;
    style->labelStrokeColor = Color<unsigned char>{255, 255, 255, 255};
    style->labelStrokeOpacity = 1.0f;
    style->labelStrokeWidth = 2.0f * density;
    // "level/", "x/" and "y" one under the other: short lines fit a tile's
    // width at a size that can be read, where one long line shrinks to a smudge.
    const std::string id = tileIdToString(tileData->tileId);
    const TileGeoFrame& frame = tileData->geoFrame;
    // Each piece runs up to and including the next slash, and the last one takes the rest.
    // "12/345/678" gives "12/", "345/" and "678", with from at 0, 3 and 7.
    for (size_t from = 0; from < id.size();) {
      const size_t slash = id.find('/', from);
      const size_t to = slash == std::string::npos ? id.size() : slash + 1;
      auto label = std::make_unique<POILabel>(holder, nullptr, false);
      label->setLineMode(kLabelLineSingle);
      label->setStyle(style);
      label->setText(id.substr(from, to - from), std::string());
      label->position =
          Vector2<double>(frame.originX + 8191.5 * frame.unitSize, frame.originY + 8191.5 * frame.unitSize);
      label->setState(POILabel::LABEL_RENDERING);
      labels.push_back(std::move(label));
      from = to;
    }
  }
  // The line height and the scale are taken over all labels, so drawing waits until the last one
  // is ready.
  for (const auto& label : labels) {
    if (!label->isReady()) return;
  }
  auto shader =
      std::dynamic_pointer_cast<TextureVertexPoiShader>(view->getShaderManager()->getShader(SHADER_TEXTURE_VERTEX_POI));
  if (!shader) return;
  const float scale = labelScale(view);
  float lineHeight = 0.0f;
  for (const auto& label : labels) lineHeight = std::max(lineHeight, static_cast<float>(label->text1.height));
  lineHeight *= scale;
  view->pushScreenMatrices();
  view->useProgram(shader);
  view->uploadMVPMatrix();
  unbindBuffers();
  glDisable(GL_CULL_FACE);
  for (size_t i = 0; i < labels.size(); ++i) {
    POILabel& label = *labels[i];
    label.scale = scale;
    // Centres the block of lines on the tile's middle: three labels with a line height of 20 get
    // the offsets -20, 0 and 20.
    label.offsetY = (static_cast<float>(i) - 0.5f * static_cast<float>(labels.size() - 1)) * lineHeight;
    label.buildVertices(view, nullptr);
    label.updateBounds(view);
    label.draw(view, nullptr);
  }
  glEnable(GL_CULL_FACE);
  glBindTexture(GL_TEXTURE_2D, 0);
  view->popScreenMatrices();
}

float DebugStackData::labelScale(ViewContext* view) const {
  const TileGeoFrame& frame = tileData->geoFrame;
  const double middle = frame.originY + 8191.5 * frame.unitSize;
  Camera& camera = view->getCamera();
  Vector2<float> west, east;
  if (!camera.worldToScreen(Vector2<double>(frame.originX, middle), west) ||
      !camera.worldToScreen(Vector2<double>(frame.originX + 16383.0 * frame.unitSize, middle), east)) {
    return 1.0f;
  }
  // A few pixels of the tile on each side stay clear, so two ids never touch.
  const float margin = 8.0f * view->getDensityScale();
  // The straight distance between the two projected ends is right for a rotated map too, where the
  // tile's middle row runs diagonally across the screen.
  const float side = std::hypot(east.x - west.x, east.y - west.y);
  float width = 0.0f, height = 0.0f;
  for (const auto& label : labels) {
    width = std::max(width, static_cast<float>(label->text1.width));
    height += label->text1.height;
  }
  float scale = 1.0f;
  // With a side of 108, a margin of 8 and a widest line of 200 the scale is 100 / 200 = 0.5. A
  // tile smaller than the margin gives 0, not a negative scale.
  if (width > 0.0f && side - margin < width) scale = std::max(0.0f, (side - margin) / width);
  // The height is tested as already shrunk: at scale 0.5 a height of 240 still needs 120 of the
  // 100 free pixels, so the scale drops further to 100 / 240, about 0.42.
  if (height > 0.0f && side - margin < height * scale) scale = std::max(0.0f, (side - margin) / height);
  return scale;
}

void DebugStackData::draw(ViewContext* view) {
  if (!view || !tileData) return;
  drawLabel(view);
  auto shader = std::dynamic_pointer_cast<ColorShader>(view->getShaderManager()->getShader(SHADER_COLOR));
  if (!shader) return;
  view->matrixMode(0);
  view->pushMatrix();
  view->multMatrix(tileData->modelMatrix);
  view->useProgram(shader);
  view->uploadMVPMatrix();
  static const float kBorder[16] = {0, 0, 16383, 0, 0, 16383, 16383, 16383, 0, 0, 0, 16383, 16383, 0, 16383, 16383};
  static const float kBlue[4] = {0, 0, 1, 1};
  // kBorder lies in client memory. With an array buffer still bound, GL would read its address as
  // an offset into that buffer.
  unbindBuffers();
  shader->setPositionPointer(kBorder, 2);
  shader->setConstantColor(kBlue);
  holdAttribConstant(*shader, shader->alphaLocation, 1.0f);
  glLineWidth(2.0f);
  glDrawArrays(GL_LINES, 0, 8);
  view->popMatrix();
}

}  // namespace qel
