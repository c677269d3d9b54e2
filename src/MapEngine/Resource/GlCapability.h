// Process-wide answer to whether vertex buffer objects may be used, decided
// once from the platform SDK level.
#pragma once

#include <cstdint>

namespace qel {

struct GlCapability {
  int32_t vertexBuffersLevel = 0;
  uint8_t buildingOutlines = 1;
  uint8_t useVertexBuffers = 0;
};

// The record, read from "ro.build.version.sdk" on the first call (a level
// above 10 enables buffer objects). Safe from any thread.
const GlCapability& getGlCapability();

// Reads the property again into the same record. Only for tests that run
// both storage paths in one process; never call it while GL work runs.
void reloadGlCapabilityForTesting();

}  // namespace qel
