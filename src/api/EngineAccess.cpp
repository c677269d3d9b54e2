/*
 * Asks the engine singleton for the level and turns both a missing engine and the value 255 into
 * -1.
 */
#include "api/EngineAccess.h"

#include "MapEngine/MapViewEngine/CNaviController.h"

namespace qel::api {

int engineTileLevel(unsigned char viewLevel) {
  CNaviController* engine = CNaviController::getInstance();
  if (engine == nullptr) return -1;
  uint8_t level = engine->getTileLevel(viewLevel);
  return level == 255 ? -1 : level;
}

}  // namespace qel::api
