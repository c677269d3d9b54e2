/*
 * Carries the host's calls for one map view to the Interface_map behind an opaque pointer.
 * Creating and destroying a view go to CNaviController; the other calls that need the view enter
 * it through withView, which runs a short lambda on it. Many calls check their arguments before
 * entering, so a refused value never touches the view's state. Getters write the host's references
 * inside the lambda, so a call that does not reach the view leaves them as they were. Some calls
 * return nothing or true in every case, and their result then says nothing about success.
 */
#include "qel/QELMapAPI.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/Tile/TileID.h"
#include "api/MapClientDelegator.h"
#include "api/ViewCall.h"
#include "base/Log.h"

namespace qel {

using api::withView;

namespace {

// The largest fraction both view level setters accept. 1000 is refused, not carried over into the
// next level.
constexpr uint32_t kMaxFraction = 999;

// (min x, max x, max y, min y) of a rectangle given by corner and size.
ScreenBounds boundsOf(double x, double y, double width, double height) {
  // Width and height may be negative: x = 100 with width -40 gives minX 60 and maxX 100. The sums
  // are made in double and narrowed to float only at the end, so integer arguments cannot overflow
  // while being added.
  ScreenBounds b;
  b.minX = static_cast<float>(std::min(x, x + width));
  b.maxX = static_cast<float>(std::max(x, x + width));
  b.maxY = static_cast<float>(std::max(y, y + height));
  b.minY = static_cast<float>(std::min(y, y + height));
  return b;
}

using api::finite;

// A part is checked only when its has-flag is set. A NaN tilt with hasTilt false passes, so the
// fields a host leaves unset need no valid value.
bool finiteOptions(const CameraOptions& o) {
  return (!o.hasCenter || finite(o.center.x, o.center.y)) && (!o.hasLevel || finite(o.level)) &&
         (!o.hasRotation || finite(o.rotation)) && (!o.hasTilt || finite(o.tilt));
}

float clampUnit(float v) {
  // The test is written as a negated comparison because NaN fails v > 0 and so lands here; v <= 0
  // would let it through to the return below.
  if (!(v > 0.0f)) return 0.0f;  // NaN as well
  return v > 1.0f ? 1.0f : v;
}

}  // namespace

bool QELMap_CreateView(unsigned short width, unsigned short height, void*& view) {
  CNaviController* engine = CNaviController::getInstance();
  if (engine == nullptr) return false;
  try {
    Interface_map* created = engine->createView(width, height);
    if (created == nullptr) return false;
    // The host's pointer is written only once a view exists; after a failure it keeps its old
    // value.
    view = created;
    return true;
  } catch (...) {
    return false;
  }
}

bool QELMap_DestroyView(void* view) {
  // Refused before the pointer is cast and looked up among the views that outlived their engine.
  if (view == nullptr) return false;
  // A view may outlive QEL_Destroy; its destroy still frees it.
  if (CNaviController::destroyOrphanedView(static_cast<Interface_map*>(view))) return true;
  // Reached only for a view that is not orphaned, which the living engine has to free. The orphan
  // check comes first because it must also work when there is no engine, where this step would
  // return false.
  CNaviController* engine = CNaviController::getInstance();
  if (engine == nullptr) return false;
  try {
    return engine->destroyView(static_cast<Interface_map*>(view));
  } catch (...) {
    return false;
  }
}

bool QELMap_InitGL(void* view) {
  // The host's GL context must be current on the calling thread, since the stencil query below
  // reads from that context. A failed init returns at once, without the stencil message.
  if (!withView(view, false, [](Interface_map& v) { return v.initGL(); })) return false;
  // Roads draw their fills through the stencil test: without a stencil buffer
  // only the casings show, and nothing else would tell the host why.
  GLint stencilBits = 0;
  glGetIntegerv(GL_STENCIL_BITS, &stencilBits);
  // If the query writes nothing, the starting value 0 remains and is reported in the same way as a
  // context without stencil bits.
  if (stencilBits <= 0) {
    logEngineError(
        "QELMap_InitGL: the current GL context has no stencil buffer, so roads are drawn without their fill; "
        "choose an EGL config with EGL_STENCIL_SIZE 8 (and EGL_DEPTH_SIZE 24 for 3D buildings and landmarks)");
  }
  // The missing stencil buffer is only logged. The view's own init has succeeded by now, so the
  // result stays true.
  return true;
}

bool QELMap_ReleaseGL(void* view) {
  // releaseGL gives no result of its own, so the lambda supplies true; it means that the call was
  // made, not that the view confirmed anything. The same holds for the other lambdas that end in a
  // plain return true.
  return withView(view, false, [](Interface_map& v) {
    v.releaseGL();
    return true;
  });
}

bool QELMap_SetScreenSize(void* view, unsigned short width, unsigned short height) {
  return withView(view, false, [&](Interface_map& v) {
    return v.setScreenSize(static_cast<int16_t>(width), static_cast<int16_t>(height));
  });
}

bool QELMap_RenderScene(void* view) {
  return withView(view, false, [](Interface_map& v) {
    v.renderScene();
    return true;
  });
}

void QELMap_SetRendererClient(void* view, MapRendererClient* client) {
  withView(view, false, [&](Interface_map& v) {
    // Only the raw pointer is handed on: nothing in this call keeps the client alive.
    v.setRendererClient(client);
    return true;
  });
}

bool QELMap_SetNeedUpdate(void* view) {
  return withView(view, false, [](Interface_map& v) {
    v.setNeedUpdate();
    return true;
  });
}

bool QELMap_OnLowMemory(void* view) {
  return withView(view, false, [](Interface_map& v) {
    v.onLowMemory();
    return true;
  });
}

// ---- Camera ----

// A non-finite position or angle would be stored and break every later
// conversion: refused.
bool QELMap_MapMoveTo(void* view, double x, double y, bool animate) {
  if (!finite(x, y)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.mapMoveTo(x, y, animate);
    return true;
  });
}

bool QELMap_MapMoveToByScreen(void* view, short x, short y, bool animate) {
  // Integer screen points need no finite check. The view's own answer is returned, so false can
  // also mean that it did not accept the point.
  return withView(view, false, [&](Interface_map& v) { return v.mapMoveToByScreen(x, y, animate); });
}

bool QELMap_MapMoveToByScreen(void* view, short x, short y, CameraUpdateAnimation animation,
                              unsigned int durationMs) {
  return withView(view, false,
                  [&](Interface_map& v) { return v.mapMoveToByScreenAnimated(x, y, animation, durationMs); });
}

bool QELMap_SetScreenCenter(void* view, short x, short y) {
  return withView(view, false, [&](Interface_map& v) {
    v.setScreenCenter(x, y);
    return true;
  });
}

bool QELMap_GetScreenCenter(void* view, short& x, short& y) {
  return withView(view, false, [&](Interface_map& v) {
    // The view writes through int16_t pointers while the host passes short references. The locals
    // join the two, and the host's values change only after the read.
    int16_t sx = 0, sy = 0;
    v.getScreenCenter(&sx, &sy);
    x = sx;
    y = sy;
    return true;
  });
}

bool QELMap_SetEyeOffset(void* view, float x, float y) {
  return withView(view, false, [&](Interface_map& v) {
    // Offsets outside 0 to 1 are clamped, not refused: (1.5, -0.2) reaches the view as (1, 0), and
    // a NaN becomes 0.
    v.setEyeOffset(clampUnit(x), clampUnit(y));
    return true;
  });
}

bool QELMap_SetTiltAngle(void* view, float degrees, bool animate) {
  if (!finite(degrees)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.setTiltAngle(degrees, animate);
    return true;
  });
}

bool QELMap_GetTiltAngle(void* view, float& degrees) {
  return withView(view, false, [&](Interface_map& v) {
    degrees = v.getTiltAngle();
    return true;
  });
}

bool QELMap_SetRotationAngle(void* view, float degrees, bool animate) {
  // The flag becomes mode 1 for an animated turn and 0 otherwise. The check for a finite angle is
  // made in the Ex call, so both entry points refuse the same values.
  return QELMap_SetRotationAngleEx(view, degrees, animate ? 1 : 0);
}

bool QELMap_SetRotationAngleEx(void* view, float degrees, int mode) {
  if (!finite(degrees)) return false;
  return withView(view, false, [&](Interface_map& v) {
    // The mode goes to the view unchecked, and it comes before the angle here, the reverse of this
    // function's own order.
    v.setRotationAngle(mode, degrees);
    return true;
  });
}

bool QELMap_GetRotationAngle(void* view, float& degrees) {
  return withView(view, false, [&](Interface_map& v) {
    degrees = v.getRotationAngle();
    return true;
  });
}

bool QELMap_SetViewLevel(void* view, unsigned char level, unsigned int fraction, bool animate) {
  // The fraction is refused before the view is entered, so a bad one does not change the level
  // either.
  if (fraction > kMaxFraction) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.setViewLevel(level, fraction, animate);
    return true;
  });
}

bool QELMap_SetViewLevel(void* view, unsigned char level, unsigned int fraction, CameraUpdateAnimation animation,
                         unsigned int durationMs) {
  if (fraction > kMaxFraction) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.setViewLevelAnimated(level, fraction, animation, durationMs);
    return true;
  });
}

bool QELMap_GetViewLevel(void* view, unsigned char& level, unsigned int& fraction) {
  return withView(view, false, [&](Interface_map& v) {
    // Level and fraction come from one read, so they belong together. Two separate reads could
    // pair the level of one moment with the fraction of another while the camera moves.
    ViewLevel current = v.getViewLevel();
    level = current.level;
    fraction = current.subLevel;
    return true;
  });
}

bool QELMap_SetMapCenterAndScale(void* view, float scale, double x, double y, bool animate) {
  // Only finiteness is tested here; a zero or negative scale goes on to the view.
  if (!finite(scale, x, y)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.setMapCenterAndScale(scale, x, y, animate);
    return true;
  });
}

bool QELMap_GetMaxZoomLevel(void* view, unsigned char& level) {
  return withView(view, false, [&](Interface_map& v) {
    level = v.getMaxZoomLevel();
    return true;
  });
}

bool QELMap_GetMinZoomLevel(void* view, unsigned char& level) {
  return withView(view, false, [&](Interface_map& v) {
    level = v.getMinZoomLevel();
    return true;
  });
}

bool QELMap_GetMapCenter(void* view, double& x, double& y) {
  return withView(view, false, [&](Interface_map& v) {
    // One read supplies both coordinates, so x and y belong to the same centre.
    Vector2<double> c = v.getMapCenter();
    x = c.x;
    y = c.y;
    return true;
  });
}

bool QELMap_WorldToScreen(void* view, double x, double y, int& sx, int& sy) {
  return withView(view, false, [&](Interface_map& v) {
    int32_t px = 0, py = 0;
    // When the view cannot convert the point, the call returns false and sx and sy keep the host's
    // values, not the zeros of the locals.
    if (!v.worldToScreen(x, y, &px, &py)) return false;
    sx = px;
    sy = py;
    return true;
  });
}

bool QELMap_ScreenToWorld(void* view, int x, int y, double& wx, double& wy) {
  return withView(view, false, [&](Interface_map& v) {
    Vector2<double> world;
    // As in the other direction, a point without a world position gives false and leaves wx and wy
    // unchanged.
    if (!v.screenToWorld(x, y, &world)) return false;
    wx = world.x;
    wy = world.y;
    return true;
  });
}

bool QELMap_DrawMBRAll(void* view, int x, int y, int width, int height, double x1, double y1, double x2, double y2,
                       bool animate) {
  if (!finite(x1, y1, x2, y2)) return false;
  return withView(view, false, [&](Interface_map& v) {
    // The two world corners are passed in the order given; they are not sorted into minimum and
    // maximum here.
    return v.drawMBRAll(x, y, width, height, {x1, y1}, {x2, y2}, animate);
  });
}

bool QELMap_DrawMBRAll(void* view, int x, int y, int width, int height, double x1, double y1, double x2, double y2,
                       CameraUpdateAnimation animation, unsigned int durationMs) {
  if (!finite(x1, y1, x2, y2)) return false;
  return withView(view, false, [&](Interface_map& v) {
    return v.drawMBRAllAnimated(x, y, width, height, {x1, y1}, {x2, y2}, animation, durationMs);
  });
}

bool QELMap_StopCameraAnimation(void* view, int flags) {
  return withView(view, false, [&](Interface_map& v) {
    // The cast keeps the bits of the host's int, so -1 arrives as 0xFFFFFFFF with all flags set.
    v.stopCameraAnimation(static_cast<uint32_t>(flags));
    return true;
  });
}

// There is no result to test: if the view is not reached, options keeps what the host had in it,
// so a host should fill it with known values first.
void QELMap_GetCameraPosition(void* view, CameraOptions& options) {
  withView(view, false, [&](Interface_map& v) {
    options = v.getCameraPosition();
    return true;
  });
}

void QELMap_GetCameraPositionForBounds(void* view, int x, int y, int width, int height, double x1, double y1,
                                       double x2, double y2, float tilt, float rotation, CameraOptions& options) {
  withView(view, false, [&](Interface_map& v) {
    options = v.getCameraPositionForBounds(x, y, width, height, {x1, y1}, {x2, y2}, tilt, rotation);
    return true;
  });
}

void QELMap_MoveCamera(void* view, const CameraOptions& options) {
  // The function returns nothing, so the log line is the host's only sign of a refused move. One
  // bad part drops the whole move; the valid parts are not applied on their own.
  if (!finiteOptions(options)) {
    logError("QELMapAPI", "camera move ignored: a position, level or angle is not a number");
    return;
  }
  withView(view, false, [&](Interface_map& v) { return v.moveCamera(options); });
}

void QELMap_AnimateCamera(void* view, const CameraOptions& options, int durationMs,
                          std::shared_ptr<AnimationEvaluator> center, std::shared_ptr<AnimationEvaluator> level,
                          std::shared_ptr<AnimationEvaluator> tilt, std::shared_ptr<AnimationEvaluator> rotation) {
  if (!finiteOptions(options)) {
    logError("QELMapAPI", "camera animation ignored: a position, level or angle is not a number");
    return;
  }
  withView(view, false, [&](Interface_map& v) {
    // The evaluators are moved out of this function's own by-value parameters, which the lambda
    // captures by reference. They are empty afterwards, so the lambda must not run twice and
    // nothing after it may use them.
    return v.animateCamera(options, durationMs, std::move(center), std::move(level), std::move(tilt),
                           std::move(rotation));
  });
}

bool QELMap_SetMapMoveMode(void* view, MoveMode mode) {
  if (CNaviController::getInstance() == nullptr) return false;
  // A host can cast any integer to MoveMode. The range test relies on kMoveFree being the lowest
  // mode and kMoveFollowBearing the highest, so a mode added outside them would be refused here
  // and in the getter.
  if (mode < kMoveFree || mode > kMoveFollowBearing) return false;
  return withView(view, false, [&](Interface_map& v) { return v.setMapMoveMode(mode); });
}

bool QELMap_GetMapMoveMode(void* view, MoveMode& mode) {
  return withView(view, false, [&](Interface_map& v) {
    int32_t stored = v.getMapMoveMode();
    // The view keeps the mode as a plain integer. A value outside the enum is not cast; the call
    // returns false and mode stays as it was.
    if (stored < kMoveFree || stored > kMoveFollowBearing) return false;
    mode = static_cast<MoveMode>(stored);
    return true;
  });
}

// ---- Gesture preview ----
// A preview value that is not a number would reach the next frame's screen
// points and angles: refused.

bool QELMap_TranslateRender(void* view, float a, float b, float c, float d) {
  if (!finite(a, b, c, d)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.translateRender(a, b, c, d);
    return true;
  });
}

bool QELMap_ScaleRender(void* view, float scale, float pivotX, float pivotY) {
  if (!finite(scale, pivotX, pivotY)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.scaleRender(scale, pivotX, pivotY);
    return true;
  });
}

bool QELMap_RotateRender(void* view, float a, float b, float c) {
  if (!finite(a, b, c)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.rotateRender(a, b, c);
    return true;
  });
}

bool QELMap_TiltRender(void* view, float tilt) {
  if (!finite(tilt)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.tiltRender(tilt);
    return true;
  });
}

bool QELMap_InitRenderValues(void* view, float a, float b, float c) {
  if (!finite(a, b, c)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.initRenderValues(a, b, c);
    return true;
  });
}

// ---- Layers, style and location ----

bool QELMap_SetShowTrafficInfoOnMap(void* view, bool show) {
  return withView(view, false, [&](Interface_map& v) {
    v.setShowTrafficInfoOnMap(show);
    return true;
  });
}

bool QELMap_GetShowTrafficInfoOnMap(void* view, bool& show) {
  return withView(view, false, [&](Interface_map& v) {
    show = v.getShowTrafficInfoOnMap();
    return true;
  });
}

bool QELMap_SetTrafficInfoFilterOut(void* view, std::set<unsigned int> linkIds) {
  return withView(view, false, [&](Interface_map& v) {
    v.setTrafficInfoFilterOut(linkIds);
    return true;
  });
}

bool QELMap_SetShowCctv(void* view, bool show) {
  return withView(view, false, [&](Interface_map& v) {
    v.setShowCctv(show);
    return true;
  });
}

bool QELMap_GetShowCctv(void* view, bool& show) {
  return withView(view, false, [&](Interface_map& v) {
    show = v.getShowCctv();
    return true;
  });
}

bool QELMap_SetCctvScale(void* view, float scale) {
  // Refuses NaN and infinity only; the sign and size of the scale are left to the view.
  if (!finite(scale)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.setCctvScale(scale);
    return true;
  });
}

bool QELMap_GetCctvScale(void* view, float& scale) {
  return withView(view, false, [&](Interface_map& v) {
    scale = v.getCctvScale();
    return true;
  });
}

bool QELMap_SetShowAccidentInfo(void* view, bool show) {
  return withView(view, false, [&](Interface_map& v) {
    v.setShowAccidentInfo(show);
    return true;
  });
}

bool QELMap_GetShowAccidentInfo(void* view, bool& show) {
  return withView(view, false, [&](Interface_map& v) {
    show = v.getShowAccidentInfo();
    return true;
  });
}

bool QELMap_SetAccidentInfoScale(void* view, float scale) {
  if (!finite(scale)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.setAccidentInfoScale(scale);
    return true;
  });
}

bool QELMap_GetAccidentInfoScale(void* view, float& scale) {
  return withView(view, false, [&](Interface_map& v) {
    scale = v.getAccidentInfoScale();
    return true;
  });
}

bool QELMap_PauseTrafficUpdates(void* view) {
  return withView(view, false, [](Interface_map& v) {
    v.pauseTrafficUpdates();
    return true;
  });
}

bool QELMap_ResumeTrafficUpdates(void* view) {
  return withView(view, false, [](Interface_map& v) {
    v.resumeTrafficUpdates();
    return true;
  });
}

bool QELMap_SetSkyType(void* view, int type) {
  return withView(view, false, [&](Interface_map& v) {
    v.setSkyType(type);
    return true;
  });
}

bool QELMap_GetSkyType(void* view, int& type) {
  return withView(view, false, [&](Interface_map& v) {
    type = v.getSkyType();
    return true;
  });
}

void QELMap_SetFillColorOnMap(void* view, Color<unsigned char> color) {
  withView(view, false, [&](Interface_map& v) {
    // The channels are put in the order r, g, b, a. The array lives only until the lambda ends, so
    // the view must copy what it wants to keep.
    const uint8_t rgba[4] = {color.r, color.g, color.b, color.a};
    v.setFillColorOnMap(rgba);
    return true;
  });
}

bool QELMap_SetMapStyle(void* view, const char* styleName) {
  if (view == nullptr) return true;
  if (styleName == nullptr) return true;
  // The result is dropped on purpose of the fixed true below: a null view, a null name and a style
  // the view turns down all report true, so a host cannot learn from this call whether the style
  // took effect.
  withView(view, true, [&](Interface_map& v) { return v.setMapStyle(styleName); });
  return true;
}

bool QELMap_SetStackGroupVisibility(void* view, const char* groupName, bool visible) {
  // A null name is refused here, while QELMap_SetMapStyle answers true for one.
  if (groupName == nullptr) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.setStackGroupVisibility(groupName, visible);
    return true;
  });
}

bool QELMap_SetPOICategoryGroupVisibility(void* view, const char* groupName, bool visible) {
  if (groupName == nullptr) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.setPOICategoryGroupVisibility(groupName, visible);
    return true;
  });
}

bool QELMap_UpdateLocation(void* view, const QELLocationData& location) {
  // The accuracy only tells one update from the next, and a bad bearing is left
  // out (the last good one stays): neither costs the position.
  if (!finite(location.x, location.y)) return false;
  return withView(view, false, [&](Interface_map& v) {
    // The location is passed on whole, with a bad bearing still in it; the flag is what tells the
    // view whether that field may be used.
    v.updateLocation(location, std::isfinite(location.bearing));
    return true;
  });
}

// ---- Interaction, regions and data ----

bool QELMap_HitObject(void* view, float x, float y, HitTestType type) {
  if (!finite(x, y)) return false;
  return withView(view, false, [&](Interface_map& v) { return v.hitObject(x, y, type); });
}

bool QELMap_SetMapClient(void* view, MapClient* client) {
  return withView(view, false, [&](Interface_map& v) {
    std::shared_ptr<MapViewCallback> callback;
    // A null client leaves the callback empty, and setMapClient is still called with it, so
    // passing null replaces the earlier callback. Every call with a client makes a new delegator,
    // even for the same client.
    if (client != nullptr) callback = std::make_shared<MapClientDelegator>(client);
    v.setMapClient(std::move(callback));
    return true;
  });
}

bool QELMap_ShowCalloutPopup(void* view, unsigned int type, unsigned int id, double x, double y, const char* text) {
  if (!finite(x, y)) return false;
  return withView(view, false, [&](Interface_map& v) {
    v.showCalloutPopup(type, id, x, y, text);
    return true;
  });
}

bool QELMap_RemoveCalloutPopup(void* view, bool all) {
  return withView(view, false, [&](Interface_map& v) {
    v.removeCalloutPopup(all);
    return true;
  });
}

void QELMap_SetMapEffectiveRegion(void* view, int x, int y, int width, int height) {
  withView(view, false, [&](Interface_map& v) {
    // The integers become doubles on the way into boundsOf, so x = 2147483647 with width 1 does
    // not overflow. The bounds are passed on without a validity test, unlike in the call below.
    v.setMapEffectiveRegion(boundsOf(x, y, width, height));
    return true;
  });
}

bool QELMap_MoveMapToShowRectIntoER(void* view, const Rect<float>& rect, bool animate) {
  if (!finite(rect.x, rect.y, rect.width, rect.height)) return false;
  return withView(view, false, [&](Interface_map& v) {
    ScreenBounds b = boundsOf(rect.x, rect.y, rect.width, rect.height);
    // Finite input is not enough: the bounds are tested again after sorting and narrowing to
    // float, before the map is moved.
    if (!b.isValid()) return false;
    return v.moveMapToShowRectIntoER(b, animate);
  });
}

bool QELMap_MoveMapToShowRectIntoER(void* view, unsigned int objectId, eObjectType type, bool animate) {
  // Only these two kinds of object can be moved into the region; the others are refused before the
  // view is entered.
  if (type != OBJECT_TYPE_MARKER && type != OBJECT_TYPE_OTHER) return false;
  return withView(view, false, [&](Interface_map& v) {
    // The id keeps its bits in the signed type: 4294967295 is passed as -1.
    return v.moveObjectIntoER(static_cast<int32_t>(objectId), type, animate);
  });
}

bool QELMap_StartRouteTileDownload(void* view, std::vector<Vector2<double>> route) {
  // An empty route is refused instead of being passed on as a download with no points.
  if (route.empty()) return false;
  // A point beyond the world square is moved onto its edge: the walk over the tile
  // grid along the route then stays on the grid.
  for (Vector2<double>& p : route) {
    // This must come before the clamping: infinity would be moved onto the edge as if it were a
    // real point, and NaN would pass through min and max unchanged. One bad point refuses the
    // whole route.
    if (!finite(p.x, p.y)) return false;
    // A point at twice the half extent lands exactly on the edge, and one inside is unchanged. The
    // route is a by-value copy, so the host's own points are not altered.
    p.x = std::min(std::max(p.x, -kWorldHalfExtent), kWorldHalfExtent);
    p.y = std::min(std::max(p.y, -kWorldHalfExtent), kWorldHalfExtent);
  }
  return withView(view, false, [&](Interface_map& v) { return v.startRouteTileDownload(route); });
}

bool QELMap_StopRouteTileDownload(void* view) {
  // The result is ignored: stopping reports true even when the view could not be reached.
  withView(view, true, [](Interface_map& v) {
    v.stopRouteTileDownload();
    return true;
  });
  return true;
}

bool QELMap_GetRenderData(void* view, QELRenderData& data) {
  // Without a view the call still returns true but leaves data untouched, so the host sees zeros
  // only when it passes a view. The pointer is merely compared with null, never followed.
  if (view == nullptr) return true;
  // The views keep no render statistics: the counters of the last frame are zero.
  data = QELRenderData{};
  return true;
}

}  // namespace qel
