// Client-memory arrays of one congestion line mesh: a triangle strip over
// vertices in tile coordinates, one colour per vertex. The arrays are malloc'd
// and freed with the record.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qel/Color.h"
#include "qel/Vector2.h"

namespace qel {

struct TrafficMesh {
  TrafficMesh() = default;
  TrafficMesh(const TrafficMesh&) = delete;
  TrafficMesh& operator=(const TrafficMesh&) = delete;
  ~TrafficMesh() {
    std::free(vertices);
    std::free(indices);
    std::free(colours);
  }

  Vector2<float>* vertices = nullptr;
  uint16_t vertexCount = 0;
  uint16_t* indices = nullptr;
  uint16_t indexCount = 0;
  Color<unsigned char>* colours = nullptr;
  uint16_t colourCount = 0;
};

using TrafficMeshList = std::vector<std::unique_ptr<TrafficMesh>>;

}  // namespace qel
