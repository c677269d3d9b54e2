/*
 * Spends one shared deadline on a fixed series of blocking waits, so a slow stage leaves less time
 * for the stages after it, and the first one that runs out ends the call.
 */
#include "support/EngineIdle.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "MapEngine/ServiceLayer/CustomLayerLoader.h"
#include "MapEngine/Tile/TileStreamingManager.h"
#include "MapEngine/Traffic/TrafficDownloader.h"
#include "support/TaskQueueIdle.h"

namespace qel::test {

bool waitEngineIdle(int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto left = [&deadline] {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Clamped at 0 because most callers cast the result to uint32_t: a deadline missed by 5 ms
    // would otherwise turn into a wait of more than 49 days.
    return static_cast<int>(std::max<int64_t>(ms, 0));
  };
  for (int round = 0; round < 2; ++round) {
    TileStreamingManager* streaming = TileStreamingManager::getInstance();
    if (streaming && streaming->isStarted() && !streaming->waitUntilIdle(static_cast<uint32_t>(left()))) return false;
    TrafficDownloader* traffic = TrafficDownloader::getInstance();
    if (traffic && traffic->isRunning() && !traffic->waitUntilIdle(static_cast<uint32_t>(left()))) return false;
    if (!CustomLayerLoader::waitUntilDownloadsIdle(static_cast<uint32_t>(left()))) return false;
    if (!waitWorkersIdle(left()) || !waitMainQueueIdle(left())) return false;
  }
  return true;
}

}  // namespace qel::test
