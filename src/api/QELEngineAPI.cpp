/*
 * Forwards the engine-wide calls of the public API to the one CNaviController and controls its
 * lifetime. QEL_InitEngine creates the controller and loads its level table, and QEL_Destroy takes
 * it down again. The calls in between fetch the instance anew and test it, so without one they
 * fail with false or a size of 0; QEL_SetResourceCacheSize is the exception and still reports
 * true. The User-Agent setter does not ask for the controller at all.
 */
#include "qel/QELEngineAPI.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "MapEngine/EmbeddedMap/EmbeddedMapDB.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "base/Globals.h"
#include "base/Log.h"
#include "base/httpclient/EasyRequest.h"

namespace qel {
namespace {

// Set by QEL_InitEngine to the result of the level-table load.
bool gInitialised = false;

// May be null, so each caller tests it before use. The test is on the instance, not on
// gInitialised: a controller whose level table failed to load still gets these calls.
CNaviController* engine() { return CNaviController::getInstance(); }

// strlcpy: at most size - 1 bytes and a terminator.
void copyBounded(char* buffer, size_t size, const std::string& text) {
  if (buffer == nullptr || size == 0) return;
  // One byte is kept for the terminator: a 10-byte text and a size of 4 give n = 3, with the
  // terminator at index 3. The size check above keeps size - 1 from wrapping round.
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

bool QEL_InitEngine() {
  try {
    CNaviController* controller = CNaviController::createInstance();
    if (gInitialised) return true;
    // A failed load leaves the flag false, so the next QEL_InitEngine tries the load again; after
    // a success the check above skips it.
    gInitialised = controller != nullptr && controller->loadLevelConfiguration();
    return gInitialised;
  } catch (...) {
    return false;
  }
}

bool QEL_Destroy() {
  // Acts only after a successful init. Clearing the flag makes a second call do nothing, and both
  // calls return true.
  if (gInitialised) {
    CNaviController::destroyInstance();
    gInitialised = false;
  }
  return true;
}

bool QEL_IsInit() { return gInitialised; }

bool QEL_SetAppIdentifier(const std::string& identifier) {
  // The text goes into the User-Agent header of every request: a CR, LF or
  // other control character would let it add headers of its own.
  for (char c : identifier) {
    // Plain char may be signed: without the cast, a UTF-8 byte such as 0xC3 would be negative,
    // fall below 0x20 and be refused as a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      logEngineError("QEL_SetAppIdentifier: identifier with a control character refused");
      return false;
    }
  }
  char agent[256];
  // The result is cut at 255 bytes with the identifier first, so a long identifier costs the end
  // of the default agent; one of 300 bytes leaves no room for it.
  std::snprintf(agent, sizeof(agent), "%s %s", identifier.c_str(), defaultUserAgent);
  setUserAgent(std::string(agent));
  return true;
}

bool QEL_SetTileDiskCacheMode(TileDBMode mode) {
  CNaviController* e = engine();
  if (e == nullptr) return false;
  e->setTileDiskCacheMode(mode);
  return true;
}

bool QEL_GetTileDiskCacheMode(TileDBMode& mode) {
  CNaviController* e = engine();
  if (e == nullptr) return false;
  mode = static_cast<TileDBMode>(e->getTileDiskCacheMode());
  return true;
}

bool QEL_CleanUpDiskCache() {
  CNaviController* e = engine();
  return e != nullptr && e->cleanUpDiskCache();
}

bool QEL_SetDiskCacheSizeLimit(unsigned long bytes) {
  CNaviController* e = engine();
  if (e == nullptr) return false;
  e->setDiskCacheSizeLimit(bytes);
  return true;
}

bool QEL_GetDiskCacheSizeLimit(unsigned long& bytes) {
  CNaviController* e = engine();
  if (e == nullptr) return false;
  bytes = static_cast<unsigned long>(e->getDiskCacheSizeLimit());
  return true;
}

bool QEL_GetDiskCacheSize(unsigned long& bytes) {
  CNaviController* e = engine();
  if (e == nullptr) return false;
  bytes = static_cast<unsigned long>(e->getDiskCacheSize());
  return true;
}

bool QEL_SetNetworkCallback(NetworkCallback callback, void* user) {
  CNaviController* e = engine();
  if (e == nullptr) return false;
  e->setNetworkCallback(callback, user);
  return true;
}

bool QEL_CheckNewEmbeddedMap(EmbeddedMapStatusCallback callback, void* user) {
  CNaviController* e = engine();
  if (e == nullptr) return false;
  e->checkNewEmbeddedMap(callback, user);
  return true;
}

bool QEL_StartEmbeddedMapDownload(EmbeddedMapStatusCallback callback, void* user) {
  CNaviController* e = engine();
  return e != nullptr && e->startEmbeddedMapDownload(callback, user);
}

bool QEL_StopEmbeddedMapDownload() {
  CNaviController* e = engine();
  return e != nullptr && e->stopEmbeddedMapDownload();
}

bool QEL_DeleteEmbeddedMap() {
  CNaviController* e = engine();
  return e != nullptr && e->deleteEmbeddedMap();
}

bool QEL_GetEmbeddedMapAvailable() {
  CNaviController* e = engine();
  return e != nullptr && e->getEmbeddedMapAvailable();
}

bool QEL_GetEmbeddedMapUpdateAvailable() {
  CNaviController* e = engine();
  return e != nullptr && e->getEmbeddedMapUpdateAvailable();
}

bool QEL_GetEmbeddedMapContinuousDownloadAvailable() {
  CNaviController* e = engine();
  return e != nullptr && e->getEmbeddedMapContinuousDownloadAvailable();
}

unsigned long QEL_GetEmbeddedMapTotalDownloadSize() {
  CNaviController* e = engine();
  if (e == nullptr) return 0;
  int64_t size = e->getEmbeddedMapTotalDownloadSize();
  // A negative size would turn into a huge number in the unsigned result, so it is reported as 0,
  // the same value as for a missing engine.
  return size > 0 ? static_cast<unsigned long>(size) : 0;
}

unsigned long QEL_GetEmbeddedMapDownloadedSize() {
  CNaviController* e = engine();
  if (e == nullptr) return 0;
  int64_t size = e->getEmbeddedMapDownloadedSize();
  return size > 0 ? static_cast<unsigned long>(size) : 0;
}

bool QEL_GetEmbeddedMapLocalVersion(char* buffer, int size) {
  CNaviController* e = engine();
  if (e == nullptr) return false;
  const std::string version = e->getEmbeddedMapLocalVersion();
  // A negative size must not reach the cast to size_t, where it would become huge. With no room or
  // a null buffer nothing is written, yet the call still returns true.
  if (size > 0) copyBounded(buffer, static_cast<size_t>(size), version);
  return true;
}

bool QEL_SetResourceCacheSize(unsigned long bytes) {
  // A missing engine is passed over here, so the result does not tell whether the size was set.
  if (CNaviController* e = engine()) e->setResourceCacheSize(bytes);
  return true;
}

bool QEL_SetMapDBCache() {
  CNaviController* e = engine();
  if (e == nullptr) return false;
  // The downloader is reset and the embedded map state refreshed before the local databases are
  // loaded; only the result of that load is returned.
  e->resetMapDBDownloader();
  e->refreshEmbeddedMapState();
  return e->loadLocalMapDBs();
}

bool QEL_SetStatusOfLocalDBsLockedStatus(bool available, bool continuous) {
  CNaviController* e = engine();
  return e != nullptr && e->setStatusOfLocalDBsLocked(available, continuous);
}

bool QEL_SetEmbeddedMapAvailable(bool available) {
  CNaviController* e = engine();
  return e != nullptr && e->setEmbeddedMapAvailable(available);
}

bool QEL_SetEmbeddedMapUpdateAvailable(bool available) {
  CNaviController* e = engine();
  return e != nullptr && e->setEmbeddedMapUpdateAvailable(available);
}

bool QEL_CheckMapCacheAvailable(const std::string& path) {
  // The check below needs only the path, but the call still answers false while there is no
  // engine.
  if (engine() == nullptr) return false;
  return isMapDbAvailable(path);
}

bool QELMap_GetAreaName(double x, double y, char* buffer, unsigned int size) {
  CNaviController* e = engine();
  // A missing or empty buffer is refused here, so the controller is called only with room for at
  // least one byte.
  if (e == nullptr || buffer == nullptr || size == 0) return false;
  return e->getAreaName(x, y, buffer, size);
}

bool QELMap_GetMapVersion(char* buffer, unsigned int size) {
  CNaviController* e = engine();
  if (e == nullptr || buffer == nullptr || size == 0) return false;
  return e->getMapVersion(buffer, size);
}

}  // namespace qel
