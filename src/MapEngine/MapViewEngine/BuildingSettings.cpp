/*
 * Checks the filter mode's range and compares two sets of options field by field, with exact
 * equality for the height.
 */
#include "MapEngine/MapViewEngine/BuildingSettings.h"

#include "MapEngine/MapViewEngine/BuildingFilterModes.h"

namespace qel {

bool BuildingSettings::setFilterMode(int32_t mode) {
  if (mode < kBuildingFilterNeverFlat || mode > kBuildingFilterFlatWhenDense) return false;
  filterMode_ = mode;
  return true;
}

// A field added to the class must be added here too, or its changes go unnoticed.
bool BuildingSettings::equals(const BuildingSettings& o) const {
  return filterMode_ == o.filterMode_ && height_ == o.height_ && showOutline2D_ == o.showOutline2D_ &&
         showOutline3D_ == o.showOutline3D_ && tileFlag_ == o.tileFlag_ && enablePattern_ == o.enablePattern_ &&
         showType_ == o.showType_ && show2DOnly_ == o.show2DOnly_;
}

}  // namespace qel
