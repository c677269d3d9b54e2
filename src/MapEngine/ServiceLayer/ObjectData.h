// Base of every per-object render record of the map (polygons, circles,
// points, labels, popups, lines): the four per-frame operations and the
// common point, index and bounds fields.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include "qel/Vector2.h"

namespace qel {

class ViewContext;

// Bounds in the order minX, maxX, maxY, minY; the empty rectangle unions to the other one.
struct ObjectBounds {
  double minX = DBL_MAX;
  double maxX = -DBL_MAX;
  double maxY = -DBL_MAX;
  double minY = DBL_MAX;
};

class ObjectData {
 public:
  ObjectData() = default;
  // Frees points and indices (malloc'd by subclasses).
  virtual ~ObjectData();
  ObjectData(const ObjectData&) = delete;
  ObjectData& operator=(const ObjectData&) = delete;

  virtual void releaseGL() {}
  virtual bool hitTest(float /*x*/, float /*y*/) { return false; }
  virtual void draw(ViewContext* /*view*/) {}
  virtual void prepare(ViewContext* /*view*/) {}

  // The object id kept in the upper 32 bits of tag.
  uint32_t objectId() const { return static_cast<uint32_t>(tag >> 32); }
  void setObjectId(uint32_t id) { tag = (tag & 0xFFFFFFFFull) | (static_cast<uint64_t>(id) << 32); }

  uint64_t tag = 0;
  uint32_t kind = 0;
  Vector2<float>* points = nullptr;
  uint16_t pointCount = 0;
  uint16_t* indices = nullptr;
  uint16_t indexCount = 0;
  uint32_t extra = 0;
  uint8_t flag = 0;
  std::string name;
  ObjectBounds bounds;
};

// Filled geometry with an area.
class GeometryRenderObjectData : public ObjectData {
 public:
  ~GeometryRenderObjectData() override;
  virtual float getArea() { return 0.0f; }

 protected:
  GeometryRenderObjectData() = default;
  std::vector<float> geometry;
};

}  // namespace qel
