/*
 * Keeps the icon and label of one map point acting as a single object. Each frame first clears the
 * fade-out marks (updateDistance, directly or through isUpdatable), then updateLayout builds both
 * boxes, the collision calls mark the losers again, and draw or appendToBatches advances the fades
 * and emits the quads. The two elements hold a raw pointer back to this object; when one becomes
 * ready or stops being so, onElementChanged recomputes the shared ready flag that gates hit tests
 * and batching. Collision can run on the objects themselves or on flat copies whose result is
 * written back with applyFading.
 */
#include "MapEngine/ServiceLayer/POIObjectData.h"

#include <cmath>

#include "MapEngine/MapViewEngine/CameraState.h"
#include "MapEngine/MapViewEngine/MapEngineContext.h"
#include "MapEngine/MapViewEngine/STYLE_INFO.h"
#include "MapEngine/MapViewEngine/ViewContext.h"
#include "MapEngine/MapViewEngine/ViewRenderState.h"
#include "MapEngine/MapViewEngine/VisibleGroupManager.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/ServiceLayer/Camera.h"
#include "MapEngine/ServiceLayer/EngineContextHolder.h"
#include "MapEngine/ServiceLayer/PoiOwnerKind.h"
#include "base/Log.h"

namespace qel {

namespace {
const char* const kSourcePath = "src/MapEngine/ServiceLayer/POIObjectData";

// Grows `into` to enclose `b`: x from 10 to 20 merged with 5 to 12 becomes 5 to 20. std::fmin and
// std::fmax return the other operand when one is NaN, so a NaN edge on one side does not replace a
// number on the other.
void mergeInto(ScreenBounds& into, const ScreenBounds& b) {
  into.minX = std::fmin(into.minX, b.minX);
  into.minY = std::fmin(into.minY, b.minY);
  into.maxX = std::fmax(into.maxX, b.maxX);
  into.maxY = std::fmax(into.maxY, b.maxY);
}
}  // namespace

// The mode decides once which elements exist; no later call adds one. A mode above 2 creates
// neither, and onElementChanged then never finds the object ready.
POIObjectData::POIObjectData(std::shared_ptr<EngineContextHolder> holder, uint32_t mode)
    : engine(std::move(holder)), elementMode(mode) {
  kind = 1;
  // The elements receive the same holder, so a null one is replaced by an empty holder before they
  // are built. They then share a valid pointer whose engine context may still be null.
  if (!engine) engine = std::make_shared<EngineContextHolder>();
  if (mode == kIconOnly || mode == kIconAndLabel) icon.emplace(engine, this);
  if (mode == kLabelOnly || mode == kIconAndLabel) label.emplace(engine, this, false);
}

std::unique_ptr<POIObjectData> POIObjectData::create(MapEngineContext* context, uint32_t mode) {
  auto holder = std::make_shared<EngineContextHolder>();
  holder->engine = context;
  if (!context) logAssertion(kSourcePath, "POIObjectData", 62);
  return std::make_unique<POIObjectData>(std::move(holder), mode);
}

POIObjectData::~POIObjectData() {
  // Runs while the icon still exists, since its image name decides the outcome. For a marker, the
  // image is released only if the marker image cache does not hold that name, or if there is no
  // cache to ask; an image the cache lists is left to it. Icons of other owners skip this step.
  if (icon && ownerKind == kPoiOwnerMarker) {
    MapEngineContext* context = engineContext();
    MarkerImageCache* cache = context ? context->getMarkerImageCache() : nullptr;
    if (!cache || !cache->contains(icon->imageName)) icon->releaseImage();
  }
  // The elements must not report to an object that is going away.
  if (label) label->owner = nullptr;
  if (icon) icon->owner = nullptr;
  label.reset();
  icon.reset();
}

MapEngineContext* POIObjectData::engineContext() const { return engine ? engine->engine : nullptr; }

// Drops the label's text state and forgets the POI id. The icon, the style and the position are
// left as they are.
void POIObjectData::releaseGL() {
  resetLabel();
  poiId = 0;
}

void POIObjectData::resetLabel() {
  if (label) label->reset();
}

// Tests against the box of the last updateLayout, edges included. An object whose elements are all
// fading out is refused at once, even while it is still partly opaque on screen.
bool POIObjectData::hitTest(float x, float y) {
  if (!ready) return false;
  if (!isShown()) return false;
  return screenRect.minX <= x && x <= screenRect.maxX && screenRect.minY <= y && y <= screenRect.maxY;
}

// The fades advance first, so both elements are drawn with this frame's values. The icon comes
// after the label and therefore covers it where they overlap.
void POIObjectData::draw(ViewContext* view) {
  updateFades(view);
  if (label) label->draw(view, nullptr);
  if (icon) icon->draw(view);
}

void POIObjectData::prepare(ViewContext* view) {
  // Preparing an element can turn `ready` on through onElementChanged, so the old value has to be
  // read before the two calls below.
  const bool wasReady = ready != 0;
  if (icon) icon->prepare();
  if (label) label->prepare();
  // This frame's layout ran while the object had no size yet, so nothing
  // collided with it. Its fade-in asks for more frames only while it is under
  // way, and one slow frame can finish it at once; ask for the next frame here
  // so that the layout places the object among its neighbours.
  if (!wasReady && ready && view) view->setNeedsRedraw(true, false);
}

void POIObjectData::setStyle(std::shared_ptr<const STYLE_INFO> s) {
  style = std::move(s);
  if (icon) icon->setStyle(style);
  if (label) label->setStyle(style);
}

void POIObjectData::restyle() {
  if (icon) icon->restyle();
  if (label) label->restyle();
}

// The name is both lines joined without a separator: "Main" and "Hall" give "MainHall". It is
// stored even when the object has no label to show it.
void POIObjectData::setText(const std::string& first, const std::string& second) {
  if (label) label->setText(first, second);
  // In place: the name keeps its room from one call to the next.
  name.assign(first).append(second);
}

// Recomputes readiness from both elements, and starts the fade only on the step from not ready to
// ready. Repeated calls while ready leave a running fade alone; losing readiness and gaining it
// again starts a new one.
void POIObjectData::onElementChanged() {
  const bool wasReady = ready != 0;
  const bool i = icon && icon->isReady();
  const bool l = label && label->isReady();
  // With both elements the object waits for the slower one, so an icon does not appear ahead of
  // its text. In the single-element modes the missing element counts as not ready and the other
  // decides alone.
  const bool r = elementMode == kIconAndLabel ? (i && l) : (i || l);
  ready = r ? 1 : 0;
  if (!wasReady && r) {
    // Both fades start from the same value so that the elements appear together: 0 to fade in, 1
    // to show at full strength at once.
    const float start = animateFade ? 0.0f : 1.0f;
    if (icon) icon->fade = start;
    if (label) label->fade = start;
  }
}

// Decides whether the object takes part in this frame, and on success also measures its distance
// and clears last frame's fade-out marks. When it returns false those marks and cameraDistance
// keep their old values.
bool POIObjectData::isUpdatable(ViewContext* view) {
  if (!style) {
    logAssertion(kSourcePath, "isUpdatable", 91);
    return false;
  }
  if (!view) return false;
  const uint8_t level = view->getCameraState().getLevel();
  // Both ends are included: with minLevel 10 and maxLevel 14, level 14 passes and level 15 does
  // not.
  const bool inLevels = minLevel <= level && level <= maxLevel;
  if (!inLevels || !isCategoryVisible(engineContext())) {
    // An object out of its level range or in a hidden category has its label put back to idle.
    // Being outside the clip area, tested below, leaves the label's state alone.
    if (label) label->setState(POILabel::LABEL_IDLE);
    return false;
  }
  if (!view->getCamera().getPoiClipArea().containsPoint(position)) return false;
  updateDistance(view);
  return true;
}

// A zero field in a hidden entry matches anything, and one entry without a mismatch is enough to
// hide the object. Large 3 with the other fields 0 hides every object whose categoryLarge is 3,
// whatever its finer categories; an entry with all four fields 0 hides every object. Without a
// group manager everything is visible.
bool POIObjectData::isCategoryVisible(MapEngineContext* context) const {
  VisibleGroupManager* groups = context ? context->getVisibleGroupManager() : nullptr;
  if (!groups) return true;
  for (const CategoryId* c : groups->getHiddenCategories()) {
    if (!c) continue;
    if (c->large != 0 && static_cast<uint16_t>(c->large) != categoryLarge) continue;
    if (c->medium != 0 && static_cast<uint16_t>(c->medium) != categoryMedium) continue;
    if (c->small != 0 && static_cast<uint16_t>(c->small) != categorySmall) continue;
    if (c->detail != 0 && static_cast<uint16_t>(c->detail) != categoryDetail) continue;
    return false;
  }
  return true;
}

// A null view still shows the elements again but leaves cameraDistance at its previous value.
void POIObjectData::updateDistance(ViewContext* view) {
  showForFrame();
  if (view) measureDistance(view->getCamera().getEyeWorldPosition());
}

void POIObjectData::updateDistance(const Vector3<double>& eye) {
  showForFrame();
  measureDistance(eye);
}

// Saves last frame's verdict before clearing it: wasShown becomes 1 if at least one element was
// not fading out. The flag must be read before show(), which resets it; in the other order a label
// would count as shown every time.
void POIObjectData::showForFrame() {
  wasShown = 0;
  if (icon) {
    wasShown = icon->fadingOut ? 0 : 1;
    icon->show();
  }
  if (label) {
    wasShown |= label->fadingOut ? 0 : 1;
    label->show();
  }
}

// The point is taken to lie at height zero, so eye.z is the whole vertical distance. An eye at (3,
// 4, 12) and a point at (0, 0) give sqrt(144 + 9 + 16) = 13. The differences are taken in double
// and only the result is narrowed, which keeps precision for large world coordinates.
void POIObjectData::measureDistance(const Vector3<double>& eye) {
  const double dx = eye.x - position.x, dy = eye.y - position.y;
  cameraDistance = static_cast<float>(std::sqrt(eye.z * eye.z + dx * dx + dy * dy));
}

void POIObjectData::updateLayout(ViewContext* view, int) {
  // Merging can only enlarge the box, so it starts afresh each time; otherwise it would keep the
  // area of earlier frames.
  screenRect = ScreenBounds();
  ViewRenderState* state = nullptr;
  if (MapEngineContext* context = engineContext()) state = context->getRenderState();
  // The icon goes first because the label is placed beside the icon's box, which has to be the one
  // computed for this frame.
  if (icon) {
    icon->buildVertices(view, state);
    mergeInto(screenRect, icon->updateBounds(view));
  }
  if (label) {
    ScreenBounds iconBounds;
    if (icon) iconBounds = icon->getBounds();
    label->buildVertices(view, icon ? &iconBounds : nullptr);
    mergeInto(screenRect, label->updateBounds(view));
  }
}

void POIObjectData::updateFades(ViewContext* view) {
  // Visibility is sampled before the fades move, so that a change in either direction can be
  // noticed afterwards.
  const bool iconWasVisible = icon && icon->isVisible();
  const bool labelWasVisible = label && label->isVisible();
  if (icon) icon->updateFade(view, animateFade != 0);
  if (label) label->updateFade(view, animateFade != 0);
  if ((icon && icon->isVisible() != iconWasVisible) || (label && label->isVisible() != labelWasVisible))
    noteShownChanged(view);
  // Only a label that is fully faded out tries other placements, so a visible one does not jump.
  // As soon as it has any opacity the round is dropped and the label stays on the placement that
  // worked.
  if (label && label->fade == 0.0f && style && style->placements.size() > 1) {
    stepPlacement(view, static_cast<int32_t>(style->placements.size()));
  } else if (label && label->fade > 0.0f) {
    placementRound_ = -1;
  }
}

void POIObjectData::noteShownChanged(ViewContext* view) {
  // This frame's collisions saw the element as it was: one that appeared hid
  // nothing, one that went away still hid its neighbours. A fade that ends
  // within one long frame asks for no frame of its own, so ask here for the
  // frame that collides with the element as it is now.
  if (!view) return;
  view->setNeedsRedraw(true, false);
  // Changes the count that stepPlacement compares, so hidden labels that have finished a round try
  // their placements again.
  view->noteLabelShownChanged();
}

void POIObjectData::stepPlacement(ViewContext* view, int32_t count) {
  // A hidden label tries the placements in their list order, one a frame (the
  // next frame's layout tests it), and when none fits it rests on the first.
  // A round starts when the label is hidden and whenever some label of the view
  // appeared or went away since the last round began, so the placement it ends
  // on depends on its neighbours, not on how many frames were drawn.
  const uint64_t changes = view ? view->labelShownChanges() : 0;
  // No round is under way, and either none was ever started or the view's labels have changed
  // since the last one began. The kNoRound test lets the first round start whatever the count is.
  if (placementRound_ < 0 && (placementRoundAt_ == kNoRound || changes != placementRoundAt_)) {
    placementRoundAt_ = changes;
    // A label resting on placement 0 was hidden there, so the round skips it. With three
    // placements it tries 1 and 2, then returns to 0; a label hidden on placement 2 tries 0, 1 and
    // 2 first.
    placementRound_ = label->getPlacementIndex() == 0 ? 1 : 0;
  }
  // Between rounds nothing is changed and no frame is requested, so a view with hidden labels can
  // come to rest.
  if (placementRound_ < 0) return;
  if (placementRound_ < count) {
    label->setPlacementIndex(placementRound_++);
    if (view) view->setNeedsRedraw(true, false);
    return;
  }
  // Every placement was tried in a frame of its own: the first one again.
  label->setPlacementIndex(0);
  placementRound_ = -1;
}

bool POIObjectData::iconOverlaps(const POIObjectData& other, float margin) const {
  if (!icon) return false;
  if (other.icon && icon->overlaps(*other.icon, margin)) return true;
  return other.label && icon->overlaps(*other.label, margin);
}

bool POIObjectData::labelOverlaps(const POIObjectData& other, float margin) const {
  if (!label) return false;
  if (other.icon && label->overlaps(*other.icon, margin)) return true;
  return other.label && label->overlaps(*other.label, margin);
}

// Without a style these four rules all answer false: both elements take part in collisions, and
// losing one takes the other along.
bool POIObjectData::iconIgnoresOverlap() const { return style && style->iconSkipOverlapTest; }
bool POIObjectData::labelIgnoresOverlap() const { return style && style->labelSkipOverlapTest; }
bool POIObjectData::keepLabelWhenIconHidden() const { return style && style->iconOverlapFlag; }
bool POIObjectData::keepIconWhenLabelHidden() const { return style && style->labelOverlapFlag; }

// Packs the present elements and the style's rules into bits and lets yieldRule decide, so objects
// and collision copies follow one rule. If the icon is hit and the label may not stay alone, both
// fade and the label test is not run; with the keep flag set, the label is tested on its own.
template <typename IconHit, typename LabelHit>
void POIObjectData::yieldWhere(IconHit iconHit, LabelHit labelHit) {
  using S = POICollisionShape;
  uint8_t parts = 0;
  if (icon && !iconIgnoresOverlap()) parts |= S::kIconTakesPart;
  if (label && !labelIgnoresOverlap()) parts |= S::kLabelTakesPart;
  if (keepLabelWhenIconHidden()) parts |= S::kKeepLabelWhenIconHidden;
  if (keepIconWhenLabelHidden()) parts |= S::kKeepIconWhenLabelHidden;
  const uint8_t fading = yieldRule(parts, 0, iconHit, labelHit);
  // yieldRule reports an element only if its takes-part bit was set, which requires the element to
  // exist, so neither pointer can be null here. Flags are only set, so a loss against one
  // neighbour survives later tests in the same frame.
  if (fading & S::kIconFading) icon->fadingOut = 1;
  if (fading & S::kLabelFading) label->fadingOut = 1;
}

// One-sided: only this object can fade, and `other` is untouched. The caller therefore settles who
// wins by choosing which object it calls this on.
void POIObjectData::collide(const POIObjectData& other, float margin) {
  yieldWhere([&] { return iconOverlaps(other, margin); }, [&] { return labelOverlaps(other, margin); });
}

void POIObjectData::hideOverlappedBy(const ScreenBounds& rect, float margin) {
  yieldWhere([&] { return boxesOverlap(icon->getBounds(), rect, margin); },
             [&] { return boxesOverlap(label->getBounds(), rect, margin); });
}

POICollisionShape POIObjectData::collisionShape() const {
  POICollisionShape shape;
  copyCollisionShape(shape);
  return shape;
}

// The takes-part and keep bits must be built as in yieldWhere, or yieldTo on the copies would
// decide differently from collide. The presence and visibility bits are added because a copy has
// no elements to ask.
void POIObjectData::copyCollisionShape(POICollisionShape& out) const {
  // Each field is stored once, in place: a copy put together elsewhere and moved
  // would be read back before its parts had all been written.
  using S = POICollisionShape;
  // The part flags fill all eight bits, so another one needs a wider type here and in
  // POICollisionShape.
  uint8_t parts = 0, fading = 0;
  if (icon) {
    parts |= S::kHasIcon;
    if (icon->isVisible()) parts |= S::kIconVisible;
    if (!iconIgnoresOverlap()) parts |= S::kIconTakesPart;
    if (icon->fadingOut) fading |= S::kIconFading;
    out.iconBox = icon->getBounds();
  } else {
    // `out` can be a reused slot, so the box of an absent icon is overwritten too instead of
    // keeping old values.
    out.iconBox = ScreenBounds();
  }
  if (label) {
    parts |= S::kHasLabel;
    if (label->isVisible()) parts |= S::kLabelVisible;
    if (!labelIgnoresOverlap()) parts |= S::kLabelTakesPart;
    if (label->fadingOut) fading |= S::kLabelFading;
    out.labelBox = label->getBounds();
  } else {
    out.labelBox = ScreenBounds();
  }
  if (keepLabelWhenIconHidden()) parts |= S::kKeepLabelWhenIconHidden;
  if (keepIconWhenLabelHidden()) parts |= S::kKeepIconWhenLabelHidden;
  out.parts = parts;
  out.fading = fading;
  out.ready = ready;
  out.wasShown = wasShown;
  out.grade = grade;
  out.ownerKind = ownerKind;
  out.cameraDistance = cameraDistance;
}

// Brings the outcome of a pass over copies back to the elements. It never clears a flag, so one
// set on the object after the copy was taken remains.
void POIObjectData::applyFading(const POICollisionShape& shape) {
  if (icon && (shape.fading & POICollisionShape::kIconFading)) icon->fadingOut = 1;
  if (label && (shape.fading & POICollisionShape::kLabelFading)) label->fadingOut = 1;
}

// Fades out without any overlap test and without regard to the keep flags. Elements whose style
// skips the overlap test stay shown.
void POIObjectData::hideCollidable() {
  if (icon && !iconIgnoresOverlap()) icon->fadingOut = 1;
  if (label && !labelIgnoresOverlap()) label->fadingOut = 1;
}

// Being ready is not enough: an object that has just started its fade-in at 0 is not valid until
// updateFades has raised a fade.
bool POIObjectData::isValid() const {
  return ready && ((icon && icon->fade > 0.0f) || (label && label->fade > 0.0f));
}

void POIObjectData::appendBoundingBoxes(ViewContext*, std::vector<Vector2<float>>& boxPoints, float width) {
  // The lines are moved out by half their width so that the stroke stays outside the box. At width
  // 2 an edge at x = 10 is drawn along x = 9 and covers 8 to 10.
  const float h = width / 2.0f;
  appendBoxLines(boxPoints, screenRect, h);
  if (icon) appendBoxLines(boxPoints, icon->getBounds(), h);
  if (label) appendBoxLines(boxPoints, label->getBounds(), h);
}

// Adds eight points, two for each edge. Since every pair stands alone, boxes can be appended one
// after another without a line joining them.
void POIObjectData::appendBoxLines(std::vector<Vector2<float>>& lines, const ScreenBounds& r, float h) {
  lines.emplace_back(r.minX - h, r.minY - h);
  lines.emplace_back(r.minX - h, r.maxY + h);
  lines.emplace_back(r.maxX + h, r.minY - h);
  lines.emplace_back(r.maxX + h, r.maxY + h);
  lines.emplace_back(r.minX - h, r.minY - h);
  lines.emplace_back(r.maxX + h, r.minY - h);
  lines.emplace_back(r.minX - h, r.maxY + h);
  lines.emplace_back(r.maxX + h, r.maxY + h);
}

// The counterpart of draw for batched rendering, and it advances the fades as well. Use one of the
// two per frame: a second call would move a hidden label on by another placement before layout had
// tested the first. Objects that are not ready do not advance.
void POIObjectData::appendToBatches(ViewContext* view, POIIcon::BatchMap& icons, POILabel::BatchMap& texts) {
  if (!ready) return;
  updateFades(view);
  if (icon) icon->appendToBatch(icons);
  if (label) label->appendToBatch(texts);
}

// The elements keep their own copies, so a move has to go through here; writing the position
// member alone would leave the icon and label behind.
void POIObjectData::setPosition(const Vector2<double>& p) {
  position = p;
  if (icon) icon->position = p;
  if (label) label->position = p;
}

void POIObjectData::setElementFlag(bool scaled) {
  perspectiveScaled = scaled ? 1 : 0;
  if (icon) icon->perspectiveScaled = perspectiveScaled;
  if (label) label->perspectiveScaled = perspectiveScaled;
}

void POIObjectData::setAngle(float value) {
  angle = value;
  if (icon) icon->angle = value;
  if (label) label->angle = value;
}

// The value goes straight to the elements and this setter keeps no copy on the object, unlike
// position and angle. The same holds for the scale and flat setters below.
void POIObjectData::setOpacity(float value) {
  if (icon) icon->opacity = value;
  if (label) label->opacity = value;
}

void POIObjectData::setScale(float value) {
  if (icon) icon->scale = value;
  if (label) label->scale = value;
}

void POIObjectData::setFlatOnMap(bool flat) {
  if (icon) icon->pitchOnMap = flat ? 1 : 0;
  if (label) label->pitchOnMap = flat ? 1 : 0;
}

}  // namespace qel
