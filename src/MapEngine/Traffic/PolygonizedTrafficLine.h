// One build of a traffic object's congestion line meshes: everything the
// worker needs, and the meshes until the GL thread takes them over.
#pragma once

#include <array>
#include <memory>

#include "MapEngine/Traffic/TrafficMesh.h"
#include "qel/Color.h"

namespace qel {

class KrvLinkFilter;
class TrafficData;
class TrafficObjectData;

using TrafficColours = std::array<Color<unsigned char>, 4>;  // no data, good, slow, bad

class PolygonizedTrafficLine {
 public:
  // A mesh is closed before a piece would take its index count past this.
  static constexpr int kMaxMeshIndices = 6553;

  float width = 0.0f;  // stroke width in tile units
  std::shared_ptr<TrafficObjectData> owner;
  std::shared_ptr<TrafficData> trafficData;
  std::shared_ptr<KrvLinkFilter> filter;  // null: every link
  std::unique_ptr<TrafficMeshList> result;
  std::shared_ptr<const TrafficColours> colours;
};

// Worker thread: strokes every visible link of the owner into result. False
// without an owner or traffic data.
bool polygonize(const std::shared_ptr<PolygonizedTrafficLine>& line);
// GL thread: hands the built meshes to the owner.
void commitPolygonizedLine(const std::shared_ptr<PolygonizedTrafficLine>& line);

}  // namespace qel
