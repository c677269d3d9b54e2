#include "MapEngine/Marker/MarkerPoint.h"

#include <cstring>

#include "MapEngine/MapViewEngine/HitObjectType.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/ServiceLayer/POIObjectData.h"
#include "MapEngine/ServiceLayer/PickerManager.h"
#include "MapEngine/ServiceLayer/PoiOwnerKind.h"
#include "qel/HitRecord.h"
#include "qel/QELMarkerTypes.h"

namespace qel {

MarkerPoint::MarkerPoint(MarkerManager* manager, std::unique_ptr<MarkerPointOptions> markerOptions)
    : PointedMarker(manager, markerOptions ? std::move(markerOptions) : std::make_unique<MarkerPointOptions>(),
                    kPoint) {}

MarkerPoint::MarkerPoint(MarkerManager* manager, const MarkerPointOptions& markerOptions)
    : MarkerPoint(manager, std::make_unique<MarkerPointOptions>(markerOptions)) {}

std::unique_ptr<MarkerRenderObjectData> MarkerPoint::createRenderObject(ViewContext*) {
  return std::make_unique<MarkerPointRenderObjectData>(getEngineContext());
}

void MarkerPoint::onPicked(const Vector2<double>&, uint16_t, uint16_t) {
  const MarkerPointOptions& o = pointOptions();
  if (o.onPick) {
    o.onPick(static_cast<uint32_t>(getId()), getPoiObject());
    return;
  }
  HitRecord record;
  record.text = o.text;
  record.objectType = kHitObjectMarker;
  record.properties["objectId"] = PropertyValue(static_cast<int32_t>(getId()));
  MapEngineContext* context = getEngineContext();
  if (PickerManager* picker = context ? context->getPickerManager() : nullptr) picker->showPopup(getPoiObject(), record);
}

void MarkerPoint::setText(const std::string& value) {
  setField(optionsAs<MarkerPointOptions>().text, value, &recreatePoi);
}
void MarkerPoint::setFillColor(const Color<unsigned char>& value) {
  setField(optionsAs<MarkerPointOptions>().textFillColor, value, &recreatePoi);
}
void MarkerPoint::setStrokeColor(const Color<unsigned char>& value) {
  setField(optionsAs<MarkerPointOptions>().textStrokeColor, value, &recreatePoi);
}
void MarkerPoint::setStrokeWidth(float value) {
  setField(optionsAs<MarkerPointOptions>().textStrokeWidth, value, &recreatePoi);
}
void MarkerPoint::setFontSize(float value) { setField(optionsAs<MarkerPointOptions>().fontSize, value, &recreatePoi); }
void MarkerPoint::setRenderType(int32_t value) { setField(optionsAs<MarkerPointOptions>().renderType, value, &recreatePoi); }

void applyOverlapSwitches(STYLE_INFO& style, bool testEnabled, int32_t option) {
  // iconSkipOverlapTest / labelSkipOverlapTest: the element ignores overlaps;
  // iconOverlapFlag keeps the label when the icon hides, labelOverlapFlag
  // keeps the icon when the label hides.
  if (!testEnabled) {
    style.iconSkipOverlapTest = true;
    style.labelSkipOverlapTest = true;
    style.iconOverlapFlag = false;
    style.labelOverlapFlag = false;
    return;
  }
  switch (option) {
    case 0:
      style.iconSkipOverlapTest = false;
      style.labelSkipOverlapTest = false;
      style.iconOverlapFlag = false;
      style.labelOverlapFlag = false;
      break;
    case 1:
      style.iconSkipOverlapTest = false;
      style.labelSkipOverlapTest = true;
      style.iconOverlapFlag = true;
      style.labelOverlapFlag = false;
      break;
    case 2:
      style.iconSkipOverlapTest = true;
      style.labelSkipOverlapTest = false;
      style.iconOverlapFlag = false;
      style.labelOverlapFlag = true;
      break;
    default:
      style.iconSkipOverlapTest = false;
      style.labelSkipOverlapTest = false;
      break;
  }
}

std::unique_ptr<POIObjectData> MarkerPointRenderObjectData::createPoiObject(PointedMarker& marker) {
  const int32_t type = marker.pointedOptions().renderType;
  const uint32_t mode = type == POINT_MARKER_RENDER_ICON   ? POIObjectData::kIconOnly
                        : type == POINT_MARKER_RENDER_TEXT ? POIObjectData::kLabelOnly
                                                           : POIObjectData::kIconAndLabel;
  std::unique_ptr<POIObjectData> object = newPoiObject(marker, mode);
  object->ownerKind = kPoiOwnerMarker;
  object->poiId = static_cast<uint32_t>(marker.getId());
  object->setElementFlag(false);
  updatePoiObject(marker, *object);
  return object;
}

void MarkerPointRenderObjectData::movePoiObject(PointedMarker& marker, POIObjectData& object) {
  const auto& o = static_cast<MarkerPoint&>(marker).pointOptions();
  // What else the update sets is as the last update left it, unless the
  // density or a value that asks for no update (grade, scale blocks) changed.
  // Read from the options and this object, not the POI object: every update
  // leaves it holding keyedStyle and keyedGrade, and a label exactly when the
  // render type is not the icon alone (a label may need its text set again).
  const uint32_t blocks = uint32_t{o.blockIconScale} | uint32_t{o.blockLabelScale} << 1;
  if (!keyedStyle || o.renderType != POINT_MARKER_RENDER_ICON || keyedGrade != o.grade ||
      (styleKey.values[6] & 3u) != blocks || densityScale() != keyedDensity) {
    updatePoiObject(marker, object);
    return;
  }
  object.setPosition(o.position);
  if (!elementsStyled) object.restyle();
  elementsStyled = true;
}

void MarkerPointRenderObjectData::updatePoiObject(PointedMarker& marker, POIObjectData& object) {
  const auto& o = static_cast<MarkerPoint&>(marker).pointOptions();
  object.setPosition(o.position);
  object.setAngle(o.rotation);
  object.animateFade = o.animationEnabled ? 1 : 0;
  object.setElementFlag(false);
  object.grade = o.grade;
  keyedGrade = o.grade;
  // The object's name is the text.
  const bool textChanged = object.getName() != o.text;
  object.setScale(o.scale);

  const float d = densityScale();
  keyedDensity = d;
  MarkerStyleCache::Key key;
  auto bits = [](float v) {
    uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
  };
  auto rgba = [](const Color<unsigned char>& c) {
    return uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{c.a} << 24;
  };
  const bool image = o.image != nullptr;
  key.values = {rgba(o.textFillColor),
                rgba(o.textStrokeColor),
                bits(o.fontSize * d),
                bits(o.textStrokeWidth * d),
                bits(o.textOffset.x * d),
                bits(o.textOffset.y * d),
                uint32_t{o.blockIconScale} | uint32_t{o.blockLabelScale} << 1 | uint32_t{o.useStyleIcon} << 2 |
                    uint32_t{image} << 3 | uint32_t{o.overlapTestEnabled} << 4,
                static_cast<uint32_t>(o.overlapAllowOption),
                image ? bits(o.iconSize.x * d) : 0u,
                image ? bits(o.iconSize.y * d) : 0u};
  if (o.useStyleIcon) {
    key.iconCode = o.iconCode;
    key.iconName = o.iconName;
  }
  // A move or a repeated value leaves the inputs as they were: the style stays.
  elementsStyled = true;
  const bool styleKept = object.style && object.style.get() == keyedStyle && key == styleKey;
  if (styleKept) {
    object.restyle();
  } else {
    applyStyle(marker, object, std::move(key), d);
  }
  // Setting the text resets the label, which is not drawn again until its text
  // is rendered anew: a label keeps its text while the text, the style and the
  // scale the text is rendered at stay as they were, so that a marker that
  // moves or is set to the same values does not blink.
  const float textScale = object.label ? object.label->textScale() : 0.0f;
  if (textChanged || !styleKept || textScale != textSetAtScale) object.setText(o.text, std::string());
  textSetAtScale = textScale;
}

void MarkerPointRenderObjectData::applyStyle(PointedMarker& marker, POIObjectData& object, MarkerStyleCache::Key key,
                                             float d) {
  const auto& o = static_cast<MarkerPoint&>(marker).pointOptions();
  const bool image = o.image != nullptr;
  // Markers with equal inputs share one style; the manager is there while it synchronises.
  MarkerManager* manager = marker.getManager();
  if (manager) {
    if (std::shared_ptr<const STYLE_INFO> shared = manager->getStyleCache().find(key)) {
      keyedStyle = shared.get();
      styleKey = std::move(key);
      object.setStyle(std::move(shared));
      return;
    }
  }
  auto style = std::make_shared<STYLE_INFO>();
  style->labelFillColor = o.textFillColor;
  style->labelFillOpacity = o.textFillColor.a / 255.0f;
  style->labelStrokeColor = o.textStrokeColor;
  style->labelStrokeOpacity = o.textStrokeColor.a / 255.0f;
  style->fontSize = o.fontSize * d;
  style->labelStrokeWidth = o.textStrokeWidth * d;
  style->placements.emplace_back(kAlignCenter, kAlignMid, o.textOffset.x * d, o.textOffset.y * d);
  style->iconScaleBlocked = o.blockIconScale;
  style->labelScaleBlocked = o.blockLabelScale;
  style->labelScaleWithIcon = false;
  style->keepUpright = false;
  if (o.useStyleIcon) {
    style->iconPackage = o.iconCode;
    style->iconName = o.iconName;
  }
  if (image) {
    style->iconWidth = o.iconSize.x * d;
    style->iconHeight = o.iconSize.y * d;
  }
  applyOverlapSwitches(*style, o.overlapTestEnabled, o.overlapAllowOption);
  if (manager) manager->getStyleCache().insert(key, style);
  keyedStyle = style.get();
  styleKey = std::move(key);
  object.setStyle(std::move(style));
}

}  // namespace qel
