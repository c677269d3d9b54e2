// Engine-wide functions: start and stop the engine, identify the application,
// the tile disk cache, the network callback and the offline ("embedded") map.
// A function that needs the engine returns false (or 0) before QEL_InitEngine
// and after QEL_Destroy.
#pragma once

#include <string>

#include "qel/QELExport.h"
#include "qel/QELTypes.h"

namespace qel {

// Creates the engine and starts its services; false while no configuration is
// active or its level table cannot be read (a later call tries again).
QEL_API bool QEL_InitEngine();
// Stops the engine when it was started. Views still alive are not destroyed.
QEL_API bool QEL_Destroy();
QEL_API bool QEL_IsInit();
// User-Agent "<identifier> VODe2/1.6.61" (at most 255 characters); call it
// before QEL_InitEngine. Needs no engine.
QEL_API bool QEL_SetAppIdentifier(const std::string& identifier);

QEL_API bool QEL_SetTileDiskCacheMode(TileDBMode mode);
QEL_API bool QEL_GetTileDiskCacheMode(TileDBMode& mode);
QEL_API bool QEL_CleanUpDiskCache();
QEL_API bool QEL_SetDiskCacheSizeLimit(unsigned long bytes);
QEL_API bool QEL_GetDiskCacheSizeLimit(unsigned long& bytes);
QEL_API bool QEL_GetDiskCacheSize(unsigned long& bytes);
QEL_API bool QEL_SetNetworkCallback(NetworkCallback callback, void* user);

// Offline map. Callbacks arrive on the engine's one-shot threads.
QEL_API bool QEL_CheckNewEmbeddedMap(EmbeddedMapStatusCallback callback, void* user);
QEL_API bool QEL_StartEmbeddedMapDownload(EmbeddedMapStatusCallback callback, void* user);
QEL_API bool QEL_StopEmbeddedMapDownload();
QEL_API bool QEL_DeleteEmbeddedMap();
// True also when the engine has no offline map manager (or state).
QEL_API bool QEL_GetEmbeddedMapAvailable();
QEL_API bool QEL_GetEmbeddedMapUpdateAvailable();
QEL_API bool QEL_GetEmbeddedMapContinuousDownloadAvailable();
QEL_API unsigned long QEL_GetEmbeddedMapTotalDownloadSize();
QEL_API unsigned long QEL_GetEmbeddedMapDownloadedSize();
// A null buffer is allowed (nothing is written).
QEL_API bool QEL_GetEmbeddedMapLocalVersion(char* buffer, int size);
// Size limit of the 3D landmark download cache in bytes.
QEL_API bool QEL_SetResourceCacheSize(unsigned long bytes);
QEL_API bool QEL_SetMapDBCache();
QEL_API bool QEL_SetStatusOfLocalDBsLockedStatus(bool available, bool continuous);
QEL_API bool QEL_SetEmbeddedMapAvailable(bool available);
QEL_API bool QEL_SetEmbeddedMapUpdateAvailable(bool available);
// True when the database file at the path opens read-only.
QEL_API bool QEL_CheckMapCacheAvailable(const std::string& path);

// The administrative area at a point in map metres; false for no name.
QEL_API bool QELMap_GetAreaName(double x, double y, char* buffer, unsigned int size);
// The map data version of the active configuration.
QEL_API bool QELMap_GetMapVersion(char* buffer, unsigned int size);

}  // namespace qel
