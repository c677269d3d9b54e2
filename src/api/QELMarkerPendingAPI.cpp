// Marker kinds whose engine classes this build does not have yet: their Add
// functions refuse the marker (false, handle untouched) and their setters
// find no marker of the kind (false).
#include <string>
#include <vector>

#include "base/Log.h"
#include "qel/QELMarkerAPI.h"

namespace qel {
namespace {

// Answers the polygon and mask marker calls without doing any engine work. The two Add functions
// go through unavailable(), which logs the kind unless the view is null, while the setters return
// false without logging. The signatures are the same as in the polygon and mask sources, so a
// build takes either this source or those two; with both, the functions would be defined twice.
bool unavailable(void* view, const char* kind) {
  if (view != nullptr) logError("QELMarkerAPI", "%s markers are not available in this build", kind);
  return false;
}

}  // namespace

// The options are not looked at, so a complete and valid record is refused as well.
bool QELMap_Marker_AddPolygon(void* view, const QELMarkerPolygonOptions&, void*&) {
  return unavailable(view, "polygon");
}
bool QELMap_Marker_AddMask(void* view, const QELMarkerMaskOptions&, void*&) { return unavailable(view, "mask"); }

// The handle is ignored, so null and non-null handles get the same answer.
bool QELMap_MarkerPolygon_SetFillColor(void*, const Color<unsigned char>&) { return false; }
bool QELMap_MarkerPolygon_SetStrokeColor(void*, const Color<unsigned char>&) { return false; }
bool QELMap_MarkerPolygon_SetStrokeWidth(void*, float) { return false; }
bool QELMap_MarkerPolygon_SetPoints(void*, const Vector2<double>*, unsigned short) { return false; }

// A signature changed in the header has to be changed here too. Otherwise this line defines
// another overload, and calls to the declared function no longer link.
bool QELMap_MarkerMask_SetOutsideColor(void*, const Color<unsigned char>&) { return false; }
bool QELMap_MarkerMask_AddMask(void*, const QELMaskOptions&) { return false; }
bool QELMap_MarkerMask_RemoveMask(void*, const std::string&) { return false; }
// The vector is by value to match the declaration; whatever the caller passes is dropped here.
bool QELMap_MarkerMaskPolygon_SetPoints(void*, const std::string&, std::vector<Vector2<double>>) { return false; }
bool QELMap_MarkerMaskPolygon_SetStrokeColor(void*, const std::string&, const Color<unsigned char>&) { return false; }
bool QELMap_MarkerMaskPolygon_SetStrokeWidth(void*, const std::string&, float) { return false; }
bool QELMap_MarkerMaskPolygon_SetWithSpline(void*, const std::string&, bool) { return false; }
bool QELMap_MarkerMaskPolygon_SetInnerGlowColor(void*, const std::string&, const Color<unsigned char>&) {
  return false;
}
bool QELMap_MarkerMaskPolygon_SetInnerGlowSizeDp(void*, const std::string&, float) { return false; }
bool QELMap_MarkerMaskPolygon_SetInnerGlowSizeMeter(void*, const std::string&, float) { return false; }
bool QELMap_MarkerMaskPolygon_SetInnerGlowAlpha(void*, const std::string&, float, float) { return false; }
bool QELMap_MarkerMaskCircle_SetPosition(void*, const std::string&, const Vector2<double>&) { return false; }
bool QELMap_MarkerMaskCircle_SetRadius(void*, const std::string&, float) { return false; }
bool QELMap_MarkerMaskCircle_SetFillColor(void*, const std::string&, const Color<unsigned char>&) { return false; }
bool QELMap_MarkerMaskCircle_SetFillGradient(void*, const std::string&, std::vector<QELGradientStop>) {
  return false;
}

}  // namespace qel
