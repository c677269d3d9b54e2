// Markers of a view: add one of each kind from its option record, change it
// through its handle, remove it. A marker handle is written by a successful
// Add and freed only by QELMap_Marker_Remove; it never keeps the marker alive,
// so every call on a handle whose marker is gone (removed, or its view
// destroyed) returns false and touches nothing. A null handle, and a handle of
// another marker kind than the function's, give false too.
#pragma once

#include <string>
#include <vector>

#include "qel/Color.h"
#include "qel/Image.h"
#include "qel/QELExport.h"
#include "qel/QELMarkerTypes.h"
#include "qel/Rect.h"
#include "qel/Vector2.h"

namespace qel {

// Add: true and a new handle; false and the handle untouched otherwise (null
// view; a point marker without the icon or text its render type needs).
QEL_API bool QELMap_Marker_AddPoint(void* view, const QELMarkerPointOptions& options, void*& handle);
QEL_API bool QELMap_Marker_AddCircle(void* view, const QELMarkerCircleOptions& options, void*& handle);
QEL_API bool QELMap_Marker_AddPolyline(void* view, const QELMarkerPolylineOptions& options, void*& handle);
QEL_API bool QELMap_Marker_AddPolygon(void* view, const QELMarkerPolygonOptions& options, void*& handle);
QEL_API bool QELMap_Marker_AddRouteLine(void* view, const QELMarkerRouteLineOptions& options, void*& handle);
QEL_API bool QELMap_Marker_AddGround(void* view, const QELMarkerGroundOptions& options, void*& handle);
QEL_API bool QELMap_Marker_AddLocation(void* view, const QELMarkerLocationOptions& options, void*& handle);
QEL_API bool QELMap_Marker_AddPopup(void* view, const QELMarkerPopupOptions& options, void*& handle);
QEL_API bool QELMap_Marker_AddMask(void* view, const QELMarkerMaskOptions& options, void*& handle);

// Removes the marker if it still exists and frees the handle (true); false
// only for a null handle. The handle must not be used again.
QEL_API bool QELMap_Marker_Remove(void* handle);
QEL_API bool QELMap_Marker_GetID(void* handle, unsigned int& id);
// The marker's current screen box (pixels, y downward); false, rect
// untouched, when the marker has none.
QEL_API bool QELMap_Marker_GetScreenRect(void* handle, Rect<float>& rect);

// Any kind.
QEL_API bool QELMap_Marker_SetTouchable(void* handle, bool touchable);
QEL_API bool QELMap_Marker_SetVisible(void* handle, bool visible);
QEL_API bool QELMap_Marker_SetShowPriority(void* handle, float priority);
// The order is clamped to the draw passes 0 to 8.
QEL_API bool QELMap_Marker_SetRenderOrder(void* handle, int order);
QEL_API bool QELMap_Marker_SetViewLevel(void* handle, unsigned char minLevel, unsigned char maxLevel);

// Point markers.
QEL_API bool QELMap_MarkerPoint_SetPosition(void* handle, const Vector2<double>& position);
// Exactly length bytes; a null pointer or length 0 is the empty text.
QEL_API bool QELMap_MarkerPoint_SetText(void* handle, const char* text, unsigned int length);
QEL_API bool QELMap_MarkerPoint_SetIconSize(void* handle, float width, float height);
QEL_API bool QELMap_MarkerPoint_SetIconAnchor(void* handle, float x, float y);
QEL_API bool QELMap_MarkerPoint_SetRenderType(void* handle, PointMarkerRenderType type);
QEL_API bool QELMap_MarkerPoint_SetFillColor(void* handle, const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerPoint_SetStrokeColor(void* handle, const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerPoint_SetStrokeWidth(void* handle, float width);
QEL_API bool QELMap_MarkerPoint_SetFontSize(void* handle, float size);
QEL_API bool QELMap_MarkerPoint_SetRotation(void* handle, float degrees);
QEL_API bool QELMap_MarkerPoint_SetTextOffset(void* handle, float x, float y);
QEL_API bool QELMap_MarkerPoint_SetAnimationEnabled(void* handle, bool enabled);
QEL_API bool QELMap_MarkerPoint_SetOverlapTestEnabled(void* handle, bool enabled);
// Passed unchanged (unlike Add, which maps values other than 1 and 2 to 0).
QEL_API bool QELMap_MarkerPoint_SetOverlapAllowOption(void* handle, int option);
QEL_API bool QELMap_MarkerPoint_SetCoverPoi(void* handle, bool cover);
QEL_API bool QELMap_MarkerPoint_SetGrade(void* handle, int grade);
QEL_API bool QELMap_MarkerPoint_SetBlockIconScale(void* handle, bool block);
QEL_API bool QELMap_MarkerPoint_SetBlockLabelScale(void* handle, bool block);
// The provider is asked (with userData) only when the view's image cache does
// not hold the identifier; a null userData gives the identifier without image.
QEL_API bool QELMap_MarkerPoint_SetReuseIdentifierAndImage(void* handle, std::string identifier, void* userData,
                                                           QELImageProvider provider);

// Circle markers.
QEL_API bool QELMap_MarkerCircle_SetPosition(void* handle, const Vector2<double>& position);
QEL_API bool QELMap_MarkerCircle_SetRadius(void* handle, float radius);
QEL_API bool QELMap_MarkerCircle_SetVisibleRadius(void* handle, bool visible);
QEL_API bool QELMap_MarkerCircle_SetFillColor(void* handle, const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerCircle_SetStrokeColor(void* handle, const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerCircle_SetStrokeWidth(void* handle, float width);

// Polyline markers.
QEL_API bool QELMap_MarkerPolyline_SetFillColor(void* handle, const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerPolyline_SetStrokeColor(void* handle, const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerPolyline_SetStrokeWidth(void* handle, float width);
QEL_API bool QELMap_MarkerPolyline_SetLineWidth(void* handle, float width);
// Reads exactly four bytes; false for a null pointer.
QEL_API bool QELMap_MarkerPolyline_SetLineDashStyle(void* handle, const unsigned char* dash);
QEL_API bool QELMap_MarkerPolyline_SetPoints(void* handle, const Vector2<double>* points, unsigned short count);
QEL_API bool QELMap_MarkerPolyline_SetReuseIdentifierAndImage(void* handle, std::string identifier, void* userData,
                                                              QELImageProvider provider);

// Polygon markers.
QEL_API bool QELMap_MarkerPolygon_SetFillColor(void* handle, const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerPolygon_SetStrokeColor(void* handle, const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerPolygon_SetStrokeWidth(void* handle, float width);
QEL_API bool QELMap_MarkerPolygon_SetPoints(void* handle, const Vector2<double>* points, unsigned short count);

// Ground markers.
QEL_API bool QELMap_MarkerGround_SetBounds(void* handle, const Vector2<double> bounds[2]);
QEL_API bool QELMap_MarkerGround_SetReuseIdentifierAndImage(void* handle, std::string identifier, void* userData,
                                                            QELImageProvider provider);

// The own-location marker.
QEL_API bool QELMap_MarkerLocation_SetPosition(void* handle, const Vector2<double>& position);
QEL_API bool QELMap_MarkerLocation_SetBearing(void* handle, float bearing);
QEL_API bool QELMap_MarkerLocation_SetIconSize(void* handle, float width, float height);
// Both images through the one provider: the icon with the first identifier
// and user data, then the 3D icon with the second ones.
QEL_API bool QELMap_MarkerLocation_SetReuseIdentifierAndImage(void* handle, std::string iconIdentifier,
                                                              std::string icon3DIdentifier, void* iconUserData,
                                                              void* icon3DUserData, QELImageProvider provider);
QEL_API bool QELMap_MarkerLocation_SetObect3D(void* handle, const QELObect3DInfo& info);
QEL_API bool QELMap_MarkerLocation_SetShowGuide(void* handle, bool show);
QEL_API bool QELMap_MarkerLocation_SetGuideStyle(void* handle,
                                                 const QELMarkerLocationOptions::LocationGuideStyle& style);
QEL_API bool QELMap_MarkerLocation_SetRenderMode(void* handle, eMarkerLocationRenderMode mode);

// The route line.
QEL_API bool QELMap_MarkerRouteLine_ShowTurnArrow(void* handle, bool show);
QEL_API bool QELMap_MarkerRouteLine_ShowDirectionIndicator(void* handle, bool show);
QEL_API bool QELMap_MarkerRouteLine_ShowTraffic(void* handle, bool show);
// Clamped to 0 to 100 by the marker.
QEL_API bool QELMap_MarkerRouteLine_SetProgressPos(void* handle, float progress);
QEL_API bool QELMap_MarkerRouteLine_SetLineStyle(void* handle, const QELMarkerRouteLineOptions::LineStyle& style);
QEL_API bool QELMap_MarkerRouteLine_SetTurnArrowStyle(void* handle,
                                                      const QELMarkerRouteLineOptions::TurnArrowStyle& style);
// The image comes from the provider under the style's identifier; the
// style's own image pointer is not used.
QEL_API bool QELMap_MarkerRouteLine_SetDirectionIndicatorStyle(
    void* handle, const QELMarkerRouteLineOptions::DirectionIndicatorStyle& style, void* userData,
    QELImageProvider provider);
QEL_API bool QELMap_MarkerRouteLine_SetRouteData(void* handle, const QELMarkerRouteLineOptions::RouteData& data);

// Popup markers.
QEL_API bool QELMap_MarkerPopup_SetPosition(void* handle, const Vector2<double>& position);
QEL_API bool QELMap_MarkerPopup_AddPlacement(void* handle, const QELPopupPlacement& placement);
// The cached image of the identifier, else a copy of image, which is also
// offered to the cache.
QEL_API bool QELMap_MarkerPopup_SetViewImage(void* handle, const Image* image, const std::string& identifier);
QEL_API bool QELMap_MarkerPopup_ReuseIdentifierAndViewImage(void* handle, const std::string& identifier,
                                                            void* userData, QELImageProvider provider);
QEL_API bool QELMap_MarkerPopup_SetViewSize(void* handle, float width, float height);
QEL_API bool QELMap_MarkerPopup_SetViewAnchor(void* handle, float x, float y);
QEL_API bool QELMap_MarkerPopup_SetViewOffset(void* handle, float x, float y);
QEL_API bool QELMap_MarkerPopup_SetInsideScreen(void* handle, bool insideScreen, bool insideScreenOnetime);
QEL_API bool QELMap_MarkerPopup_SetRotation(void* handle, float degrees);
QEL_API bool QELMap_MarkerPopup_SetScale(void* handle, float scale);
QEL_API bool QELMap_MarkerPopup_SetAltitude(void* handle, float metres);
QEL_API bool QELMap_MarkerPopup_SetAlpha(void* handle, float alpha);
QEL_API bool QELMap_MarkerPopup_SetAnimationEnabled(void* handle, bool enabled);
QEL_API bool QELMap_MarkerPopup_SetOverlapTestEnabled(void* handle, bool enabled);
QEL_API bool QELMap_MarkerPopup_SetPerspectiveEnabled(void* handle, bool enabled);
QEL_API bool QELMap_MarkerPopup_SetCoverPoi(void* handle, bool cover);
QEL_API bool QELMap_MarkerPopup_SetGrade(void* handle, int grade);
QEL_API bool QELMap_MarkerPopup_SetBlockViewBitmapScale(void* handle, bool block);

// Mask markers and their named items. An item setter gives false when no item
// has the id or the item is of the other kind.
QEL_API bool QELMap_MarkerMask_SetOutsideColor(void* handle, const Color<unsigned char>& color);
// False for a record of a kind other than polygon or circle; an id the marker
// already holds is ignored (true).
QEL_API bool QELMap_MarkerMask_AddMask(void* handle, const QELMaskOptions& item);
QEL_API bool QELMap_MarkerMask_RemoveMask(void* handle, const std::string& id);
QEL_API bool QELMap_MarkerMaskPolygon_SetPoints(void* handle, const std::string& id,
                                                std::vector<Vector2<double>> points);
QEL_API bool QELMap_MarkerMaskPolygon_SetStrokeColor(void* handle, const std::string& id,
                                                     const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerMaskPolygon_SetStrokeWidth(void* handle, const std::string& id, float width);
QEL_API bool QELMap_MarkerMaskPolygon_SetWithSpline(void* handle, const std::string& id, bool spline);
QEL_API bool QELMap_MarkerMaskPolygon_SetInnerGlowColor(void* handle, const std::string& id,
                                                        const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerMaskPolygon_SetInnerGlowSizeDp(void* handle, const std::string& id, float size);
QEL_API bool QELMap_MarkerMaskPolygon_SetInnerGlowSizeMeter(void* handle, const std::string& id, float size);
QEL_API bool QELMap_MarkerMaskPolygon_SetInnerGlowAlpha(void* handle, const std::string& id, float start,
                                                        float end);
QEL_API bool QELMap_MarkerMaskCircle_SetPosition(void* handle, const std::string& id,
                                                 const Vector2<double>& position);
QEL_API bool QELMap_MarkerMaskCircle_SetRadius(void* handle, const std::string& id, float radius);
QEL_API bool QELMap_MarkerMaskCircle_SetFillColor(void* handle, const std::string& id,
                                                  const Color<unsigned char>& color);
QEL_API bool QELMap_MarkerMaskCircle_SetFillGradient(void* handle, const std::string& id,
                                                     std::vector<QELGradientStop> gradient);

// The view's marker image cache holds an image under the identifier.
QEL_API bool QELMap_MarkerImageCache_IsBitmapStored(void* view, const std::string& identifier);
QEL_API bool QELMap_MarkerImageCache_IsBitmapStoredByMarkerHandle(void* handle, const std::string& identifier);

}  // namespace qel
