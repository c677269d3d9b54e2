/*
 * Turns the features of a tile stack into model objects and decides per frame which of them load,
 * fade and get drawn. processStack creates the models, and upload fills the holder they share with
 * the layer's job queue and bin. In a frame, prepareRender3D updates the states and fills
 * drawList, drawDepth advances the fades, and drawColor draws with the resulting alpha, so the
 * three have to run in that order. drawList holds raw pointers to objects owned by models.
 */
#include "MapEngine/Landmark/ServiceLayerStackModel.h"

#include <algorithm>

#include <variant>

#include "MCL/parser/LayerType.h"
#include "MapEngine/Landmark/ModelObjectData.h"
#include "MapEngine/Landmark/ModelServiceLayer.h"
#include "MapEngine/Landmark/ModelSupportHolder.h"
#include "MapEngine/MapViewEngine/QELStackStyle.h"
#include "MapEngine/MapViewEngine/QELStyleCache.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileData.h"
#include "MapEngine/ServiceLayer/ServiceLayerTileFeature.h"
#include "MapEngine/Tile/TileStack.h"
#include "base/Log.h"
#include "base/TimeUtil.h"

namespace qel {

namespace {

const char* const kSourcePath = "src/MapEngine/Landmark/ServiceLayerStackModel";

// Accepts a number stored as any of three types; a missing property or another type gives 0.
float numberProperty(const PropertyMap& properties, const char* name) {
  auto it = properties.find(name);
  if (it == properties.end()) return 0.0f;
  if (const auto* d = std::get_if<double>(&it->second)) return static_cast<float>(*d);
  if (const auto* i = std::get_if<int32_t>(&it->second)) return static_cast<float>(*i);
  if (const auto* u = std::get_if<uint32_t>(&it->second)) return static_cast<float>(*u);
  return 0.0f;
}

// True when each segment's ends lie strictly on opposite sides of the other's line, told by the
// signs of turn. For (0,0)-(2,2) and (0,2)-(2,0), d1 to d4 are -4, 4, 4 and -4, so they cross. A
// touching end gives 0 and does not count.
bool segmentsCross(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
  auto turn = [](float px, float py, float qx, float qy, float rx, float ry) {
    return (qx - px) * (ry - py) - (qy - py) * (rx - px);
  };
  const float d1 = turn(cx, cy, dx, dy, ax, ay), d2 = turn(cx, cy, dx, dy, bx, by);
  const float d3 = turn(ax, ay, bx, by, cx, cy), d4 = turn(ax, ay, bx, by, dx, dy);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

}  // namespace

ServiceLayerStackModel::ServiceLayerStackModel(ServiceLayerTileData* data)
    : ServiceLayerStackBuilding(data), holder(std::make_shared<ModelSupportHolder>()) {}

ServiceLayerStackModel::~ServiceLayerStackModel() {
  // The models' destructor would only cancel their requests; going idle also puts their render
  // data in the bin.
  for (auto& model : models) model->setState(kModelIdle);
}

void ServiceLayerStackModel::processStack(const TileStack* tileStack, const StackInfo*,
                                          const QELStackStyle* stackStyle) {
  if (!tileStack || !stackStyle || !tileData) return;
  const ServiceLayerTileFeature* feature = tileData->feature.get();
  const int32_t textureIndex =
      feature && feature->styleCache ? feature->styleCache->getLandmarkTextureIndex() : 0;
  const TileGeoFrame& frame = tileData->geoFrame;
  models.reserve(tileStack->featureCount());
  for (size_t f = 0; f < tileStack->featureCount(); ++f) {
    const TileGeometry& geometry = *tileStack->featureAt(f);
    const PropertyMap& properties = geometry.properties();
    auto style = stackStyle->getStyle(properties);
    if (!style || !style->display || geometry.points().empty()) continue;
    // Only the first point places the model. With originX 5000, unitSize 0.5 and p.x 200, world x
    // is 5100.
    const Vector2<float>& p = geometry.points().front();
    auto it = properties.find("model");
    const std::string* id = it != properties.end() ? std::get_if<std::string>(&it->second) : nullptr;
    auto model = std::make_unique<ModelObjectData>();
    model->initialise(id ? *id : std::string(), textureIndex,
                      Vector2<double>(frame.originX + p.x * frame.unitSize, frame.originY + p.y * frame.unitSize),
                      numberProperty(properties, "scaleX"), numberProperty(properties, "scaleY"),
                      numberProperty(properties, "scaleZ"), numberProperty(properties, "angle"));
    model->style = style;
    // The holder is shared, so models made before upload get the queue and bin as soon as upload
    // fills it.
    model->holder = holder;
    models.push_back(std::move(model));
  }
}

void ServiceLayerStackModel::upload(ViewContext* view) {
  ServiceLayerStackBuilding::upload(view);
  auto* layer = tileData ? dynamic_cast<ModelServiceLayer*>(tileData->listener) : nullptr;
  if (!layer || layer->layerType != kLayerTypeModel) {
    logAssertion(kSourcePath, "upload", 120);
    return;
  }
  holder->jobQueue = layer->getJobQueue();
  holder->bin = layer->getBin();
}

void ServiceLayerStackModel::onHidden() {
  ServiceLayerStackBuilding::onHidden();
  for (auto& model : models) model->setState(kModelIdle);
}

// Takes the cross product of each edge with the vector from the edge's end to the point; all four
// must be negative. That fits corners listed clockwise with y up: for (0,0), (0,10), (10,10),
// (10,0) and the point (5,5), the first product is -10 * 5 - 0 * 5 = -50. A point on an edge
// counts as outside.
bool ServiceLayerStackModel::insideQuad(double x, double y, const double* q) {
  for (int i = 0; i < 4; ++i) {
    const int prev = (i + 3) % 4;
    const double ex = q[2 * i] - q[2 * prev], ey = q[2 * i + 1] - q[2 * prev + 1];
    const double px = x - q[2 * i], py = y - q[2 * i + 1];
    if (!(ex * py - ey * px < 0)) return false;
  }
  return true;
}

// A horizon of 0 means there is none to test against, so the point passes. A point that cannot be
// projected does not.
bool ServiceLayerStackModel::belowHorizon(ViewContext* view, double x, double y) {
  if (!view || view->getHorizonY() == 0) return true;
  Vector2<float> screen;
  return view->getCamera().worldToScreen(Vector2<double>(x, y), screen) && screen.y > float(view->getHorizonY());
}

bool ServiceLayerStackModel::insideView(ViewContext* view, double x, double y, const double* quad) {
  return insideQuad(x, y, quad) && belowHorizon(view, x, y);
}

// With the horizon at 100 and a fog height of 50, screenY 125 gives 25 / 50 = 0.5, 100 or less
// gives 0, and 150 or more gives 1. A fog height of 0 returns early and so is never divided by.
float ServiceLayerStackModel::visibilityFactor(float screenY, int32_t horizonY, float fogHeight) {
  if (horizonY == 0 || !(fogHeight != 0.0f)) return 1.0f;
  return std::min(std::max(screenY - float(horizonY), 0.0f), fogHeight) / fogHeight;
}

// Three tests cover the ways to overlap: a footprint corner in view, a quad corner inside the
// footprint (a model around the view), and crossing edges (a cross shape, with no corner inside
// the other). Only the first test heeds the horizon.
bool ServiceLayerStackModel::footprintMeetsQuad(const double* fp, const double* q, ViewContext* view) {
  const double x = fp[0], y = fp[1], w = fp[2], h = fp[3];
  const double corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  for (const auto& c : corners)
    if (insideView(view, c[0], c[1], q)) return true;
  for (int i = 0; i < 4; ++i) {
    const double cx = q[2 * i], cy = q[2 * i + 1];
    if (x < cx && cx < x + w && y < cy && cy < y + h) return true;
  }
  for (int e = 0; e < 4; ++e) {
    const auto& a = corners[e];
    const auto& b = corners[(e + 1) % 4];
    for (int k = 0; k < 4; ++k) {
      const int n = (k + 1) % 4;
      if (segmentsCross(float(a[0]), float(a[1]), float(b[0]), float(b[1]), float(q[2 * k]), float(q[2 * k + 1]),
                        float(q[2 * n]), float(q[2 * n + 1])))
        return true;
    }
  }
  return false;
}

void ServiceLayerStackModel::prepareRender3D(ViewContext* view, const double* quad, const int32_t*,
                                             std::unordered_set<std::string>&) {
  // Cleared before the argument check, so an early return leaves nothing for the draw passes.
  drawList.clear();
  if (!view || !quad) return;
  const int64_t now = static_cast<int64_t>(getElapsedMilliseconds());
  Camera& camera = view->getCamera();
  const uint32_t level = camera.getState().getLevel();
  for (auto& owned : models) {
    ModelObjectData& m = *owned;
    if (m.failed) continue;
    Vector2<float> screen;
    // Models fade in from the horizon line down to the fog band's lower edge.
    const float f = camera.worldToScreen(m.position, screen)
                        ? visibilityFactor(screen.y, view->getHorizonY(), view->getFogHeight())
                        : 0.0f;
    // A position that cannot be projected gives 0; a factor of 0.5 with opacity 0.8 gives 0.4.
    m.targetAlpha = f * (m.style ? m.style->modelOpacity : 1.0f);
    // Testing level first also keeps the shift below the mask's 32 bits, beyond which it would be
    // undefined.
    const bool levelOn = level < 32 && ((m.levelMask >> level) & 1u) != 0;
    if (levelOn && !m.renderData) {
      // Loading goes by the position alone, as the footprint is only known once there is render
      // data.
      if (insideView(view, m.position.x, m.position.y, quad)) {
        if (m.state == kModelIdle) m.setState(kModelLoading);
      } else if (m.requestTime != 0 && now - m.requestTime > 2000) {
        // Gives up a load still unanswered more than 2000 ms after its request while the model is
        // out of view; coming back into view starts a new one.
        m.setState(kModelIdle);
      }
    } else if (levelOn) {
      if (footprintMeetsQuad(m.footprint, quad, view)) {
        // Arrived render data leaves the state at kModelLoading, so the first frame in view is
        // what shows the model and starts its fade.
        if (m.state == kModelHidden || m.state == kModelLoading) m.setState(kModelShown);
        if (m.state == kModelShown) {
          if (m.fadingOut) m.fadeIn();
          drawList.push_back(&m);
        }
      } else if (m.state == kModelShown) {
        if (!m.fadingOut) m.fadeOut();
        // Stays on the list while fading out, because advanceFade runs only for listed models and
        // is what ends the fade in kModelHidden.
        drawList.push_back(&m);
      } else if (now - m.lastDrawn > 3000) {
        m.setState(kModelIdle);
      }
    } else if (!m.renderData) {
      // At a level that is switched off, the model is neither loaded nor drawn, and the same two
      // time limits release it.
      if (m.requestTime != 0 && now - m.requestTime > 2000) m.setState(kModelIdle);
    } else if (now - m.lastDrawn > 3000) {
      m.setState(kModelIdle);
    }
  }
}

void ServiceLayerStackModel::drawDepth(ViewContext* view) {
  if (!view || !view->getShaderManager() || drawList.empty()) return;
  std::shared_ptr<QELShader> program = view->getShaderManager()->currentShader();
  if (!program) return;
  const int64_t now = static_cast<int64_t>(getElapsedMilliseconds());
  unbindBuffers();  // models draw from client memory
  view->matrixMode(0);
  for (ModelObjectData* m : drawList) {
    // Goes first because drawDepth skips models whose alpha is 0, and a newly shown model starts
    // there.
    m->advanceFade(view, now);
    m->drawDepth(view, *program);
  }
}

void ServiceLayerStackModel::drawColor(ViewContext* view) {
  if (!view || !view->getShaderManager() || drawList.empty()) return;
  std::shared_ptr<QELShader> program = view->getShaderManager()->currentShader();
  if (!program) return;
  const int64_t now = static_cast<int64_t>(getElapsedMilliseconds());
  // With a vertex or index buffer bound, GL would take the models' client pointers as offsets into
  // it.
  unbindBuffers();
  view->matrixMode(0);
  for (ModelObjectData* m : drawList) m->drawColor(view, *program, now);
}

}  // namespace qel
