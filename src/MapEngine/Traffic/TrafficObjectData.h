// The congestion lines of one tile's traffic stack: the tile's road pieces
// grouped by link, and the coloured meshes last built from them. Meshes are
// rebuilt on a worker when the data, the filter or the wanted width changes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "MapEngine/Traffic/LinkLineGroup.h"
#include "MapEngine/Traffic/PolygonizedTrafficLine.h"
#include "MapEngine/Traffic/TrafficMesh.h"

namespace qel {

class MapEngineContext;
class TrafficDataHandler;
class ViewContext;
struct TrafficLineStyle;

class TrafficObjectData : public std::enable_shared_from_this<TrafficObjectData> {
 public:
  enum State : uint16_t { kNeverBuilt = 0, kBuilding = 1, kBuilt = 2 };
  // Width change in tile units below which the built meshes are kept.
  static constexpr float kWidthTolerance = 0.02f;

  explicit TrafficObjectData(double tileUnitMetres) : metresPerTileUnit(tileUnitMetres) {}
  virtual ~TrafficObjectData();

  // GL thread.
  void drawTrafficLines(ViewContext* viewContext, MapEngineContext* engineContext);
  void commitData(PolygonizedTrafficLine* line);
  void setLineStyle(const TrafficLineStyle& style);
  void clearMeshes();

  // Wanted stroke width in tile units for this frame; 0 draws nothing.
  float wantedWidth(ViewContext* viewContext) const;
  // Whether a draw with this data, filter and width starts a build.
  bool needsRebuild(uint64_t dataTime, int filterId, float width) const;
  // Meshes built for a width more than twice off are not shown while a build runs.
  bool meshesTooFarOff(float width) const;

  std::vector<std::unique_ptr<LinkLineGroup>> lineGroups;
  std::unique_ptr<TrafficMeshList> meshes;
  float builtWidth = 0.0f;
  uint16_t state = kNeverBuilt;
  uint64_t builtDataTime = 0;
  int builtFilterId = 0;
  std::shared_ptr<const TrafficColours> colours;
  float lineWidth = 0.0f;  // density-independent pixels
  std::shared_ptr<TrafficDataHandler> dataHandler;
  double metresPerTileUnit;
};

}  // namespace qel
