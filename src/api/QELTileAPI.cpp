/*
 * Gives the host an opaque handle for each tile loader: the address of a heap-allocated
 * shared_ptr, which create makes and destroy deletes. Calls into the loader run inside guarded, so
 * an exception becomes a log entry and a false result.
 */
#include "qel/QELTileAPI.h"

#include <memory>

#include "MapEngine/MapViewEngine/CNaviController.h"
#include "api/TileLoaderCallback.h"
#include "base/Log.h"
#include "mapview/AddressTile/TileLoader.h"
#include "qel/QELEngineAPI.h"

namespace qel {

namespace {

using LoaderHandle = std::shared_ptr<TileLoader>;

// Null for a null handle and for a handle whose shared_ptr is empty, so callers need one test for
// both.
TileLoader* loaderOf(void* handle) { return handle ? static_cast<LoaderHandle*>(handle)->get() : nullptr; }

// No exception leaves the tile loader API.
template <typename F>
bool guarded(F&& call) {
  try {
    return call();
  } catch (const std::exception& e) {
    logError("QELTileAPI", "tile loader call failed: %s", e.what());
  } catch (...) {
    logError("QELTileAPI", "tile loader call failed");
  }
  return false;
}

}  // namespace

bool QELTile_CreateLoader(unsigned int layerId, unsigned char level, unsigned int x, unsigned int y, bool compressed,
                          TileLoaderSource source, void*& loader) {
  if (!QEL_IsInit() || CNaviController::getInstance() == nullptr) return false;
  return guarded([&] {
    auto handle = std::make_unique<LoaderHandle>(
        TileLoader::create(layerId, level, x, y, static_cast<int32_t>(source), compressed));
    // Ownership passes to the host only here; if creation throws, loader keeps its old value.
    loader = handle.release();
    return true;
  });
}

bool QELTile_SetLoaderCallback(void* loader, TileLoaderCallbackFunction callback, void* userData) {
  TileLoader* l = loaderOf(loader);
  if (l == nullptr) return false;
  return guarded([&] {
    l->setListener(std::make_shared<TileLoaderCallback>(callback, userData));
    return true;
  });
}

bool QELTile_Load(void* loader) {
  TileLoader* l = loaderOf(loader);
  if (l == nullptr) return false;
  return guarded([&] { return l->load(); });
}

bool QELTile_DestroyLoader(void* loader) {
  if (loader == nullptr) return false;
  // Takes the handle back first, so it is freed even if destroy() throws. The loader itself lives
  // on while another shared_ptr holds it.
  std::unique_ptr<LoaderHandle> handle(static_cast<LoaderHandle*>(loader));
  // destroy() waits for a running callback (it takes the loader's lock) and
  // makes the loader drop every later event.
  if (*handle) guarded([&] {
      (*handle)->destroy();
      return true;
    });
  return true;
}

}  // namespace qel
