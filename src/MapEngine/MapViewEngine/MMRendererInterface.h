// The debug overlay operations a view exposes to the host.
#pragma once

#include <cstdint>

#include "qel/MMRTypes.h"

namespace qel {

class MMRendererInterface {
 public:
  // Virtual, so deleting an implementation through this interface runs its own destructor.
  virtual ~MMRendererInterface() = default;
  virtual void setDrawStatus(bool on) = 0;
  virtual void addMMData(const MMR_Point& first, const MMR_Point& second) = 0;
  virtual void clearMMData() = 0;
  virtual void addNetworkData(const MMR_Network& network) = 0;
  virtual void removeNetworkData(uint32_t id) = 0;
  // One count covers all three arrays: each must hold at least count entries, since the pointers
  // carry no length.
  virtual bool updateLinkColor(const uint32_t* networkIds, const uint32_t* linkIds, const uint32_t* colorTypes,
                               uint32_t count) = 0;
  virtual void addRectData(const MMR_Rect& rect) = 0;
  virtual void clearRectData() = 0;
};

}  // namespace qel
