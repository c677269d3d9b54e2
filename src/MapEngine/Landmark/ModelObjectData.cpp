/*
 * Takes one landmark through loading, display, fading and release. Entering kModelLoading takes
 * render data from the bin or enqueues a request, whose onDone pushes a GL job that calls
 * uploadRenderData. That call creates the render data but leaves the state alone; the caller then
 * sets kModelShown. The draw methods use the alpha last computed by advanceFade, so it has to run
 * before them in a frame.
 */
#include "MapEngine/Landmark/ModelObjectData.h"

#include <GLES2/gl2.h>

#include "MapEngine/Landmark/ModelDataManager.h"
#include "MapEngine/Landmark/ModelDataRequest.h"
#include "MapEngine/Landmark/ModelJobQueue.h"
#include "MapEngine/Landmark/ModelRenderData.h"
#include "MapEngine/Landmark/ModelRenderDataBin.h"
#include "MapEngine/Landmark/ModelSupportHolder.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Resource/ModelShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "base/TimeUtil.h"

namespace qel {

// A queued GL job may still hold a raw pointer to this object; it tests this flag before using the
// pointer.
ModelObjectData::~ModelObjectData() {
  if (request) request->cancelled = true;
}

void ModelObjectData::initialise(const std::string& id, int32_t texture, const Vector2<double>& worldPosition,
                                 float sx, float sy, float sz, float degrees) {
  kind = 3;
  modelId = id;
  textureIndex = texture;
  position = worldPosition;
  scale[0] = sx;
  scale[1] = sy;
  scale[2] = sz;
  angle = degrees;
}

// Pads the scaled bounds by 1 on each side. With position.x 100, scale 2 and x bounds from -10 to
// 10, x is 100 - 20 - 1 = 79 and the width 2 * 20 + 2 = 42.
void ModelObjectData::computeFootprint() {
  if (!renderData) return;
  const float* b = renderData->bounds;
  footprint[0] = position.x + (b[0] * scale[0] - 1.0f);
  footprint[1] = position.y + (b[1] * scale[1] - 1.0f);
  footprint[2] = scale[0] * (b[2] - b[0]) + 2.0f;
  footprint[3] = scale[1] * (b[3] - b[1]) + 2.0f;
}

void ModelObjectData::setState(int32_t next) {
  // A repeated state does nothing, so asking for kModelLoading again sends no second request and
  // asking for kModelShown again does not restart the fade.
  if (next == state || next == 1 || next == 2) return;
  const int64_t now = static_cast<int64_t>(getElapsedMilliseconds());
  auto support = holder.lock();
  switch (next) {
    case kModelIdle:
      if (renderData && support && support->bin)
        support->bin->put({modelId, textureIndex}, std::move(renderData), now);
      renderData.reset();
      // Others may still hold the request, so dropping this reference would not stop it; the flag
      // is what ModelHttpRequest::preempt and the GL job read.
      if (request) {
        request->cancelled = true;
        request.reset();
      }
      hasRenderData = false;
      // prepareRender3D skips failed models, so clearing this is what lets the model be tried
      // again.
      failed = false;
      state = kModelIdle;
      break;
    case kModelLoading: {
      if (support && support->bin) {
        if (auto kept = support->bin->take({modelId, textureIndex})) {
          renderData = std::move(kept);
          computeFootprint();
          hasRenderData = true;
          // 0 marks that no answer is awaited.
          requestTime = 0;
          state = kModelLoading;
          break;
        }
      }
      auto r = std::make_shared<ModelDataRequest>();
      r->id = modelId;
      r->textureIndex = textureIndex;
      if (support) {
        // Runs on the manager's thread: only hands a GL job to the layer.
        std::weak_ptr<ModelSupportHolder> weakHolder = support;
        // The request owns onDone, so a strong reference captured here would be a cycle that keeps
        // the request alive.
        std::weak_ptr<ModelDataRequest> weakRequest = r;
        ModelObjectData* self = this;
        r->onDone = [weakHolder, weakRequest, self] {
          auto h = weakHolder.lock();
          if (!h || !h->jobQueue) return;
          h->jobQueue->push([weakRequest, self] {
            auto alive = weakRequest.lock();
            // Returning false keeps a dropped answer from using up one of the frame's GL jobs.
            if (!alive || alive->cancelled.load()) return false;
            self->uploadRenderData();
            return true;
          });
        };
      }
      request = r;
      if (ModelDataManager* manager = ModelDataManager::getInstance()) manager->enqueue(r);
      requestTime = now;
      state = kModelLoading;
      break;
    }
    case kModelShown:
      // The fade stores the targetAlpha of this moment; later changes to targetAlpha show once the
      // fade has ended.
      fade = std::make_unique<Fade>(Fade{0.0f, targetAlpha, now, true});
      fadingOut = false;
      state = kModelShown;
      break;
    case kModelHidden:
      fade.reset();
      state = kModelHidden;
      break;
    default:
      break;
  }
}

void ModelObjectData::fadeIn() {
  fade = std::make_unique<Fade>(Fade{0.0f, targetAlpha, static_cast<int64_t>(getElapsedMilliseconds()), true});
  fadingOut = false;
}

// The state stays kModelShown until advanceFade finishes the fade, so the stack keeps drawing the
// model meanwhile.
void ModelObjectData::fadeOut() {
  fade = std::make_unique<Fade>(Fade{targetAlpha, 0.0f, static_cast<int64_t>(getElapsedMilliseconds()), true});
  fadingOut = true;
}

// Empties request first, so that going idle later has nothing left to cancel. A null result or an
// unsupported texture marks the model as failed.
void ModelObjectData::uploadRenderData() {
  std::shared_ptr<ModelDataRequest> taken = std::move(request);
  request.reset();
  if (!taken || state != kModelLoading) return;
  if (!taken->result) {
    failed = true;
    return;
  }
  auto data = ModelRenderData::create(*taken->result);
  if (!data) {
    failed = true;
    return;
  }
  renderData = std::move(data);
  hasRenderData = true;
  requestTime = 0;
  computeFootprint();
}

// 175 ms into a fade from 0 to 0.8, t is 175 / 350 = 0.5 and alpha 0.4. An unfinished fade asks
// for another redraw, as it only moves on when a frame is drawn.
void ModelObjectData::advanceFade(ViewContext* view, int64_t now) {
  if (fade) {
    const double t = std::min(1.0, std::max(0.0, double(now - fade->start) / double(kFadeMs)));
    alpha = static_cast<float>(fade->from + t * (fade->to - fade->from));
    if (t < 1.0) {
      if (view) view->setNeedsRedraw(true, false);
    } else {
      fade.reset();
      if (fadingOut && state != kModelHidden) state = kModelHidden;
    }
  } else {
    alpha = fadingOut ? 0.0f : targetAlpha;
  }
}

bool ModelObjectData::drawable() const {
  return renderData && footprint[2] <= 3000.0 && footprint[3] <= 3000.0 && alpha > 0.0f;
}

// Pushes a matrix that the calling draw method pops again after its draw call.
void ModelObjectData::transform(ViewContext* view) {
  view->pushMatrix();
  const Vector2<float> local = view->getCamera().worldToLocal(position);
  view->translate(local.x, local.y, 0.0f);
  view->rotate(angle, 0.0f, 0.0f, 1.0f);
  view->scale(scale[0], scale[1], scale[2]);
  view->uploadMVPMatrix();
}

void ModelObjectData::drawDepth(ViewContext* view, QELShader& program) {
  if (!drawable() || renderData->texture == 0) return;
  program.setPositionPointer(renderData->positions.data(), 3);
  transform(view);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(renderData->indices.size()), GL_UNSIGNED_SHORT,
                 renderData->indices.data());
  view->popMatrix();
}

void ModelObjectData::drawColor(ViewContext* view, QELShader& program, int64_t now) {
  // Stamped even if nothing gets drawn, so the stack's 3000 ms release time counts from the last
  // frame that had the model on its draw list.
  lastDrawn = now;
  if (!drawable()) return;
  program.setPositionPointer(renderData->positions.data(), 3);
  program.setColorPointerUByte(renderData->colours.data(), 4);
  if (renderData->texture != 0) {
    glBindTexture(GL_TEXTURE_2D, renderData->texture);
    program.setTexCoordPointer(renderData->texCoords.data(), 2);
  }
  transform(view);
  if (auto* model = dynamic_cast<ModelShader*>(&program)) {
    if (model->alphaLocation >= 0) glUniform1f(model->alphaLocation, alpha);
  }
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(renderData->indices.size()), GL_UNSIGNED_SHORT,
                 renderData->indices.data());
  view->popMatrix();
}

}  // namespace qel
