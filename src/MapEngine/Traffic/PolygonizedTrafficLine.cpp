/*
 * Turns the links of a traffic object into coloured triangle strip meshes. On a worker, polygonize
 * picks each link's colour from the congestion data, strokes its polylines and packs the pieces
 * into shared meshes through appendPiece. On the GL thread, commitPolygonizedLine then hands them
 * to the owner. The two share the line object without a lock, so the commit must start only after
 * polygonize has returned.
 */
#include "MapEngine/Traffic/PolygonizedTrafficLine.h"

#include <algorithm>
#include <cstdlib>

#include "MapEngine/Traffic/KrvLinkFilter.h"
#include "MapEngine/Traffic/TrafficData.h"
#include "MapEngine/Traffic/TrafficObjectData.h"
#include "MapEngine/Util/MeshBuilder.h"
#include "MapEngine/Util/SimpleBuffer.h"

namespace qel {

namespace {

// The mesh being filled. It holds one colour per vertex, so those two arrays must grow together.
struct MeshBuffers {
  SimpleBuffer<Vector2<float>> vertices{128, 128};
  SimpleBuffer<uint16_t> indices{128, 128};
  SimpleBuffer<Color<unsigned char>> colours{128, 128};

  void close(TrafficMeshList& out) {
    auto mesh = std::make_unique<TrafficMesh>();
    mesh->vertexCount = static_cast<uint16_t>(vertices.count);
    mesh->indexCount = static_cast<uint16_t>(indices.count);
    mesh->colourCount = static_cast<uint16_t>(colours.count);
    mesh->vertices = vertices.release();
    mesh->indices = indices.release();
    mesh->colours = colours.release();
    out.push_back(std::move(mesh));
  }
};

// Appends one stroked piece to the current mesh, closing the mesh first when
// the piece would take it past the index limit or the 16-bit vertex range.
void appendPiece(MeshBuffers& b, TrafficMeshList& out, Vector2<float>* vertices, uint16_t vertexCount,
                 uint16_t* indices, uint16_t indexCount, const Color<unsigned char>& colour) {
  // An empty mesh is never closed, so a piece over the limit by itself still gets a mesh of its
  // own. With 6000 indices held, a piece of 600 would make 6600, over 6553, and starts a new mesh.
  if (b.indices.count > 0 && (b.indices.count + indexCount > PolygonizedTrafficLine::kMaxMeshIndices ||
                              b.vertices.count + vertexCount > 65535)) {
    b.close(out);
  }
  // Read after the possible close, because the piece's indices start at 0 and must be shifted to
  // where its vertices land in the current mesh.
  const uint16_t base = static_cast<uint16_t>(b.vertices.count);
  if (base > 0) {
    for (uint16_t i = 0; i < indexCount; ++i) indices[i] = static_cast<uint16_t>(indices[i] + base);
  }
  b.vertices.append(vertices, vertexCount);
  if (b.indices.count > 0 && indexCount > 0) {
    // Two repeated indices join the strips through degenerate triangles.
    const uint16_t joint[2] = {b.indices.data[b.indices.count - 1], indices[0]};
    b.indices.append(joint, 2);
  }
  b.indices.append(indices, indexCount);
  for (uint16_t i = 0; i < vertexCount; ++i) b.colours.append(colour);
}

}  // namespace

bool polygonize(const std::shared_ptr<PolygonizedTrafficLine>& line) {
  if (!line || !line->owner || !line->trafficData) return false;
  line->result = std::make_unique<TrafficMeshList>();
  MeshBuffers buffers;
  static const TrafficColours kNoColours{};
  const TrafficColours& colours = line->colours ? *line->colours : kNoColours;
  for (const auto& group : line->owner->lineGroups) {
    if (line->filter && !line->filter->check(static_cast<int>(group->linkId))) continue;
    // A link absent from the data gets 255, which like any code over 3 is drawn in the no data
    // colour rather than left out.
    const uint8_t code = line->trafficData->find(group->linkId).value_or(TrafficData::kNoInformation);
    const Color<unsigned char>& colour = code <= 3 ? colours[code] : colours[0];
    for (const auto& polyline : group->lines) {
      // The strip builder takes at most 65535 points: longer polylines are
      // stroked in overlapping runs.
      size_t start = 0;
      while (start + 1 < polyline.size()) {
        const size_t n = std::min<size_t>(polyline.size() - start, 65535);
        Vector2<float>* vertices = nullptr;
        uint16_t* indices = nullptr;
        uint16_t vertexCount = 0, indexCount = 0;
        if (buildPolylineStripMesh(polyline.data() + start, static_cast<uint16_t>(n), &vertices, &vertexCount,
                                   &indices, &indexCount, line->width, line->width)) {
          appendPiece(buffers, *line->result, vertices, vertexCount, indices, indexCount, colour);
        }
        std::free(vertices);
        std::free(indices);
        // Runs share one point so that the stroke has no gap: 70000 points give 0 to 65534, then
        // 65534 to 69999.
        start += n - 1;
      }
    }
  }
  if (buffers.indices.count > 0) buffers.close(*line->result);
  return true;
}

void commitPolygonizedLine(const std::shared_ptr<PolygonizedTrafficLine>& line) {
  if (!line) return;
  if (line->owner) line->owner->commitData(line.get());
  line->result.reset();
}

}  // namespace qel
