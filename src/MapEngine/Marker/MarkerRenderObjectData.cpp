/*
 * Brings the base fields of a render object in line with its marker's kind and options, storing
 * only the values that differ.
 */
#include "MapEngine/Marker/MarkerRenderObjectData.h"

#include "MapEngine/Marker/Marker.h"
#include "MapEngine/Marker/MarkerOptions.h"

namespace qel {

namespace {
template <typename T>
void copyIfChanged(T& into, const T& from) {
  if (into != from) into = from;
}
}  // namespace

// Compares values instead of reading dirty bits; the route line's override calls this before its
// early return, so these fields update even when no bit is set.
void MarkerRenderObjectData::synchronize(Marker& marker) {
  const MarkerOptions& o = marker.getOptions();
  copyIfChanged(kind, marker.getKind());
  copyIfChanged(renderOrder, o.renderOrder);
  copyIfChanged(minViewLevel, o.minViewLevel);
  copyIfChanged(maxViewLevel, o.maxViewLevel);
  copyIfChanged(visible, o.visible);
  copyIfChanged(touchable, o.touchable);
}

}  // namespace qel
