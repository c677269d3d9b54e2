// A shared cell through which the POI objects of one stack reach the engine
// context: the stack builds them on a worker before the context is known and
// fills the cell once on the GL thread.
#pragma once

namespace qel {

class MapEngineContext;

struct EngineContextHolder {
  MapEngineContext* engine = nullptr;
};

}  // namespace qel
