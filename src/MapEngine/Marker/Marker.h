// Base of the application's map markers; the marker subsystem defines the kinds.
#pragma once

#include <cstdint>

#include "MapEngine/ServiceLayer/ScreenBounds.h"

namespace qel {

class Marker {
 public:
  explicit Marker(int32_t id) : id(id) {}
  virtual ~Marker() = default;
  int32_t getId() const { return id; }
  // The marker's box on screen in the last frame; empty when not drawn.
  virtual ScreenBounds getScreenRect() const { return ScreenBounds(); }

 private:
  int32_t id;
};

}  // namespace qel
