// The screen overlay (host images at fixed screen rectangles above the map)
// and the map-matching debug overlay of a view. A null view gives false.
#pragma once

#include "qel/QELExport.h"
#include "qel/QELTypes.h"

namespace qel {

// Images handed in are heap records (new qel::Image) whose pixels were made
// with new uint8_t[]. When the call returns true the overlay owns the image,
// also when no item has the id (the image is then freed at once). When it
// returns false (a null view, or an image whose stride or size does not cover
// its pixels) the image stays with the caller, who frees it.
QEL_API bool QELScreen_Add(void* view, unsigned int id, Rect<short> rect, Image* image);
QEL_API bool QELScreen_Update(void* view, unsigned int id, Rect<short> rect);
QEL_API bool QELScreen_Update(void* view, unsigned int id, Image* image);
QEL_API bool QELScreen_SetVisible(void* view, unsigned int id, bool visible);
QEL_API bool QELScreen_SetTouchable(void* view, unsigned int id, bool touchable);
QEL_API bool QELScreen_Remove(void* view, unsigned int id);
QEL_API bool QELScreen_RemoveAll(void* view);
// GL thread, after QELMap_RenderScene.
QEL_API bool QELScreen_Render(void* view);

// Debug overlay; while drawing is off the data functions change nothing.
QEL_API bool QELMap_MMRenderer_SetDrawMMStatus(void* view, bool on);
QEL_API bool QELMap_MMRenderer_AddMMData(void* view, const MMR_Point& first, const MMR_Point& second);
QEL_API bool QELMap_MMRenderer_ClearMMData(void* view);
QEL_API bool QELMap_MMRenderer_AddNetworkData(void* view, const MMR_Network& network);
QEL_API bool QELMap_MMRenderer_RemoveNetworkData(void* view, unsigned int networkId);
QEL_API bool QELMap_MMRenderer_UpdateLinkColor(void* view, unsigned int networkId, unsigned int linkId,
                                               unsigned int colorType);
QEL_API bool QELMap_MMRenderer_AddRectData(void* view, const MMR_Rect& rect);
QEL_API bool QELMap_MMRenderer_ClearRectData(void* view);

}  // namespace qel
