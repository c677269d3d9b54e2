// A polygon of a mask marker: a closed ring whose area is the item's stencil
// region. Inside it the map shows through; along the inner side of the ring
// the item draws a stroke and an inner glow. The ring's fill mesh and outline
// band are built on the worker queue at up to three levels of detail (the
// ring smoothed by a closed spline with more or fewer segments per edge); the
// render object draws the one that suits the current tile level.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "MapEngine/Marker/MarkerMask.h"
#include "MapEngine/Util/TriangulationTask.h"
#include "base/math/Vector3.h"
#include "qel/Vector2.h"

namespace qel {

class RenderTarget;

class PolygonMaskItem : public MaskItem {
 public:
  PolygonMaskItem(MarkerMask* owner, std::unique_ptr<QELMaskPolygonOptions> options);

  std::unique_ptr<MaskRenderObject> createRenderObject(MarkerRenderObjectDataObserver* observer) override;

  void setPoints(std::vector<Vector2<double>> points);
  void setStrokeColor(const Color<unsigned char>& color);
  void setStrokeWidth(float width);
  void setWithSpline(bool withSpline);
  void setInnerGlowColor(const Color<unsigned char>& color);
  void setInnerGlowAlpha(float startAlpha, float endAlpha);
  void setInnerGlowSizeDp(float size);
  void setInnerGlowSizeMeter(float size);

  const QELMaskPolygonOptions& polygonOptions() const { return optionsAs<QELMaskPolygonOptions>(); }
  // The points or the spline switch changed: the render object builds its meshes again.
  bool geometryDirty = true;

 private:
  template <typename T>
  void setField(T& field, const T& value);
};

// One level of detail of a polygon mask.
struct MaskMesh {
  std::vector<Vector2<float>> fillVertices;
  std::vector<uint16_t> fillIndices;
  // Outline band strip on the ring; normals carry (nx, ny, side), side 1 on the ring.
  std::vector<Vector2<float>> bandPositions;
  std::vector<Vector3<float>> bandNormals;
};

class PolygonMaskRenderObject : public MaskRenderObject {
 public:
  // Builds one level of detail on a worker. The worker holds it weakly: a task
  // the render object dropped before it ran does nothing.
  class BuildTask {
   public:
    BuildTask(MarkerRenderObjectDataObserver* observer, uint8_t key, std::vector<Vector2<float>> points,
              int segments);
    // Worker thread.
    void run();
    // After it, a task that finishes no longer reaches the observer.
    void detach();
    bool isDone() const { return done.load(std::memory_order_acquire); }
    bool hasFailed() const { return failed; }
    uint8_t getKey() const { return key; }
    // Only after isDone().
    MaskMesh takeMesh();

   private:
    std::mutex mutex;
    MarkerRenderObjectDataObserver* observer;
    bool attached = true;
    uint8_t key;
    TriangulationTask builder;
    std::atomic<bool> done{false};
    bool failed = false;
  };

  // Segment counts per ring edge (largest first) with their level keys: the
  // smallest count gets key 9, the next 12, the largest 18.
  struct Level {
    int segments;
    uint8_t key;
  };
  static std::vector<Level> levelsFor(size_t pointCount, bool withSpline);
  // The first key above the tile level, or the last key when none is.
  static uint8_t keyForTileLevel(const std::vector<uint8_t>& ascendingKeys, uint8_t tileLevel);

  explicit PolygonMaskRenderObject(MarkerRenderObjectDataObserver* observer);
  ~PolygonMaskRenderObject() override;

  void synchronize(MaskItem& item) override;
  void releaseGL() override;
  void update(ViewContext* view, int32_t frameInfo) override;
  bool isReady() override { return !meshes.empty(); }
  void prepareDraw(ViewContext* view) override;
  void drawStencil(ViewContext* view) override;
  // The inner glow.
  void drawFill(ViewContext* view) override;
  void drawStroke(ViewContext* view) override;

  int32_t getTriangulationState() const { return triangulationState; }
  const std::map<uint8_t, MaskMesh>& getMeshes() const { return meshes; }
  const MaskMesh* getCurrentMesh() const { return currentMesh; }
  uint8_t getCurrentKey() const { return currentKey; }
  const RenderTarget* getRenderTarget() const { return renderTarget.get(); }
  // How many build rounds started (each geometry change or GL loss starts one).
  int32_t getBuildRounds() const { return buildRounds; }

 private:
  void dropTasks();
  void drawBand(ViewContext* view, const float outside[4], const float inside[4], float insideWidth);

  MarkerRenderObjectDataObserver* observer;
  // 0 needs building, 1 tasks running, 2 every task fetched.
  int32_t triangulationState = 0;
  std::vector<std::shared_ptr<BuildTask>> tasks;
  std::map<uint8_t, MaskMesh> meshes;
  const MaskMesh* currentMesh = nullptr;
  uint8_t currentKey = 0;
  Vector2<double> origin{0.0, 0.0};
  std::vector<Vector2<float>> localPoints;
  std::array<float, 4> strokeColor{0.0f, 0.0f, 0.0f, 0.0f};
  float strokeWidth = 1.0f;
  bool withSpline = false;
  std::array<float, 4> glowColor{0.0f, 0.0f, 0.0f, 1.0f};
  float glowSizeDp = 0.0f;
  float glowSizeMeter = 0.0f;
  float glowStartAlpha = 1.0f;
  float glowEndAlpha = 0.0f;
  std::unique_ptr<RenderTarget> renderTarget;
  int32_t buildRounds = 0;
};

}  // namespace qel
