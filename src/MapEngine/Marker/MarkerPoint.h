// A marker at one map point (icon, text or both). This form keeps its options
// and icon scale; the marker subsystem adds its render object and drawing.
#pragma once

#include <mutex>

#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerPointOptions.h"

namespace qel {

class MarkerManager;

// Operations shared by point and popup markers.
class PointedMarker : public Marker {
 public:
  PointedMarker(MarkerManager* manager, int32_t id) : Marker(id), manager(manager) {}
  virtual void setScale(float scale) = 0;
  virtual float getScale() const = 0;

 protected:
  MarkerManager* manager;
};

class MarkerPoint : public PointedMarker {
 public:
  // Takes a new id from the process-wide marker id counter (first id 1).
  MarkerPoint(MarkerManager* manager, const MarkerPointOptions& options);

  void setScale(float scale) override;
  float getScale() const override;
  const MarkerPointOptions& getOptions() const { return options; }
  // The tap: the options' handler when there is one.
  bool onPicked(POIObjectData* object);

 private:
  MarkerPointOptions options;
};

// The process-wide counter of marker ids.
int32_t nextMarkerId();

}  // namespace qel
