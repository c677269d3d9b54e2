// The marker functions through the public header: what Add copies and
// refuses, handles that outlive their markers, the kind check of every
// setter family, image resolution through the cache and the host provider,
// and the ring normalisation of mask polygons.
#include "qel/QELMarkerAPI.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "MapEngine/Engine/EngineFixture.h"
#include "MapEngine/MapViewEngine/CNaviController.h"
#include "MapEngine/MapViewEngine/Interface_map.h"
#include "MapEngine/MapViewEngine/MapEngineContextImpl.h"
#include "MapEngine/Marker/CircleMaskItem.h"
#include "MapEngine/Marker/MarkerCircle.h"
#include "MapEngine/Marker/MarkerGround.h"
#include "MapEngine/Marker/MarkerImageCache.h"
#include "MapEngine/Marker/MarkerLocation.h"
#include "MapEngine/Marker/MarkerMask.h"
#include "MapEngine/Marker/MarkerPolygon.h"
#include "MapEngine/Marker/MarkerPolyline.h"
#include "MapEngine/Marker/MarkerRouteLine.h"
#include "MapEngine/Marker/PolygonMaskItem.h"
#include "MapEngine/Marker/MarkerPoint.h"
#include "MapEngine/Marker/MarkerPopup.h"
#include "api/MarkerHandle.h"
#include "qel/QELAPI.h"
#include "support/LogCapture.h"

namespace qel {
namespace {

// A 2x2 opaque image whose pixels live in the fixture.
struct TestImage {
  // Builds four pixels of four bytes each. For i = 2 it writes bytes 8 and 11, and the two middle
  // bytes of every pixel stay zero from the member initialiser. The image points into this
  // object's own array, so the object has to stay in place for as long as its image is in use.
  explicit TestImage(uint8_t red) {
    for (int i = 0; i < 4; ++i) {
      bytes[i * 4] = red;
      bytes[i * 4 + 3] = 255;
    }
    image.width = 2;
    image.height = 2;
    image.stride = 8;
    image.pixels = bytes;
    // Sixteen bytes, which is the stride of 8 times the height of 2.
    image.size = sizeof(bytes);
  }
  uint8_t bytes[16] = {};
  Image image;
};

// Gives each test a running engine with one 64 by 64 view. The add helpers build a minimal
// accepted marker of one kind and pass its handle through keep, so a test can create markers
// without freeing them. Options in the helpers point at stack data or at red, which means the
// later read-backs also show that the marker holds its own copy.
class MarkerApi : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration has to be active before the engine starts, and the engine has to run
    // before a view can be created. The fatal assertions stop the set-up at the first step that
    // fails.
    config = test::makeEngineConfig(dir.path);
    test::setActiveConfiguration(config.data);
    ASSERT_TRUE(QEL_InitEngine());
    ASSERT_TRUE(QELMap_CreateView(64, 64, view));
  }
  void TearDown() override {
    // Handles are freed first, while the view normally still exists. A test that destroys the view
    // itself sets view to null, and then this loop only releases the handles and the block below
    // is skipped.
    for (void* h : handles) QELMap_Marker_Remove(h);
    if (view != nullptr) {
      EXPECT_TRUE(QELMap_DestroyView(view));
    }
    QEL_Destroy();
    CNaviController::destroyInstance();
    // The active configuration came from the fixture's own config member, so it is cleared before
    // that member is destroyed.
    test::setActiveConfiguration(nullptr);
  }
  MarkerImageCache* cache() {
    // The cast from void* is unchecked, so this may be called only while view is a live view.
    return static_cast<Interface_map*>(view)->getEngineContext()->getMarkerImageCache();
  }
  // Keeps the handle for the tear-down.
  void* keep(void* h) {
    // A handle stored here is removed in the tear-down. A test that removes it earlier must also
    // take it out of the list, or it would be freed twice.
    handles.push_back(h);
    return h;
  }
  void* addPoint(const char* text = "label") {
    QELMarkerPointOptions o;
    o.renderType = POINT_MARKER_RENDER_TEXT;
    o.text = text;
    void* h = nullptr;
    EXPECT_TRUE(QELMap_Marker_AddPoint(view, o, h));
    return keep(h);
  }
  void* addPopup() {
    QELMarkerPopupOptions o;
    o.viewImage = &red.image;
    void* h = nullptr;
    EXPECT_TRUE(QELMap_Marker_AddPopup(view, o, h));
    return keep(h);
  }
  void* addCircle() {
    QELMarkerCircleOptions o;
    o.radius = 10.0f;
    void* h = nullptr;
    EXPECT_TRUE(QELMap_Marker_AddCircle(view, o, h));
    return keep(h);
  }
  void* addGround() {
    QELMarkerGroundOptions o;
    // Only the second corner is set; the first keeps the default of the options record.
    o.bounds[1] = {10.0, 10.0};
    o.image = &red.image;
    void* h = nullptr;
    EXPECT_TRUE(QELMap_Marker_AddGround(view, o, h));
    return keep(h);
  }
  void* addLocation() {
    QELMarkerLocationOptions o;
    o.icon = &red.image;
    o.iconWidth = o.iconHeight = 8.0f;
    o.object3D.path = "model.obj";
    void* h = nullptr;
    EXPECT_TRUE(QELMap_Marker_AddLocation(view, o, h));
    return keep(h);
  }
  void* addPolyline() {
    // The array ends with this function, yet the setter test later reads two points back from the
    // marker, so add has to copy them.
    const Vector2<double> points[2] = {{0.0, 0.0}, {10.0, 0.0}};
    QELMarkerPolylineOptions o;
    o.points = points;
    o.pointCount = 2;
    // Two of the four dash entries are set. The setter test reads the stored pattern back as 6, 3,
    // 0, 0.
    o.lineDashStyle[0] = 6;
    o.lineDashStyle[1] = 3;
    void* h = nullptr;
    EXPECT_TRUE(QELMap_Marker_AddPolyline(view, o, h));
    return keep(h);
  }
  void* addRoute() {
    const Vector2<double> points[3] = {{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}};
    // The setter test reads 77 back as krvLinkId and 3 as the congestion of this link, and 14 as
    // the code of the maneuver below.
    const QELRouteLink links[1] = {{0, 2, 77, 3}};
    const QELRouteManeuver turns[1] = {{1, 14}};
    QELMarkerRouteLineOptions o;
    // Each array is followed by its count: three points, one link, one maneuver. The final 2 is
    // read back as oppositePointIndex.
    o.routeData = {points, 3, links, 1, turns, 1, 2};
    o.turnArrowStyle.maxCountShow = 3;
    void* h = nullptr;
    EXPECT_TRUE(QELMap_Marker_AddRouteLine(view, o, h));
    return keep(h);
  }
  void* addPolygon() {
    const Vector2<double> points[3] = {{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}};
    QELMarkerPolygonOptions o;
    o.points = points;
    o.pointCount = 3;
    void* h = nullptr;
    EXPECT_TRUE(QELMap_Marker_AddPolygon(view, o, h));
    return keep(h);
  }
  // A mask with a clockwise square "poly", a circle "disc" and a record of an
  // unknown type, which is dropped.
  void* addMask() {
    QELMaskPolygonOptions poly("poly");
    poly.points = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    QELMaskCircleOptions disc("disc");
    disc.radius = 5.0f;
    QELMaskOptions odd(2, "odd");
    QELMarkerMaskOptions o;
    // The list holds plain pointers to locals, so the records are valid only during the add call.
    // The null entry is skipped without failing the add, which leaves two items from four entries.
    o.masks = {&poly, nullptr, &disc, &odd};
    void* h = nullptr;
    EXPECT_TRUE(QELMap_Marker_AddMask(view, o, h));
    return keep(h);
  }
  template <typename M>
  static M& marker(void* h) {
    // A handle of another class makes the reference cast throw std::bad_cast, which fails the test
    // at once. The returned reference does not keep the marker alive, so use it only while the
    // marker is still in its view.
    return dynamic_cast<M&>(*api::lockMarker(h));
  }

  // Members are destroyed in reverse order, after TearDown has run. The log therefore outlives the
  // other members, and red is still intact while handles and view are being released.
  test::LogCapture log{true};
  test::EngineDir dir;
  test::EngineConfig config;
  void* view = nullptr;
  std::vector<void*> handles;
  TestImage red{200};
};

// Type 0 needs an image, type 1 needs text and type 2 needs both. An unknown type such as 7 is
// accepted here with both given; the next test shows that it is stored as 2.
TEST_F(MarkerApi, PointAddNeedsWhatItsRenderTypeShows) {
  struct Case {
    int32_t renderType;
    const char* text;
    bool icon;
    bool added;
    const char* message;
  };
  const Case cases[] = {
      {1, "abc", false, true, nullptr},
      {0, nullptr, false, false, "Point marker add failed : no image"},
      {2, "", true, false, "Point marker add failed : empty text"},
      {2, "", false, false, "Point marker add failed : no image"},  // the image test comes first
      {7, "abc", true, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.renderType);
    // Each row gets its own capture. Two rows expect the same "no image" message, so with a shared
    // capture the later one could pass on the text left by the earlier one.
    test::LogCapture capture{true};
    QELMarkerPointOptions o;
    o.renderType = static_cast<PointMarkerRenderType>(c.renderType);
    o.text = c.text;
    o.icon = c.icon ? &red.image : nullptr;
    void* h = nullptr;
    EXPECT_EQ(QELMap_Marker_AddPoint(view, o, h), c.added);
    // The output handle has to agree with the return value: it stays null whenever add refuses.
    EXPECT_EQ(h != nullptr, c.added);
    if (c.message) {
      EXPECT_TRUE(capture.contains(c.message));
    }
    if (h) keep(h);
  }
  void* null = nullptr;
  EXPECT_FALSE(QELMap_Marker_AddPoint(nullptr, QELMarkerPointOptions{}, null));
  EXPECT_EQ(null, nullptr);
}

TEST_F(MarkerApi, PointAddCopiesAndMapsTheRecord) {
  std::string text = "abc";
  QELMarkerPointOptions o;
  // Values outside the known range are mapped, not refused: render type 7 is read back as 2 and
  // overlap option -1 as 0.
  o.renderType = static_cast<PointMarkerRenderType>(7);
  o.overlapAllowOption = -1;
  o.text = text.c_str();
  o.icon = &red.image;
  o.position = {100.0, 200.0};
  o.minViewLevel = 3;
  o.maxViewLevel = 12;
  o.touchable = true;
  o.fillColor = {1, 2, 3, 4};
  void* h = nullptr;
  ASSERT_TRUE(QELMap_Marker_AddPoint(view, o, h));
  keep(h);
  // The caller's text and pixels are changed after the add. The stored marker must still show
  // "abc" and a first byte of 200, which proves that neither refers to the caller's memory.
  text = "changed";
  red.bytes[0] = 9;
  const MarkerPointOptions& stored = marker<MarkerPoint>(h).pointOptions();
  EXPECT_EQ(stored.renderType, 2);
  EXPECT_EQ(stored.overlapAllowOption, 0);
  EXPECT_EQ(stored.text, "abc");
  ASSERT_TRUE(stored.image);
  EXPECT_EQ(stored.image->pixels[0], 200);
  EXPECT_EQ(stored.position, (Vector2<double>(100.0, 200.0)));
  EXPECT_EQ(stored.minViewLevel, 3);
  EXPECT_EQ(stored.maxViewLevel, 12);
  EXPECT_TRUE(stored.touchable);
  EXPECT_EQ(stored.textFillColor, (Color<unsigned char>{1, 2, 3, 4}));
}

TEST_F(MarkerApi, IdsIncreaseAndHandlesOutliveTheirView) {
  void* first = addPoint();
  void* second = addCircle();
  unsigned int a = 0, b = 0;
  ASSERT_TRUE(QELMap_Marker_GetID(first, a));
  ASSERT_TRUE(QELMap_Marker_GetID(second, b));
  EXPECT_GT(a, 0u);
  // No other marker is added between the two, so the ids are consecutive, even though the markers
  // are of different classes.
  EXPECT_EQ(b, a + 1);
  // The rectangle starts with recognisable values so that the check below can tell that a failed
  // call leaves its output untouched.
  Rect<float> rect(1, 2, 3, 4);
  EXPECT_FALSE(QELMap_Marker_GetScreenRect(first, rect));  // never drawn
  EXPECT_EQ(rect, Rect<float>(1, 2, 3, 4));

  ASSERT_TRUE(QELMap_DestroyView(view));
  // Keeps the tear-down from destroying the view a second time. The two handles stay in the list,
  // because they still have to be freed.
  view = nullptr;
  // A start value that the failed call must leave alone, since a and b already hold the real ids.
  unsigned int id = 77;
  EXPECT_FALSE(QELMap_Marker_GetID(first, id));
  EXPECT_EQ(id, 77u);
  EXPECT_FALSE(QELMap_Marker_SetVisible(first, false));
  EXPECT_FALSE(QELMap_MarkerCircle_SetRadius(second, 3.0f));
  EXPECT_FALSE(QELMap_Marker_GetScreenRect(first, rect));
  // Remove still frees the handles (the tear-down does it, and LeakSanitizer checks).
  EXPECT_FALSE(QELMap_Marker_Remove(nullptr));
  unsigned int none = 0;
  EXPECT_FALSE(QELMap_Marker_GetID(nullptr, none));
}

TEST_F(MarkerApi, RemoveTakesTheMarkerOutOfItsView) {
  void* h = addPoint();
  // The handle is removed by the test itself below, so it is taken off the tear-down list to avoid
  // a second removal.
  handles.clear();
  unsigned int id = 0;
  ASSERT_TRUE(QELMap_Marker_GetID(h, id));
  MarkerManager* manager = static_cast<Interface_map*>(view)->getEngineContext()->getMarkerManager();
  // Checked before the removal as well, so that the failed lookup afterwards is known to come from
  // the removal.
  ASSERT_TRUE(manager->findMarker(static_cast<int32_t>(id)));
  EXPECT_TRUE(QELMap_Marker_Remove(h));
  EXPECT_FALSE(manager->findMarker(static_cast<int32_t>(id)));
}

// Each setter family acts only on the marker classes that have its operation.
TEST_F(MarkerApi, SettersCheckTheKindOfTheirHandle) {
  // Each kind is one bit, so a setter can name the kinds it accepts as a mask. kAll is 511, the
  // sum of the nine bits from 1 to 256.
  enum Kind {
    kPoint = 1, kPopup = 2, kCircle = 4, kGround = 8, kLocation = 16, kPolyline = 32, kRoute = 64, kPolygon = 128,
    kMask = 256, kAll = 511
  };
  const Color<unsigned char> c{1, 2, 3, 4};
  const Vector2<double> p{5.0, 6.0};
  const Vector2<double> corners[2] = {{0.0, 0.0}, {1.0, 1.0}};
  struct Case {
    const char* name;
    int accepts;
    std::function<bool(void*)> call;
  };
  const Case cases[] = {
      {"Marker_SetVisible", kAll, [](void* h) { return QELMap_Marker_SetVisible(h, false); }},
      {"Marker_SetViewLevel", kAll, [](void* h) { return QELMap_Marker_SetViewLevel(h, 3, 0); }},
      {"Marker_SetRenderOrder", kAll, [](void* h) { return QELMap_Marker_SetRenderOrder(h, 2); }},
      {"MarkerPoint_SetPosition", kPoint, [&](void* h) { return QELMap_MarkerPoint_SetPosition(h, p); }},
      {"MarkerPoint_SetIconSize", kPoint, [](void* h) { return QELMap_MarkerPoint_SetIconSize(h, 4.0f, 4.0f); }},
      {"MarkerPoint_SetCoverPoi", kPoint, [](void* h) { return QELMap_MarkerPoint_SetCoverPoi(h, true); }},
      {"MarkerPoint_SetReuseIdentifierAndImage", kPoint,
       [](void* h) { return QELMap_MarkerPoint_SetReuseIdentifierAndImage(h, "x", nullptr, nullptr); }},
      {"MarkerPoint_SetText", kPoint, [](void* h) { return QELMap_MarkerPoint_SetText(h, "x", 1); }},
      {"MarkerPoint_SetFillColor", kPoint, [&](void* h) { return QELMap_MarkerPoint_SetFillColor(h, c); }},
      {"MarkerPoint_SetBlockLabelScale", kPoint, [](void* h) { return QELMap_MarkerPoint_SetBlockLabelScale(h, true); }},
      {"MarkerPoint_SetGrade", kPoint, [](void* h) { return QELMap_MarkerPoint_SetGrade(h, 3); }},
      {"MarkerPopup_SetPosition", kPopup, [&](void* h) { return QELMap_MarkerPopup_SetPosition(h, p); }},
      {"MarkerPopup_SetViewSize", kPopup, [](void* h) { return QELMap_MarkerPopup_SetViewSize(h, 4.0f, 4.0f); }},
      {"MarkerPopup_ReuseIdentifierAndViewImage", kPopup,
       [](void* h) { return QELMap_MarkerPopup_ReuseIdentifierAndViewImage(h, "x", nullptr, nullptr); }},
      {"MarkerPopup_SetAlpha", kPopup, [](void* h) { return QELMap_MarkerPopup_SetAlpha(h, 0.5f); }},
      {"MarkerPopup_SetInsideScreen", kPopup, [](void* h) { return QELMap_MarkerPopup_SetInsideScreen(h, true, false); }},
      {"MarkerPopup_SetScale", kPopup, [](void* h) { return QELMap_MarkerPopup_SetScale(h, 2.0f); }},
      {"MarkerCircle_SetRadius", kCircle, [](void* h) { return QELMap_MarkerCircle_SetRadius(h, 3.0f); }},
      {"MarkerCircle_SetFillColor", kCircle, [&](void* h) { return QELMap_MarkerCircle_SetFillColor(h, c); }},
      {"MarkerGround_SetBounds", kGround, [&](void* h) { return QELMap_MarkerGround_SetBounds(h, corners); }},
      {"MarkerPolyline_SetLineWidth", kPolyline, [](void* h) { return QELMap_MarkerPolyline_SetLineWidth(h, 2.0f); }},
      {"MarkerPolygon_SetStrokeWidth", kPolygon, [](void* h) { return QELMap_MarkerPolygon_SetStrokeWidth(h, 2.0f); }},
      {"MarkerRouteLine_ShowTraffic", kRoute, [](void* h) { return QELMap_MarkerRouteLine_ShowTraffic(h, true); }},
      {"MarkerLocation_SetBearing", kLocation, [](void* h) { return QELMap_MarkerLocation_SetBearing(h, 9.0f); }},
      {"MarkerMask_SetOutsideColor", kMask, [&](void* h) { return QELMap_MarkerMask_SetOutsideColor(h, c); }},
      {"MarkerMaskCircle_SetRadius", kMask, [](void* h) { return QELMap_MarkerMaskCircle_SetRadius(h, "disc", 1.0f); }},
  };
  // The order matters: the checks after the loop pick markers by index, with 0 the point, 2 the
  // circle, 4 the location, 5 the polyline and 6 the route line.
  const std::pair<Kind, void*> markers[] = {
      {kPoint, addPoint()}, {kPopup, addPopup()}, {kCircle, addCircle()}, {kGround, addGround()},
      {kLocation, addLocation()}, {kPolyline, addPolyline()}, {kRoute, addRoute()},
      {kPolygon, addPolygon()}, {kMask, addMask()}};
  // Runs every setter on every marker, so changes add up on the same nine objects.
  // MarkerCircle_SetRadius accepts mask 4: on the circle 4 & 4 is non-zero and the call must
  // succeed, while on the ground marker 4 & 8 is zero and it must return false.
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call(nullptr)) << c.name << " with a null handle";
    for (const auto& [kind, handle] : markers) {
      EXPECT_EQ(c.call(handle), (c.accepts & kind) != 0) << c.name << " on kind " << kind;
    }
  }
  // A refused setter leaves the marker as it was.
  EXPECT_EQ(marker<MarkerPoint>(markers[0].second).pointOptions().text, "x");
  // The circle was added with radius 10, so 3 shows that the accepted call took effect.
  EXPECT_EQ(marker<MarkerCircle>(markers[2].second).circleOptions().radius, 3.0f);
  EXPECT_EQ(marker<MarkerPoint>(markers[0].second).getOptions().minViewLevel, 3);
  // The level pair 3 and 0 is stored as given, even though the maximum is below the minimum.
  EXPECT_EQ(marker<MarkerPoint>(markers[0].second).getOptions().maxViewLevel, 0);
  // From here the checks pair a value changed by a setter with values that came in through add, to
  // show that a setter keeps the rest of the options.
  const MarkerLocationOptions& located = marker<MarkerLocation>(markers[4].second).locationOptions();
  EXPECT_EQ(located.bearing, 9.0f);
  EXPECT_EQ(located.modelPath, "model.obj");
  EXPECT_TRUE(located.icon);
  const MarkerPolylineOptions& line = marker<MarkerPolyline>(markers[5].second).polylineOptions();
  EXPECT_EQ(line.lineWidth, 2.0f);
  EXPECT_EQ(line.points.size(), 2u);
  EXPECT_EQ(line.dashStyle, (std::array<uint8_t, 4>{6, 3, 0, 0}));
  const MarkerRouteLineOptions& route = marker<MarkerRouteLine>(markers[6].second).routeOptions();
  EXPECT_TRUE(route.showTraffic);
  // Fatal, because the next lines index into the vector.
  ASSERT_EQ(route.routeData.links.size(), 1u);
  EXPECT_EQ(route.routeData.links[0].krvLinkId, 77u);
  EXPECT_EQ(route.routeData.links[0].congestion, 3);
  ASSERT_EQ(route.routeData.maneuvers.size(), 1u);
  EXPECT_EQ(route.routeData.maneuvers[0].code, 14);
  EXPECT_EQ(route.routeData.oppositePointIndex, 2);
  EXPECT_EQ(route.turnArrowStyle.maxCount, 3);
}

TEST_F(MarkerApi, PointSettersConvertTheirArguments) {
  void* h = addPoint();
  // The third argument limits how many characters are taken, so 3 turns "abcdef" into "abc".
  ASSERT_TRUE(QELMap_MarkerPoint_SetText(h, "abcdef", 3));
  EXPECT_EQ(marker<MarkerPoint>(h).pointOptions().text, "abc");
  // A null text gives an empty string whatever the length says, and the call still succeeds.
  ASSERT_TRUE(QELMap_MarkerPoint_SetText(h, nullptr, 5));
  EXPECT_EQ(marker<MarkerPoint>(h).pointOptions().text, "");
  // The setter maps an unknown render type to 2, just as add does.
  ASSERT_TRUE(QELMap_MarkerPoint_SetRenderType(h, static_cast<PointMarkerRenderType>(5)));
  EXPECT_EQ(marker<MarkerPoint>(h).pointOptions().renderType, 2);
  // An overlap option above zero is kept unchanged, unlike the -1 that add turns into 0.
  ASSERT_TRUE(QELMap_MarkerPoint_SetOverlapAllowOption(h, 7));
  EXPECT_EQ(marker<MarkerPoint>(h).pointOptions().overlapAllowOption, 7);
}

// Render orders outside the draw passes 0 to 8 are clamped, at add and in the setter.
TEST_F(MarkerApi, RenderOrderIsClampedToTheDrawPasses) {
  // Covers both edges of the range, the first value beyond each edge and the extremes of the type.
  const std::pair<int32_t, int32_t> cases[] = {
      {INT32_MIN, 0}, {-1, 0}, {0, 0}, {5, 5}, {8, 8}, {9, 8}, {INT32_MAX, 8}};
  for (const auto& [given, stored] : cases) {
    SCOPED_TRACE(given);
    QELMarkerPointOptions o;
    o.renderType = POINT_MARKER_RENDER_TEXT;
    o.text = "order";
    o.renderOrder = given;
    void* h = nullptr;
    ASSERT_TRUE(QELMap_Marker_AddPoint(view, o, h));
    keep(h);
    EXPECT_EQ(marker<Marker>(h).getOptions().renderOrder, stored);
    // Add has already stored the clamped value, so a setter that did nothing would pass unnoticed.
    // Moving to 4 first means that 9, for example, has to go from 4 to 8 through the setter
    // itself.
    ASSERT_TRUE(QELMap_Marker_SetRenderOrder(h, 4));
    ASSERT_TRUE(QELMap_Marker_SetRenderOrder(h, given));
    EXPECT_EQ(marker<Marker>(h).getOptions().renderOrder, stored);
  }
}

// A radius that is not finite is refused at add and in the setter; a finite
// one of any size is taken.
TEST_F(MarkerApi, CircleRadiusMustBeFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // 3.0e9 is larger than INT32_MAX, so the row also shows that a radius is not limited to what an
  // int32_t can hold.
  const std::pair<float, bool> cases[] = {{nan, false}, {inf, false}, {-inf, false}, {0.0f, true}, {3.0e9f, true}};
  void* other = addCircle();
  for (const auto& [radius, taken] : cases) {
    SCOPED_TRACE(radius);
    test::LogCapture capture{true};
    QELMarkerCircleOptions o;
    o.radius = radius;
    void* h = nullptr;
    EXPECT_EQ(QELMap_Marker_AddCircle(view, o, h), taken);
    if (h != nullptr) keep(h);
    // The message must appear for a refused radius and must be absent for an accepted one.
    EXPECT_EQ(capture.contains("Circle marker add failed : radius not finite"), !taken);
    // Restores a known radius before each attempt, so that a refused value is seen to leave 10 in
    // place and not the result of the previous row.
    ASSERT_TRUE(QELMap_MarkerCircle_SetRadius(other, 10.0f));
    EXPECT_EQ(QELMap_MarkerCircle_SetRadius(other, radius), taken);
    // For refused rows the comparison is with 10, so NaN is never compared with itself, which
    // would always be unequal.
    EXPECT_EQ(marker<MarkerCircle>(other).circleOptions().radius, taken ? radius : 10.0f);
  }
}

// Counts the provider's calls. It is global because provide is a free function with no other
// state, and a test has to reset it before relying on it.
int gProviderCalls = 0;
TestImage* gProvided = nullptr;
// Ignores its user data and wraps the image gProvided points at, so gProvided must be set before
// the provider can be called.
std::shared_ptr<Image> provide(void*) {
  ++gProviderCalls;
  return std::make_shared<Image>(gProvided->image);
}

TEST_F(MarkerApi, ImagesComeFromTheCacheBeforeTheCaller) {
  // The first bytes differ, 10 here against 200 in red, so the source of an image can be told from
  // its pixels.
  TestImage blue{10};
  auto cached = MarkerImage::fromImage(blue.image);
  cache()->addReferenceWithImage("shared", cached);
  EXPECT_TRUE(QELMap_MarkerImageCache_IsBitmapStored(view, "shared"));
  EXPECT_FALSE(QELMap_MarkerImageCache_IsBitmapStored(view, "other"));
  EXPECT_FALSE(QELMap_MarkerImageCache_IsBitmapStored(nullptr, "shared"));

  QELMarkerPointOptions o;
  o.icon = &red.image;
  o.reuseIdentifier = "shared";
  void* h = nullptr;
  ASSERT_TRUE(QELMap_Marker_AddPoint(view, o, h));
  keep(h);
  // Compares the pointers: the marker shares the cached object itself, and the icon passed in the
  // options is not used.
  EXPECT_EQ(marker<MarkerPoint>(h).pointOptions().image, cached);
  EXPECT_TRUE(QELMap_MarkerImageCache_IsBitmapStoredByMarkerHandle(h, "shared"));

  // The provider is asked only for an identifier the cache does not hold, and
  // never without user data.
  gProvided = &red;
  gProviderCalls = 0;
  // Only the address matters, since provide never reads it. It serves as the non-null user data
  // that allows the provider to be asked.
  int userData = 0;
  ASSERT_TRUE(QELMap_MarkerPoint_SetReuseIdentifierAndImage(h, "shared", &userData, provide));
  EXPECT_EQ(gProviderCalls, 0);
  EXPECT_EQ(marker<MarkerPoint>(h).pointOptions().image, cached);
  // With neither a cached image nor user data the setter still succeeds. It drops the old image
  // and records the new identifier.
  ASSERT_TRUE(QELMap_MarkerPoint_SetReuseIdentifierAndImage(h, "fresh", nullptr, provide));
  EXPECT_EQ(gProviderCalls, 0);
  EXPECT_FALSE(marker<MarkerPoint>(h).pointOptions().image);
  EXPECT_EQ(marker<MarkerPoint>(h).pointOptions().reuseIdentifier, "fresh");
  // The same identifier as before does not short-cut the call: the cache has no image for "fresh",
  // so the provider is now asked exactly once.
  ASSERT_TRUE(QELMap_MarkerPoint_SetReuseIdentifierAndImage(h, "fresh", &userData, provide));
  EXPECT_EQ(gProviderCalls, 1);
  ASSERT_TRUE(marker<MarkerPoint>(h).pointOptions().image);
  EXPECT_EQ(marker<MarkerPoint>(h).pointOptions().image->pixels[0], 200);
}

TEST_F(MarkerApi, PopupViewImageIsOfferedToTheCache) {
  void* h = addPopup();
  // A null image with an identifier the cache does not know clears the popup's image but keeps the
  // identifier, and no cache entry is created for it.
  ASSERT_TRUE(QELMap_MarkerPopup_SetViewImage(h, nullptr, "unknown"));
  EXPECT_FALSE(marker<MarkerPopup>(h).popupOptions().image);
  EXPECT_EQ(marker<MarkerPopup>(h).popupOptions().reuseIdentifier, "unknown");
  EXPECT_FALSE(cache()->contains("unknown"));

  // An entry waiting for its image takes the copy.
  cache()->addReference("waiting");
  ASSERT_TRUE(QELMap_MarkerPopup_SetViewImage(h, &red.image, "waiting"));
  EXPECT_TRUE(QELMap_MarkerImageCache_IsBitmapStored(view, "waiting"));
  // The popup and the cache hold the same object, not two copies.
  EXPECT_EQ(marker<MarkerPopup>(h).popupOptions().image, cache()->getStoredImage("waiting"));
  // Gives back the reference the test itself took with addReference.
  cache()->releaseReference("waiting");

  QELPopupPlacement placement;
  placement.viewImage = std::make_shared<Image>(red.image);
  placement.viewDisplayWidth = 20.0f;
  ASSERT_TRUE(QELMap_MarkerPopup_AddPlacement(h, placement));
  ASSERT_EQ(marker<MarkerPopup>(h).popupOptions().placements.size(), 1u);
  EXPECT_TRUE(marker<MarkerPopup>(h).popupOptions().placements[0].image);
  // The display width of the placement becomes the x component of its stored size.
  EXPECT_EQ(marker<MarkerPopup>(h).popupOptions().placements[0].size.x, 20.0f);
}

TEST_F(MarkerApi, MaskItemSettersFindTheirItemByIdAndKind) {
  void* h = addMask();
  MarkerMask& mask = marker<MarkerMask>(h);
  ASSERT_EQ(mask.getMaskItems().size(), 2u);
  // These pointers are kept across the setter calls below and used to read the results, so they
  // also show that the setters change the existing items in place.
  auto* poly = dynamic_cast<PolygonMaskItem*>(mask.findMaskItem("poly"));
  auto* disc = dynamic_cast<CircleMaskItem*>(mask.findMaskItem("disc"));
  ASSERT_TRUE(poly && disc);
  // Closed and counter-clockwise on entry.
  EXPECT_EQ(poly->polygonOptions().points,
            (std::vector<Vector2<double>>{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}));

  const Color<unsigned char> c{1, 2, 3, 4};
  struct Case {
    const char* name;
    // True for setters that act on the polygon item, false for those that act on the circle item.
    // One flag is enough, as each setter must refuse the other item.
    bool polygonSetter;
    std::function<bool(const std::string&)> call;
  };
  const Case cases[] = {
      {"Polygon_SetStrokeColor", true, [&](const std::string& id) { return QELMap_MarkerMaskPolygon_SetStrokeColor(h, id, c); }},
      {"Polygon_SetStrokeWidth", true, [&](const std::string& id) { return QELMap_MarkerMaskPolygon_SetStrokeWidth(h, id, 3.0f); }},
      {"Polygon_SetWithSpline", true, [&](const std::string& id) { return QELMap_MarkerMaskPolygon_SetWithSpline(h, id, true); }},
      {"Polygon_SetInnerGlowColor", true, [&](const std::string& id) { return QELMap_MarkerMaskPolygon_SetInnerGlowColor(h, id, c); }},
      {"Polygon_SetInnerGlowSizeDp", true, [&](const std::string& id) { return QELMap_MarkerMaskPolygon_SetInnerGlowSizeDp(h, id, 4.0f); }},
      {"Polygon_SetInnerGlowSizeMeter", true, [&](const std::string& id) { return QELMap_MarkerMaskPolygon_SetInnerGlowSizeMeter(h, id, 5.0f); }},
      {"Polygon_SetInnerGlowAlpha", true, [&](const std::string& id) { return QELMap_MarkerMaskPolygon_SetInnerGlowAlpha(h, id, 0.5f, 0.1f); }},
      {"Polygon_SetPoints", true, [&](const std::string& id) {
         // This triangle is given open and clockwise. The setter normalises it as add does, so it
         // is read back below as (0,0), (2,0), (0,2), (0,0).
         return QELMap_MarkerMaskPolygon_SetPoints(h, id, {{0, 0}, {0, 2}, {2, 0}});
       }},
      {"Circle_SetPosition", false, [&](const std::string& id) { return QELMap_MarkerMaskCircle_SetPosition(h, id, {7.0, 8.0}); }},
      {"Circle_SetRadius", false, [&](const std::string& id) { return QELMap_MarkerMaskCircle_SetRadius(h, id, 9.0f); }},
      {"Circle_SetFillColor", false, [&](const std::string& id) { return QELMap_MarkerMaskCircle_SetFillColor(h, id, c); }},
      {"Circle_SetFillGradient", false, [&](const std::string& id) {
         return QELMap_MarkerMaskCircle_SetFillGradient(h, id, {{0.0f, c}, {1.0f, c}});
       }},
  };
  // An id alone is not enough: "poly" passed to a circle setter finds an item of the wrong class
  // and must return false, just like an id that no item has.
  for (const Case& k : cases) {
    EXPECT_EQ(k.call("poly"), k.polygonSetter) << k.name << " on the polygon item";
    EXPECT_EQ(k.call("disc"), !k.polygonSetter) << k.name << " on the circle item";
    EXPECT_FALSE(k.call("none")) << k.name << " on an unknown id";
  }
  EXPECT_EQ(poly->polygonOptions().strokeWidth, 3.0f);
  EXPECT_EQ(poly->polygonOptions().innerGlowEndAlpha, 0.1f);
  EXPECT_EQ(poly->polygonOptions().points, (std::vector<Vector2<double>>{{0, 0}, {2, 0}, {0, 2}, {0, 0}}));
  EXPECT_EQ(disc->circleOptions().radius, 9.0f);
  EXPECT_EQ(disc->circleOptions().fillGradient.size(), 2u);

  // A taken id keeps its item; an unknown record type is refused.
  QELMaskCircleOptions again("disc");
  again.radius = 1.0f;
  // Returns true although nothing is added. The radius check below still finds 9 from the setter,
  // not the 1 of the new record.
  EXPECT_TRUE(QELMap_MarkerMask_AddMask(h, again));
  EXPECT_EQ(dynamic_cast<CircleMaskItem*>(mask.findMaskItem("disc"))->circleOptions().radius, 9.0f);
  EXPECT_FALSE(QELMap_MarkerMask_AddMask(h, QELMaskOptions(2, "odd")));
  EXPECT_TRUE(QELMap_MarkerMask_RemoveMask(h, "disc"));
  // Removing an id that is already gone also reports success. After the first removal disc must
  // not be used any more, which is why the next check looks the item up again.
  EXPECT_TRUE(QELMap_MarkerMask_RemoveMask(h, "disc"));
  EXPECT_EQ(mask.findMaskItem("disc"), nullptr);
  // The handle is valid but belongs to a circle marker, so the refusal comes from the marker's
  // class and not from a missing item.
  EXPECT_FALSE(QELMap_MarkerMaskCircle_SetRadius(addCircle(), "disc", 1.0f)) << "not a mask marker";
}

// Tests the ring function directly, without the fixture, since it needs neither engine nor view.
TEST(MaskRing, IsClosedAndCounterClockwise) {
  using P = Vector2<double>;
  struct Case {
    const char* name;
    std::vector<P> in;
    std::vector<P> out;
  };
  // The clockwise square has a signed area of -1, so its order is reversed while the first point
  // stays first, and that point is repeated at the end. A ring that is already closed gets no
  // second closing point, and two points enclose no area to orient by. In the last row the
  // coordinate products are near 1e14, where a float sum would lose the doubled area of 1 that
  // decides the direction.
  const Case cases[] = {
      {"empty", {}, {}},
      {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
      {"closed counter-clockwise square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
      {"open clockwise triangle", {{0, 0}, {0, 1}, {1, 0}}, {{0, 0}, {1, 0}, {0, 1}, {0, 0}}},
      {"two points are only closed", {{0, 0}, {0, 1}}, {{0, 0}, {0, 1}, {0, 0}}},
      {"far from the origin", {{1e7, 1e7}, {1e7, 1e7 + 1}, {1e7 + 1, 1e7}},
       {{1e7, 1e7}, {1e7 + 1, 1e7}, {1e7, 1e7 + 1}, {1e7, 1e7}}},
  };
  for (const Case& c : cases) {
    // The ring is normalised in place, so the test works on a copy of the constant input.
    std::vector<P> ring = c.in;
    api::normalizeMaskRing(ring);
    EXPECT_EQ(ring, c.out) << c.name;
  }
}

}  // namespace
}  // namespace qel
