/*
 * Carries a mask polygon from edited options to GL draws. Setters change the options under the
 * item's mutex and mark the item dirty; synchronize copies them into the render object and, when
 * the ring itself changed, discards the built meshes. update then starts one build task per level
 * of detail and collects finished ones without waiting, so meshes can arrive one at a time.
 * prepareDraw has to run before the draw methods, since it picks the mesh that they share. The
 * glow is rendered into a half-size target first and then composited over the view.
 */
#include "MapEngine/Marker/PolygonMaskItem.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/Marker/MaskBlendSupport.h"
#include "MapEngine/Resource/ColorShader.h"
#include "MapEngine/Resource/PolygonLineShader.h"
#include "MapEngine/Resource/QELShaderManager.h"
#include "MapEngine/Resource/ShaderId.h"
#include "MapEngine/Resource/TextureShader.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/GlAttribUtil.h"
#include "MapEngine/Texture/RenderTarget.h"
#include "base/AsyncTaskQueues.h"
#include "base/AsyncTaskWorkerQueue.h"
#include "base/Log.h"
#include "base/math/MatrixInterface.h"

namespace qel {

namespace {
// A smoothed ring may have at most this many points for a level to be built.
constexpr size_t kMaxSmoothedPoints = 3000;
// Finest level first. levelsFor fills from the back, so a ring that gets a single level uses 9.
constexpr uint8_t kLevelKeys[3] = {18, 12, 9};

std::array<float, 4> toFloats(const Color<unsigned char>& c) {
  return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}
}  // namespace

// Null options are replaced by default ones, so the setters and synchronize have an options object
// to work on.
PolygonMaskItem::PolygonMaskItem(MarkerMask* ownerMask, std::unique_ptr<QELMaskPolygonOptions> itemOptions)
    : MaskItem(ownerMask, itemOptions ? std::move(itemOptions) : std::make_unique<QELMaskPolygonOptions>()) {}

std::unique_ptr<MaskRenderObject> PolygonMaskItem::createRenderObject(MarkerRenderObjectDataObserver* observer) {
  return std::make_unique<PolygonMaskRenderObject>(observer);
}

// For options that only affect drawing: geometryDirty stays untouched, so the next synchronize
// copies the value and the meshes survive. The comparison happens under the lock, and an equal
// value causes no redraw.
template <typename T>
void PolygonMaskItem::setField(T& field, const T& value) {
  std::lock_guard<std::recursive_mutex> lock(getMutex());
  if (field == value) return;
  field = value;
  markDirty();
}

// There is no comparison with the old ring, so passing identical points still discards the meshes
// and builds them again.
void PolygonMaskItem::setPoints(std::vector<Vector2<double>> points) {
  std::lock_guard<std::recursive_mutex> lock(getMutex());
  optionsAs<QELMaskPolygonOptions>().points = std::move(points);
  geometryDirty = true;
  markDirty();
}

void PolygonMaskItem::setStrokeColor(const Color<unsigned char>& color) {
  setField(optionsAs<QELMaskPolygonOptions>().strokeColor, color);
}
void PolygonMaskItem::setStrokeWidth(float width) { setField(optionsAs<QELMaskPolygonOptions>().strokeWidth, width); }
void PolygonMaskItem::setInnerGlowColor(const Color<unsigned char>& color) {
  setField(optionsAs<QELMaskPolygonOptions>().innerGlowColor, color);
}
void PolygonMaskItem::setInnerGlowSizeDp(float size) {
  setField(optionsAs<QELMaskPolygonOptions>().innerGlowSizeDp, size);
}
void PolygonMaskItem::setInnerGlowSizeMeter(float size) {
  setField(optionsAs<QELMaskPolygonOptions>().innerGlowSizeMeter, size);
}

// Does not go through setField because the spline changes the shape of the ring, so geometryDirty
// must be set along with the value.
void PolygonMaskItem::setWithSpline(bool withSpline) {
  std::lock_guard<std::recursive_mutex> lock(getMutex());
  bool& field = optionsAs<QELMaskPolygonOptions>().withSpline;
  if (field == withSpline) return;
  field = withSpline;
  geometryDirty = true;
  markDirty();
}

// Both alphas change under one lock, so code holding the same mutex cannot see a new start value
// paired with an old end value.
void PolygonMaskItem::setInnerGlowAlpha(float startAlpha, float endAlpha) {
  std::lock_guard<std::recursive_mutex> lock(getMutex());
  QELMaskPolygonOptions& o = optionsAs<QELMaskPolygonOptions>();
  if (o.innerGlowStartAlpha == startAlpha && o.innerGlowEndAlpha == endAlpha) return;
  o.innerGlowStartAlpha = startAlpha;
  o.innerGlowEndAlpha = endAlpha;
  markDirty();
}

PolygonMaskRenderObject::BuildTask::BuildTask(MarkerRenderObjectDataObserver* o, uint8_t k,
                                              std::vector<Vector2<float>> points, int segments)
    : observer(o), key(k), builder(std::move(points)) {
  builder.setSplineSegments(segments);
}

// The release store on done comes after the builder and failed are written, so a thread that sees
// isDone() also sees those results. It also precedes the notification, so an update triggered by
// the observer already finds the task finished.
void PolygonMaskRenderObject::BuildTask::run() {
  if (!builder.run()) {
    failed = true;
    logError("TriangulationTask", "triangulation failed.");
  }
  done.store(true, std::memory_order_release);
  // Held during the callback: detach() waits for a notification in progress, and once it returns
  // the observer is no longer called.
  std::lock_guard<std::mutex> lock(mutex);
  if (attached && observer) observer->onRenderDataChanged();
}

void PolygonMaskRenderObject::BuildTask::detach() {
  std::lock_guard<std::mutex> lock(mutex);
  attached = false;
}

// Moves the buffers out of the builder, so it can deliver the mesh only once; update erases the
// task right after taking it.
MaskMesh PolygonMaskRenderObject::BuildTask::takeMesh() {
  MaskMesh mesh;
  mesh.fillVertices = std::move(builder.fillVertices);
  mesh.fillIndices = std::move(builder.fillIndices);
  mesh.bandPositions = std::move(builder.ringPositions);
  mesh.bandNormals = std::move(builder.ringNormals);
  return mesh;
}

// Tries 33, 17, 9, 5, 3 and 2 points per edge, where neighbouring edges share an end point, and
// keeps the three largest counts that fit. With n = 100, 33 would give 99 * 32 + 1 = 3169 points
// and is rejected, while 17 gives 1585; the counts are 17, 9 and 5, returned as 5 with key 9, 9
// with key 12 and 17 with key 18.
std::vector<PolygonMaskRenderObject::Level> PolygonMaskRenderObject::levelsFor(size_t n, bool spline) {
  std::vector<int> counts;
  if (spline && n > 0) {
    for (int p = 5; p >= 0 && counts.size() < 3; --p) {
      const int e = (1 << p) + 1;
      if ((n - 1) * static_cast<size_t>(e - 1) + 1 <= kMaxSmoothedPoints) counts.push_back(e);
    }
  }
  // Reached without a spline, for an empty ring, or for more than 3000 points, where even two
  // points per edge exceed the limit. Two stands for the plain edge with its end points.
  if (counts.empty()) counts.push_back(2);
  // The smallest count gets the last key, the largest the first of those in use.
  std::vector<Level> levels;
  levels.reserve(counts.size());
  int i = 2;
  for (auto it = counts.rbegin(); it != counts.rend(); ++it, --i) levels.push_back(Level{*it, kLevelKeys[i]});
  return levels;
}

// Keys must ascend, because the first match wins. With 9, 12 and 18, tile level 8 gives 9, level 9
// gives 12, and level 18 or more falls back to 18.
uint8_t PolygonMaskRenderObject::keyForTileLevel(const std::vector<uint8_t>& keys, uint8_t tileLevel) {
  for (uint8_t key : keys) {
    if (key > tileLevel) return key;
  }
  return keys.empty() ? 0 : keys.back();
}

PolygonMaskRenderObject::PolygonMaskRenderObject(MarkerRenderObjectDataObserver* o) : observer(o) {}

// Tasks hold a raw observer pointer, so they are cut off from it before this object goes.
PolygonMaskRenderObject::~PolygonMaskRenderObject() {
  dropTasks();
  // A target still held here goes on the GL thread with the render object.
  renderTarget.reset();
}

// Clearing the list is not enough: a worker that has locked its weak pointer keeps its task alive
// and would still notify. Hence each task is detached first.
void PolygonMaskRenderObject::dropTasks() {
  for (auto& task : tasks) task->detach();
  tasks.clear();
}

void PolygonMaskRenderObject::synchronize(MaskItem& base) {
  auto& item = static_cast<PolygonMaskItem&>(base);
  const QELMaskPolygonOptions& o = item.polygonOptions();
  const bool geometry = item.geometryDirty;
  if (geometry) {
    // Points are stored relative to the first one, with the subtraction done in double. Around
    // 10,000,000 a float moves in steps of 1, so converting absolute coordinates first would lose
    // the fractions. An empty ring keeps the former origin, which then has no points to place.
    if (!o.points.empty()) origin = o.points.front();
    localPoints.clear();
    localPoints.reserve(o.points.size());
    for (const Vector2<double>& p : o.points) {
      localPoints.emplace_back(static_cast<float>(p.x - origin.x), static_cast<float>(p.y - origin.y));
    }
    withSpline = o.withSpline;
  }
  strokeColor = toFloats(o.strokeColor);
  strokeWidth = o.strokeWidth;
  glowColor = toFloats(o.innerGlowColor);
  // The colour's own alpha is dropped; the glow's opacity comes from the start and end alphas in
  // the first pass of drawFill.
  glowColor[3] = 1.0f;
  glowSizeDp = o.innerGlowSizeDp;
  glowSizeMeter = o.innerGlowSizeMeter;
  glowStartAlpha = o.innerGlowStartAlpha;
  glowEndAlpha = o.innerGlowEndAlpha;
  if (geometry) {
    // Drops tasks still building the former ring, so their meshes cannot mix with the new ones,
    // and returns the state to 0 so that update starts another round.
    releaseGL();
    item.geometryDirty = false;
  }
}

void PolygonMaskRenderObject::releaseGL() {
  triangulationState = 0;
  dropTasks();
  meshes.clear();
  // Points into meshes, so it must be reset together with the map.
  currentMesh = nullptr;
  currentKey = 0;
  if (renderTarget) renderTarget->release();
  renderTarget.reset();
}

void PolygonMaskRenderObject::update(ViewContext*, int32_t) {
  if (triangulationState == 0) {
    // With fewer than four points the state stays 0 and no mesh exists, so isReady() remains false
    // until a longer ring is synchronized.
    if (localPoints.size() < 4) return;
    dropTasks();
    const std::vector<Level> levels = levelsFor(localPoints.size(), withSpline);
    tasks.reserve(levels.size());
    AsyncTaskQueues* queues = getAsyncTaskQueues();
    AsyncTaskWorkerQueue* worker = queues ? queues->workerQueue() : nullptr;
    std::vector<std::shared_ptr<BuildTask>> inline_;
    for (const Level& level : levels) {
      // Each task gets its own copy of the points, so a later synchronize can rewrite localPoints
      // while a worker is still reading.
      auto task = std::make_shared<BuildTask>(observer, level.key, localPoints, level.segments);
      tasks.push_back(task);
      if (worker) {
        worker->post([weak = std::weak_ptr<BuildTask>(task)] {
          if (std::shared_ptr<BuildTask> t = weak.lock()) t->run();
        });
      } else {
        inline_.push_back(task);
      }
    }
    ++buildRounds;
    // Set before the inline runs, since those call the observer from inside this method. Their
    // meshes are then collected by the block below in the same call.
    triangulationState = 1;
    // Without worker threads (a host that never started them) the meshes are built here.
    for (auto& task : inline_) task->run();
  }
  if (triangulationState == 1) {
    for (auto it = tasks.begin(); it != tasks.end();) {
      BuildTask& task = **it;
      if (!task.isDone()) {
        ++it;
        continue;
      }
      // A failed level simply leaves no mesh and is not retried until the next releaseGL.
      // Inserting into a std::map does not move existing entries, so currentMesh stays valid as
      // further levels arrive.
      if (!task.hasFailed() && meshes.count(task.getKey()) == 0) meshes.emplace(task.getKey(), task.takeMesh());
      it = tasks.erase(it);
    }
    if (tasks.empty()) triangulationState = 2;
  }
}

void PolygonMaskRenderObject::prepareDraw(ViewContext* view) {
  if (meshes.empty()) {
    currentMesh = nullptr;
    return;
  }
  std::vector<uint8_t> keys;
  keys.reserve(meshes.size());
  // The map iterates in ascending key order, as keyForTileLevel requires. It holds only levels
  // fetched so far, so a coarser or finer one stands in until the fitting one arrives.
  for (const auto& entry : meshes) keys.push_back(entry.first);
  const uint8_t level = view ? view->getCameraState().getTileLevel() : 0;
  currentKey = keyForTileLevel(keys, level);
  currentMesh = &meshes.at(currentKey);
}

// Sets no stencil function or operation itself; the caller must have them in place. The fill is
// drawn in transparent black because its coverage is what matters.
void PolygonMaskRenderObject::drawStencil(ViewContext* view) {
  if (!view || !currentMesh || currentMesh->fillIndices.empty()) return;
  auto shader = std::dynamic_pointer_cast<ColorShader>(view->getShaderManager()->getShader(SHADER_COLOR));
  if (!shader) return;
  view->useProgram(shader);
  view->matrixMode(math::MatrixInterface::kModelView);
  view->pushMatrix();
  const Vector2<float> local = view->getCamera().worldToLocal(origin);
  view->translate(local.x, local.y, 0.0f);
  view->uploadMVPMatrix();
  holdAttribConstant(*shader, shader->alphaLocation, 1.0f);
  // With a buffer bound, GL would read the client addresses passed below as offsets into that
  // buffer.
  unbindBuffers();
  const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  shader->setPositionPointer(currentMesh->fillVertices.data(), 2);
  shader->setConstantColor(none);
  glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(currentMesh->fillIndices.size()), GL_UNSIGNED_SHORT,
                 currentMesh->fillIndices.data());
  view->popMatrix();
}

// The band strip with the polygon line program, the model-view matrix at the origin already pushed.
void PolygonMaskRenderObject::drawBand(ViewContext* view, const float outside[4], const float inside[4],
                                       float insideWidth) {
  auto shader = std::dynamic_pointer_cast<PolygonLineShader>(view->getShaderManager()->getShader(SHADER_POLYGON_LINE));
  if (!shader) return;
  view->useProgram(shader);
  // Uniforms belong to the program in use, so the matrix is uploaded after useProgram, on each
  // call.
  view->uploadMVPMatrix();
  holdAttribConstant(*shader, shader->pointSizeLocation, 8.0f);
  holdAttribConstant4(*shader, shader->outsideColorLocation, outside);
  holdAttribConstant4(*shader, shader->insideColorLocation, inside);
  holdAttribConstant(*shader, shader->outsideWidthLocation, 0.0f);
  holdAttribConstant(*shader, shader->insideWidthLocation, insideWidth);
  unbindBuffers();
  shader->setPositionPointer(currentMesh->bandPositions.data(), 2);
  shader->setNormalPointer(currentMesh->bandNormals.data(), 3);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(currentMesh->bandPositions.size()));
}

void PolygonMaskRenderObject::drawStroke(ViewContext* view) {
  if (!view || !currentMesh || currentMesh->bandPositions.empty()) return;
  // Written as a negated comparison so that a NaN width is rejected as well. The alpha is exactly
  // 0 when the colour byte was 0.
  if (!(strokeWidth > 0.0f) || strokeColor[3] == 0.0f) return;
  view->matrixMode(math::MatrixInterface::kModelView);
  view->pushMatrix();
  const Vector2<float> local = view->getCamera().worldToLocal(origin);
  view->translate(local.x, local.y, 0.0f);
  // Converts dp to world units at the current zoom: a width of 2 at density 3 with 0.5 world units
  // per pixel gives 3.
  const float width = strokeWidth * view->getDensityScale() * view->getPixelWorldSizeX();
  drawBand(view, strokeColor.data(), strokeColor.data(), width);
  view->popMatrix();
}

void PolygonMaskRenderObject::drawFill(ViewContext* view) {
  if (!view || !currentMesh || currentMesh->bandPositions.empty()) return;
  if (!(glowSizeDp > 0.0f) && !(glowSizeMeter > 0.0f)) return;
  // Half the view in each direction, so a 1080 x 1920 view uses a 540 x 960 target and a quarter
  // of the pixels. A view one pixel wide truncates to 0 and draws no glow.
  const int32_t width = static_cast<int32_t>(view->getWidth() * 0.5);
  const int32_t height = static_cast<int32_t>(view->getHeight() * 0.5);
  if (width <= 0 || height <= 0) return;
  if (renderTarget && renderTarget->size() != std::make_pair(width, height)) {
    renderTarget->release();
    renderTarget.reset();
  }
  // The target does not own the view: it is released (releaseGL) before the view goes.
  if (!renderTarget) renderTarget = std::make_unique<RenderTarget>(std::shared_ptr<ViewContext>(std::shared_ptr<ViewContext>(), view), width, height);
  renderTarget->bind();
  // The early returns all lie above this line, so the depth mask is restored at the end on each
  // path that clears it.
  glDepthMask(GL_FALSE);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);

  view->matrixMode(math::MatrixInterface::kModelView);
  view->pushMatrix();
  const Vector2<float> local = view->getCamera().worldToLocal(origin);
  view->translate(local.x, local.y, 0.0f);
  // A size in meters takes precedence and is used as world units directly, so it scales with the
  // map; the dp size keeps its width on screen.
  const float band = glowSizeMeter > 0.0f ? glowSizeMeter
                                          : glowSizeDp * view->getDensityScale() * view->getPixelWorldSizeX();
  // Alpha pass: where the band overlaps itself the larger alpha stays. Without
  // GL_MAX the alphas add up there (capped at 1): overlaps glow a little
  // stronger, but no later part of the band can cut into an earlier one.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
  // Where parts with alpha 0.3 and 0.8 overlap, the maximum keeps 0.8, while adding gives 1.1 and
  // is capped at 1.
  if (hasMaxBlendEquation()) {
    glBlendFuncSeparate(GL_ZERO, GL_ZERO, GL_ONE, GL_ZERO);
    glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX_EXT);
  } else {
    glBlendFuncSeparate(GL_ZERO, GL_ZERO, GL_ONE, GL_ONE);
    glBlendEquation(GL_FUNC_ADD);
  }
  const float startColor[4] = {0.0f, 0.0f, 0.0f, glowStartAlpha};
  const float endColor[4] = {0.0f, 0.0f, 0.0f, glowEndAlpha};
  drawBand(view, startColor, endColor, band);
  // Colour pass: the glow colour, keeping the alpha of the first pass.
  glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ZERO, GL_ONE);
  // Returns the alpha equation from maximum to addition, which both the colour pass and the
  // composite rely on.
  glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  drawBand(view, glowColor.data(), glowColor.data(), band);
  // Must precede the composite, because sampling a texture while rendering into it is undefined in
  // GL.
  renderTarget->unbind();
  view->popMatrix();
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

  // Composite over the view; the stencil keeps it to the item's own area.
  auto shader = std::dynamic_pointer_cast<TextureShader>(view->getShaderManager()->getShader(SHADER_TEXTURE));
  if (shader) {
    view->useProgram(shader);
    view->pushScreenMatrices();
    view->uploadMVPMatrix();
    holdAttribConstant(*shader, shader->fadeAlphaLocation, 1.0f);
    glUniform2f(shader->textureSizeLocation, 1.0f, 1.0f);
    glUniform1i(shader->textureLocation, 0);
    unbindBuffers();
    const float w = static_cast<float>(view->getWidth());
    const float h = static_cast<float>(view->getHeight());
    // Covers the whole view in pixels, stretching the half-size target. The texture's v runs
    // against y: y = 0 takes v = 1 and y = h takes v = 0.
    const float quad[8] = {0.0f, 0.0f, 0.0f, h, w, 0.0f, w, h};
    const float coords[8] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    shader->setPositionPointer(quad, 2);
    shader->setTexCoordPointer(coords, 2);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, renderTarget->texture());
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    view->popScreenMatrices();
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glDepthMask(GL_TRUE);
}

}  // namespace qel
