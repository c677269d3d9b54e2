// Views: create, size, draw and destroy a map view, and drive its camera,
// gesture preview, traffic layers, style, location, hits and popups. A view
// handle is the void* written by QELMap_CreateView; a null handle gives false
// (except where a comment says otherwise) and never reaches the view.
#pragma once

#include <memory>
#include <set>
#include <vector>

#include "qel/MapClient.h"
#include "qel/QELExport.h"
#include "qel/QELTypes.h"

namespace qel {

// View and frame. The GL functions run on the host's GL thread with its
// context current, in the order InitGL, SetScreenSize, RenderScene...,
// ReleaseGL.
QEL_API bool QELMap_CreateView(unsigned short width, unsigned short height, void*& view);
// True also for a handle the engine does not know; false without an engine.
QEL_API bool QELMap_DestroyView(void* view);
QEL_API bool QELMap_InitGL(void* view);
QEL_API bool QELMap_ReleaseGL(void* view);
// Sizes are read as signed 16-bit; false unless both are above 0.
QEL_API bool QELMap_SetScreenSize(void* view, unsigned short width, unsigned short height);
QEL_API bool QELMap_RenderScene(void* view);
// The host keeps ownership of the client; null installs a do-nothing client.
QEL_API void QELMap_SetRendererClient(void* view, MapRendererClient* client);
QEL_API bool QELMap_SetNeedUpdate(void* view);
QEL_API bool QELMap_OnLowMemory(void* view);

// Camera. Positions are map metres; levels are (level, fraction in thousandths).
QEL_API bool QELMap_MapMoveTo(void* view, double x, double y, bool animate);
QEL_API bool QELMap_MapMoveToByScreen(void* view, short x, short y, bool animate);
QEL_API bool QELMap_MapMoveToByScreen(void* view, short x, short y, CameraUpdateAnimation animation,
                                      unsigned int durationMs);
QEL_API bool QELMap_SetScreenCenter(void* view, short x, short y);
QEL_API bool QELMap_GetScreenCenter(void* view, short& x, short& y);
// Each value is clamped to [0, 1].
QEL_API bool QELMap_SetEyeOffset(void* view, float x, float y);
QEL_API bool QELMap_SetTiltAngle(void* view, float degrees, bool animate);
QEL_API bool QELMap_GetTiltAngle(void* view, float& degrees);
QEL_API bool QELMap_SetRotationAngle(void* view, float degrees, bool animate);
// Mode 0 applies at once; other modes animate and pass the mode to the camera.
QEL_API bool QELMap_SetRotationAngleEx(void* view, float degrees, int mode);
QEL_API bool QELMap_GetRotationAngle(void* view, float& degrees);
QEL_API bool QELMap_SetViewLevel(void* view, unsigned char level, unsigned int fraction, bool animate);
QEL_API bool QELMap_SetViewLevel(void* view, unsigned char level, unsigned int fraction,
                                 CameraUpdateAnimation animation, unsigned int durationMs);
QEL_API bool QELMap_GetViewLevel(void* view, unsigned char& level, unsigned int& fraction);
QEL_API bool QELMap_SetMapCenterAndScale(void* view, float scale, double x, double y, bool animate);
QEL_API bool QELMap_GetMaxZoomLevel(void* view, unsigned char& level);
QEL_API bool QELMap_GetMinZoomLevel(void* view, unsigned char& level);
QEL_API bool QELMap_GetMapCenter(void* view, double& x, double& y);
// False, outputs untouched, when the point falls outside the viewport.
QEL_API bool QELMap_WorldToScreen(void* view, double x, double y, int& sx, int& sy);
// False, outputs untouched, when the point misses the map plane.
QEL_API bool QELMap_ScreenToWorld(void* view, int x, int y, double& wx, double& wy);
// Fits the bounds (two opposite corners) into the screen rectangle.
QEL_API bool QELMap_DrawMBRAll(void* view, int x, int y, int width, int height, double x1, double y1, double x2,
                               double y2, bool animate);
QEL_API bool QELMap_DrawMBRAll(void* view, int x, int y, int width, int height, double x1, double y1, double x2,
                               double y2, CameraUpdateAnimation animation, unsigned int durationMs);
// Flags: 1 level, 2 centre, 4 rotation, 8 tilt; -1 all.
QEL_API bool QELMap_StopCameraAnimation(void* view, int flags);
QEL_API void QELMap_GetCameraPosition(void* view, CameraOptions& options);
// A negative tilt or rotation keeps the current one; all members absent when
// the bounds cannot be fitted.
QEL_API void QELMap_GetCameraPositionForBounds(void* view, int x, int y, int width, int height, double x1, double y1,
                                               double x2, double y2, float tilt, float rotation,
                                               CameraOptions& options);
QEL_API void QELMap_MoveCamera(void* view, const CameraOptions& options);
QEL_API void QELMap_AnimateCamera(void* view, const CameraOptions& options, int durationMs,
                                  std::shared_ptr<AnimationEvaluator> center, std::shared_ptr<AnimationEvaluator> level,
                                  std::shared_ptr<AnimationEvaluator> tilt,
                                  std::shared_ptr<AnimationEvaluator> rotation);
// False without an engine or for a mode above 2.
QEL_API bool QELMap_SetMapMoveMode(void* view, MoveMode mode);
QEL_API bool QELMap_GetMapMoveMode(void* view, MoveMode& mode);

// Gesture preview values, applied by the next frame.
QEL_API bool QELMap_TranslateRender(void* view, float a, float b, float c, float d);
QEL_API bool QELMap_ScaleRender(void* view, float scale, float pivotX, float pivotY);
QEL_API bool QELMap_RotateRender(void* view, float a, float b, float c);
QEL_API bool QELMap_TiltRender(void* view, float tilt);
QEL_API bool QELMap_InitRenderValues(void* view, float a, float b, float c);

// Layers, style and location. The traffic, CCTV, accident, sky and style
// changes are queued and applied by the next frame.
QEL_API bool QELMap_SetShowTrafficInfoOnMap(void* view, bool show);
QEL_API bool QELMap_GetShowTrafficInfoOnMap(void* view, bool& show);
QEL_API bool QELMap_SetTrafficInfoFilterOut(void* view, std::set<unsigned int> linkIds);
QEL_API bool QELMap_SetShowCctv(void* view, bool show);
QEL_API bool QELMap_GetShowCctv(void* view, bool& show);
QEL_API bool QELMap_SetCctvScale(void* view, float scale);
QEL_API bool QELMap_GetCctvScale(void* view, float& scale);
QEL_API bool QELMap_SetShowAccidentInfo(void* view, bool show);
QEL_API bool QELMap_GetShowAccidentInfo(void* view, bool& show);
QEL_API bool QELMap_SetAccidentInfoScale(void* view, float scale);
QEL_API bool QELMap_GetAccidentInfoScale(void* view, float& scale);
QEL_API bool QELMap_PauseTrafficUpdates(void* view);
QEL_API bool QELMap_ResumeTrafficUpdates(void* view);
QEL_API bool QELMap_SetSkyType(void* view, int type);
QEL_API bool QELMap_GetSkyType(void* view, int& type);
QEL_API void QELMap_SetFillColorOnMap(void* view, Color<unsigned char> color);
// True also for a null handle; a null name does nothing.
QEL_API bool QELMap_SetMapStyle(void* view, const char* styleName);
QEL_API bool QELMap_SetStackGroupVisibility(void* view, const char* groupName, bool visible);
QEL_API bool QELMap_SetPOICategoryGroupVisibility(void* view, const char* groupName, bool visible);
QEL_API bool QELMap_UpdateLocation(void* view, const QELLocationData& location);

// Interaction, regions and data.
// True when something was hit; a miss still reaches the map client as type -1.
QEL_API bool QELMap_HitObject(void* view, float x, float y, HitTestType type);
// The host keeps ownership of the client; null removes it.
QEL_API bool QELMap_SetMapClient(void* view, MapClient* client);
QEL_API bool QELMap_ShowCalloutPopup(void* view, unsigned int type, unsigned int id, double x, double y,
                                     const char* text);
QEL_API bool QELMap_RemoveCalloutPopup(void* view, bool all);
QEL_API void QELMap_SetMapEffectiveRegion(void* view, int x, int y, int width, int height);
QEL_API bool QELMap_MoveMapToShowRectIntoER(void* view, const Rect<float>& rect, bool animate);
QEL_API bool QELMap_MoveMapToShowRectIntoER(void* view, unsigned int objectId, eObjectType type, bool animate);
QEL_API bool QELMap_StartRouteTileDownload(void* view, std::vector<Vector2<double>> route);
// True also for a null handle.
QEL_API bool QELMap_StopRouteTileDownload(void* view);
// True also for a null handle (nothing written).
QEL_API bool QELMap_GetRenderData(void* view, QELRenderData& data);

}  // namespace qel
