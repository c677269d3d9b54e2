#include "api/EngineAccess.h"

namespace qel::api {

int engineTileLevel(unsigned char) { return -1; }

}  // namespace qel::api
