#include "MapEngine/ServiceLayer/DebugLayer.h"

#include <GLES2/gl2.h>

#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"

namespace qel {

std::shared_ptr<ServiceLayerTileReqBase> DebugLayer::createTileRequest(const ViewPtr& view, const TileID& tile) {
  std::weak_ptr<TileSourceObserver> observer = tileSourceObserver;
  return std::make_shared<DebugLayerTileReq>(tile, createTileFeature(view), std::move(observer));
}

void DebugLayerTileReq::start() {
  if (state_ != kTileRequestIdle) return;
  auto data = std::make_shared<ServiceLayerTileData>(tile_, feature_);
  auto stack = std::make_unique<DebugStackData>(data.get());
  stack->setRenderKind(DEBUG_);
  stack->setPassKind(9);
  stack->layerIndex = data->feature->layerIndex;
  data->addStack(std::move(stack));
  result_ = std::move(data);
  state_ = kTileRequestDone;
  if (auto observer = observer_.lock()) observer->onRequestDone();
}

void DebugStackData::draw(ViewContext* view) {
  if (!view || !tileData) return;
  auto shader = std::dynamic_pointer_cast<ColorShader>(view->getShaderManager()->getShader(2));
  if (!shader) return;
  view->matrixMode(0);
  view->pushMatrix();
  view->multMatrix(tileData->modelMatrix);
  view->useProgram(shader);
  view->uploadMVPMatrix();
  static const float kBorder[16] = {0, 0, 16383, 0, 0, 16383, 16383, 16383, 0, 0, 0, 16383, 16383, 0, 16383, 16383};
  static const float kBlue[4] = {0, 0, 1, 1};
  unbindBuffers();
  shader->setPositionPointer(kBorder, 2);
  shader->setConstantColor(kBlue);
  holdAttribConstant(*shader, shader->alphaLocation, 1.0f);
  glLineWidth(2.0f);
  glDrawArrays(GL_LINES, 0, 8);
  view->popMatrix();
}

}  // namespace qel
