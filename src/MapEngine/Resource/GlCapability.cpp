/*
 * Keeps one process-wide capability record, filled on first use and filled again in place by the
 * testing reload, so references handed out earlier see the new values.
 */
#include "MapEngine/Resource/GlCapability.h"

#include <sys/system_properties.h>

#include <cstdlib>

namespace qel {

namespace {

void readCapability(GlCapability& cap) {
  char value[PROP_VALUE_MAX] = {0};
  __system_property_get("ro.build.version.sdk", value);
  // Text that is not a number parses as 0 and turns buffer objects off.
  const bool buffers = std::atoi(value) > 10;
  cap.vertexBuffersLevel = buffers ? 1 : 0;
  cap.useVertexBuffers = buffers ? 1 : 0;
  cap.buildingOutlines = 1;
}

GlCapability& capabilityRecord() {
  static GlCapability record = [] {
    GlCapability cap;
    readCapability(cap);
    return cap;
  }();
  return record;
}

}  // namespace

const GlCapability& getGlCapability() { return capabilityRecord(); }

void reloadGlCapabilityForTesting() { readCapability(capabilityRecord()); }

}  // namespace qel
